// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/decodeprotocol.h"
#include "picture/picturefile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace brennix {

// One picture decoded in a short-lived decoder process (decodeserver.h): the
// program sends the file's bytes and its kind, the decoder answers with the
// pixels (in a sealed memory file, picturememory.h) or the reader's message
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
    PictureDecodeJob(PictureKind kind, QByteArray data, QObject *parent = nullptr);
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
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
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
    QProcess *process_ = nullptr;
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

// The program and arguments that start a decoder. By default this program
// itself with kPictureDecoderArgument, when it serves as one
// (decodeserver.h); in any other program there is no default decoder and
// every decode fails until one is named. Tests point it at the built program
// or at a fake decoder. An empty program restores the default.
//
// The program is opened when it is named (this program's own image by
// holdOwnProgramImage()) and every decoder is started from that open file:
// a file put in its place later, or its removal, changes nothing.
void setPictureDecoderCommand(const QString &program, const QStringList &arguments);
QString pictureDecoderProgram();
// Opens this program's own image, the one its decoders are started from by
// default; called first thing (servePictureDecoderIfAsked), before anything
// could replace the program's file. Later calls do nothing.
void holdOwnProgramImage();
QStringList pictureDecoderArguments();

// Starts a decoder ahead of need, to wait for the next job's request, so
// that job does not wait for a program to start (the decoder is a whole GUI
// program; starting it costs far more than decoding a small picture). Every
// job that ends prepares the next one this way; the picture dialog does when
// it opens, and the program once its window has painted. A decoder waiting
// prepares nothing before its request comes (a metafile's fonts only for a
// metafile). Only the program's own decoder is started ahead; the waiting
// process ends by itself when the program ends (its request pipe closes).
void preparePictureDecoder();

// Whether a decoder started ahead is waiting for its request now.
bool pictureDecoderSpareWaiting();

// Whether decoders are started ahead (on by default); off drops the one
// that waits. For measuring and testing.
void setPictureDecoderSparesEnabled(bool enabled);

// The longest a decoder may run, from its start to its answer: 10 s by
// default (it has 5 s of CPU time). Zero or less restores the default.
void setPictureDecoderTimeout(int milliseconds);
int pictureDecoderTimeout();

} // namespace brennix
