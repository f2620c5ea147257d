// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace brennix {

class DecoderRun;
class DecoderServer;

// Where pictures are decoded: the decoder servers (decoderserver.h) the
// program starts from its own decoder programs installed beside it,
// `brennix-decode` for raster pictures (no Qt in it) and
// `brennix-decode-metafile` for metafiles; or, in tests, a named command run
// once per picture. Decode jobs (decoderjob.h) take their runs from it.
//
// Both programs are opened when they are named (the installed decoders at
// start, by useDecoderBesideProgram) and always started from those open
// files: a file put in their place later, or its removal, changes nothing.
// The raster server may be started ahead; the metafile server starts only
// when a metafile is first asked for.
class DecoderLauncher {
public:
    DecoderLauncher();
    ~DecoderLauncher();
    DecoderLauncher(const DecoderLauncher &) = delete;
    DecoderLauncher &operator=(const DecoderLauncher &) = delete;

    // The launcher of this program, which every decode job uses unless it
    // is given another.
    static DecoderLauncher &standard();

    // Opens the decoder program installed beside this program's executable
    // (in ../lib/brennix/ once installed, lib/brennix/ in the build tree).
    // Called first thing at start, before anything could replace the file.
    void useDecoderBesideProgram();
    // Opens `path` as the raster server's program, and the metafile
    // server's program beside it in the same folder (tests, benchmarks).
    // Ends servers started from the former ones.
    void setServerProgram(const QString &path);
    // The raster server program's path (empty when there is none) and why
    // it could not be opened (empty when it could).
    QString serverProgram() const;
    QString serverProgramError() const;
    // The same for the metafile server's program.
    QString metafileProgram() const;
    QString metafileProgramError() const;

    // Names a decoder command run once per picture in place of the server
    // (tests put fake decoders here): the request on its standard input, the
    // answer on its standard output, the memory as descriptor 3. An empty
    // program restores the server.
    void setCommand(const QString &program, const QStringList &arguments);
    // The named command (empty when the server decodes) and its arguments.
    QString program() const;
    QStringList arguments() const;

    // A decoder run for one picture of `kind`, owned by the caller; it
    // starts its decoder when it is sent the request. Returns null when
    // there is no decoder at all, with the reason in `whyNot`.
    std::unique_ptr<DecoderRun> launch(PictureKind kind, QString *whyNot);

    // Starts the raster decoder server ahead of need, so that the first picture does
    // not wait for it: the window does once it has painted, the picture
    // dialog when it opens. The first picture's memory and answer pipe are
    // made then as well. Nothing happens when it runs, when start-ahead is
    // off, or when a named command decodes. The metafile server is never
    // started ahead.
    void prepareServer();
    // Whether the raster decoder server runs now.
    bool serverRunning() const;
    // Whether the server is started ahead (on by default); off also ends the
    // running servers. For measuring and testing.
    void setStartAheadEnabled(bool enabled);
    // The program's side of the raster server, and of the metafile server;
    // null before a server program is named. For tests.
    DecoderServer *server() const;
    DecoderServer *metafileServer() const;

    // The longest a decoder may run, from its start to its answer: 10 s by
    // default (it has 5 s of CPU time). Zero or less restores the default.
    void setTimeout(int milliseconds);
    int timeout() const;

private:
    class ProgramImage;

    // Without Landlock a metafile decode can read any file the user can;
    // without namespaces, a decoder can still look at the file system's
    // names. The program says each once.
    void warnOnceWithoutLandlock(PictureKind kind);
    void warnOnceWithoutPrivateRoot(const DecoderServer *server);

    bool warnedNoLandlock_ = false;
    bool warnedNoPrivateRoot_ = false;
    std::unique_ptr<ProgramImage> serverImage_;
    std::unique_ptr<DecoderServer> server_;
    std::unique_ptr<ProgramImage> metafileImage_;
    std::unique_ptr<DecoderServer> metafileServer_;
    std::unique_ptr<ProgramImage> commandImage_;
    QString program_;
    QStringList arguments_;
    int timeoutMs_;
    bool startAhead_ = true;
};

} // namespace brennix
