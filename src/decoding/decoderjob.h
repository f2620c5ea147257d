// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderwire.h"
#include "picture/picturekind.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace brennix {

class DecoderLauncher;
class DecoderRun;

// One picture decoded in a decoder of its own (a child of the decoder
// server, or a named command's process) that a DecoderLauncher
// (decoderlauncher.h) gives: the program puts the file's bytes in a memory
// file and sends their kind, the decoder answers with the pixels (in that
// sealed memory file, decodermemory.h) or the reader's message
// (decoderwire.h).
//
// A decoder that cannot be started (its program cannot be opened or run, or
// it cannot confine itself) fails the job with "Picture decoder could not
// start: " and the reason. Otherwise the job fails with the reader's own
// message (pictureFailureMessage) when the decoder crashes, is killed by a signal or a limit,
// exits without a complete answer, takes longer than the time-out, or
// answers anything malformed; a message the decoder sends is passed on only
// when it is one that reader uses. Nothing the decoder does can end or block
// the program: a job run asynchronously never waits.
//
// The job owns its run (decoderrun.h): when the job ends, is cancelled or
// is destroyed, the run goes at once, and with it the decoder, its memory
// and its pipe. A decoder server that dies while it has the picture
// (through no fault of the picture's own child) is replaced and asked
// again, once; the time-out still counts from the first request.
class DecoderJob : public QObject {
    Q_OBJECT
public:
    // The decoder comes from `launcher`, by default the program's own
    // (DecoderLauncher::standard()).
    DecoderJob(PictureKind kind, QByteArray data, QObject *parent = nullptr,
               DecoderLauncher *launcher = nullptr);
    // The same for the bytes of a regular file open for reading, `file`,
    // which the job owns (and closes when it ends): the kernel copies them
    // into the picture memory, as many as its size says (at most
    // kMaxPictureFileBytes; fewer if it has shrunk meanwhile), and they
    // never pass through this process. The file is closed once they are
    // copied; a second server gets them from the file opened again by its
    // name `path`, and only while it is the same file, unchanged (its
    // device, inode, size and times as they were when the job was made;
    // else the picture fails as a lost server's does). A copy that fails
    // fails the job with "Stream read error". `info` is the file's status
    // when the caller has just taken it from `fd` (st_mode 0: taken here).
    struct RegularFile {
        int fd = -1;
        QByteArray path;
        struct stat info {};
    };
    DecoderJob(PictureKind kind, RegularFile file, QObject *parent = nullptr,
               DecoderLauncher *launcher = nullptr);
    ~DecoderJob() override;

    // Starts the decoder and returns at once; finished() follows from the
    // event loop (or from waitForPicture()).
    void start();
    // Starts the decoder and returns at once, for a waitForPicture() later:
    // nothing is delivered from the event loop meanwhile, which spares it the
    // work of watching each picture's descriptors.
    void startForWait();

    // Starts the decoder if it has not started, and waits for its answer
    // (until the time-out, counted from the start). Returns the picture;
    // throws Exception with the reader's message.
    QImage waitForPicture();

    // Kills the decoder; finished() is not emitted for this job any more.
    void cancel();

    // The bytes of the file this job holds in its memory (or will), until
    // it ends.
    qint64 fileBytes() const { return fileBytes_; }

    bool isFinished() const { return finished_; }
    // After finished(): the picture, null when the decode failed.
    QImage picture() const { return picture_; }
    // After finished(): the failure's message, empty on success.
    QString failureMessage() const { return failure_; }

signals:
    // The decode ended, with a picture or a failure. Emitted once.
    void finished();

private:
    void begin(bool watched);
    // Takes a run from the launcher and sends it the request.
    void launch();
    void onOutput();
    void onEnded(int exitCode, bool crashed);
    void onServerLost(const QString &reason);
    // Ends the job with what the whole answer says: its picture (checked
    // against the memory) or its message.
    void concludeAnswer();
    // Ends the job with the reader's message, or `message` when that reader
    // uses it.
    void fail(const QString &message = QString());
    // Ends the job with the decoder's own message.
    void failToStart(const QString &reason);
    void end(const QString &failure);
    void succeed(const QImage &picture);
    // Ends the run (its decoder, memory and pipe) now.
    void endRun();
    // Whether the file is as it was when the job was made.
    bool fileUnchanged() const;
    // Opens the file again by its name, for a second server; false when it
    // cannot be opened or is not the same file, unchanged.
    bool reopenUnchanged();
    void closeFile();

    PictureKind kind_;
    QByteArray data_;       // kept until the end, for a second server
    bool fromFile_ = false; // or they come from a file:
    int file_ = -1;         // open until they are copied
    QByteArray filePath_;   // its name, to open it again
    struct stat fileInfo_ {};
    qint64 fileBytes_ = 0;
    qint64 copiedBytes_ = -1; // from the file into the first memory
    DecoderLauncher *launcher_;
    std::unique_ptr<DecoderRun> run_;
    QTimer timeout_;
    QDeadlineTimer deadline_;
    DecoderAnswerParser parser_;
    bool started_ = false;
    bool watched_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool sawOutput_ = false;
    bool askedAgain_ = false;
    QImage picture_;
    QString failure_;
};

// Decodes `data` as a picture of `kind` in a decoder process and waits for
// it. Returns the picture; throws Exception with the reader's message.
QImage decodePictureInChild(PictureKind kind, const QByteArray &data);

} // namespace brennix
