// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

namespace brennix {

// The private first argument that turns the program into its own picture
// decoder process (decodeserver.h). It is not a user option.
constexpr char kPictureDecoderArgument[] = "--brennix-picture-decoder";

// Starts decoder processes: which program runs as the decoder, the process
// started ahead of need, and how long a decoder may run. Decode jobs
// (decodeprocess.h) take their processes from it.
//
// By default the decoder is this program itself with kPictureDecoderArgument,
// when it serves as one (serveFromOwnProgram); in any other program there is
// no default decoder and every decode fails until one is named. Tests point
// it at the built program or at a fake decoder.
//
// A program is opened when it is named (this program's own image by
// serveFromOwnProgram) and every decoder is started from that open file: a
// file put in its place later, or its removal, changes nothing.
class DecoderLauncher {
public:
    DecoderLauncher();
    ~DecoderLauncher();
    DecoderLauncher(const DecoderLauncher &) = delete;
    DecoderLauncher &operator=(const DecoderLauncher &) = delete;

    // The launcher of this program, which every decode job uses unless it
    // is given another.
    static DecoderLauncher &standard();

    // Marks this program as its own decoder and opens its own image, the one
    // its decoders are started from by default. Called first thing at start
    // (servePictureDecoderIfAsked), before anything could replace the
    // program's file; later calls change nothing.
    void serveFromOwnProgram();

    // Names the decoder's program and arguments. An empty program restores
    // the default. Drops a decoder started ahead with the former command.
    void setCommand(const QString &program, const QStringList &arguments);
    // The decoder's program (empty when there is none) and arguments.
    QString program() const;
    QStringList arguments() const;

    // A decoder process for one decode of a picture of `kind`, its standard
    // input open for the request: the one started ahead when it waits, else
    // a new one. `attach` gets the process first (to take it over and
    // connect to it); a new process is started after that. Each process
    // carries its picture memory as a child (picturememory.h). Returns null
    // when no decoder can be started, with the reason in `whyNot`.
    QProcess *launch(PictureKind kind, const std::function<void(QProcess *)> &attach, QString *whyNot);

    // Starts a decoder ahead of need, to wait for the next job's request, so
    // that job does not wait for a program to start (the decoder is a whole
    // GUI program; starting it costs far more than decoding a small
    // picture). Every job that ends prepares the next one this way; the
    // picture dialog does when it opens, and the program once its window
    // has painted. A decoder waiting prepares nothing before its request
    // comes (a metafile's fonts only for a metafile). Only the program's own
    // decoder is started ahead; the waiting process ends by itself when the
    // program ends (its request pipe closes).
    void prepareSpare();
    // Whether a decoder started ahead is waiting for its request now.
    bool spareWaiting() const;
    // Whether decoders are started ahead (on by default); off drops the one
    // that waits. For measuring and testing.
    void setSparesEnabled(bool enabled);

    // The longest a decoder may run, from its start to its answer: 10 s by
    // default (it has 5 s of CPU time). Zero or less restores the default.
    void setTimeout(int milliseconds);
    int timeout() const;

private:
    class ProgramImage;

    const ProgramImage &decoderImage();
    bool spareAllowed() const;
    // Drops the waiting decoder unless it still runs and was started with
    // the current command; returns whether one is left.
    bool keepSpare();
    void dropSpare();

    // Without Landlock a metafile decode can read any file the user can; the
    // program says so once (the decoder cannot: its standard error is
    // closed).
    void warnOnceWithoutLandlock(PictureKind kind);

    bool servesItself_ = false;
    bool warnedNoLandlock_ = false;
    std::unique_ptr<ProgramImage> ownImage_;   // this program's, held from start
    std::unique_ptr<ProgramImage> namedImage_; // the named program's
    QString program_;
    QStringList arguments_;
    int timeoutMs_;
    bool sparesEnabled_ = true;
    // A decoder started ahead of need, waiting for its request, and the
    // command it was started with.
    QProcess *spare_ = nullptr;
    QString spareProgram_;
    QStringList spareArguments_;
};

} // namespace brennix
