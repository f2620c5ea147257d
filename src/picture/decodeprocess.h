// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/decodeprotocol.h"
#include "picture/picturekind.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace brennix {

class DecoderLauncher;
class DecoderRun;

// One picture decoded in a decoder of its own (a child of the decoder
// server, or a named command's process) that a DecoderLauncher
// (decoderlauncher.h) gives: the program puts the file's bytes in a memory
// file and sends their kind, the decoder answers with the pixels (in that
// sealed memory file, picturememory.h) or the reader's message
// (decodeprotocol.h).
//
// A decoder that cannot be started (its program cannot be opened or run, or
// it cannot confine itself) fails the job with "Picture decoder could not
// start: " and the reason. Otherwise the job fails with the reader's own
// message (pictureFailureMessage) when the decoder crashes, is killed by a signal or a limit,
// exits without a complete answer, takes longer than the time-out, or
// answers anything malformed; a message the decoder sends is passed on only
// when it is one that reader uses. Nothing the decoder does can end or block
// the program: a job run asynchronously never waits, and a job that is
// cancelled or destroyed kills its decoder.
class PictureDecodeJob : public QObject {
    Q_OBJECT
public:
    // The decoder comes from `launcher`, by default the program's own
    // (DecoderLauncher::standard()).
    PictureDecodeJob(PictureKind kind, QByteArray data, QObject *parent = nullptr,
                     DecoderLauncher *launcher = nullptr);
    ~PictureDecodeJob() override;

    // Starts the decoder and returns at once; finished() follows.
    void start();

    // Starts the decoder if it has not started, and waits for its answer
    // (at most the time-out). Returns the picture; throws Exception with the
    // reader's message.
    QImage waitForPicture();

    // Kills the decoder; finished() is not emitted for this job any more.
    void cancel();

    bool isFinished() const { return finished_; }
    // After finished(): the picture, null when the decode failed.
    QImage picture() const { return picture_; }
    // After finished(): the failure's message, empty on success.
    QString failureMessage() const { return failure_; }

signals:
    // The decode ended, with a picture or a failure. Emitted once.
    void finished();

private:
    void onOutput();
    void onEnded(int exitCode, bool crashed);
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
    void stopProcess();

    PictureKind kind_;
    QByteArray data_;
    DecoderLauncher *launcher_;
    DecoderRun *run_ = nullptr;
    QTimer timeout_;
    DecodeAnswerParser parser_;
    bool started_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool sawOutput_ = false;
    QImage picture_;
    QString failure_;
};

// Decodes `data` as a picture of `kind` in a decoder process and waits for
// it. Returns the picture; throws Exception with the reader's message.
QImage decodePictureInChild(PictureKind kind, const QByteArray &data);

} // namespace brennix
