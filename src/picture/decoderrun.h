// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QProcess;

namespace brennix {

class PictureMemory;

// One picture's decoder, as a decode job (decodeprocess.h) sees it: it takes
// the request, gives the answer's bytes as they come and says how it ended.
// A child of the decoder server (ServerRun, decoderserver.h) in the program,
// or a process of a named command (CommandRun below) where tests put a fake
// decoder in the real one's place.
class DecoderRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The memory the decoder answers in (picturememory.h); null when none
    // could be made.
    virtual PictureMemory *memory() const = 0;
    // Sends the request: `header` (decodeprotocol.h) and, when the file's
    // bytes are not in the memory, `bytes`.
    virtual void sendRequest(const QByteArray &header, const QByteArray &bytes) = 0;
    // The answer's bytes that have come (at most 1 MiB at a time).
    virtual QByteArray readOutput() = 0;
    // Waits at most `milliseconds` for output or the decoder's end and
    // delivers the signals that follow from it here. False when nothing
    // came in that time.
    virtual bool waitForActivity(int milliseconds) = 0;
    // Kills the decoder if it still runs and lets this object go on its own
    // once nothing refers to the decoder any more; no signal follows.
    virtual void abandon() = 0;
    // Whether the decoder has closed its end of the answer, every byte of
    // which has been read: nothing more can come, whether or not the
    // decoder has ended yet.
    virtual bool answerClosed() const { return false; }

signals:
    void outputReady();
    // The decoder ended: with `exitCode` when it exited, `crashed` when a
    // signal ended it. Any output it left has been offered by then.
    void ended(int exitCode, bool crashed);
    // No decoder could be started, for `reason`.
    void failedToStart(const QString &reason);
};

// A decoder run as a named program with arguments, one process per
// picture: the request on its standard input, the answer on its standard
// output, the memory as descriptor 3.
class CommandRun : public DecoderRun {
    Q_OBJECT
public:
    // Starts `program` (a path that runs the held file) with `arguments`.
    CommandRun(const QString &program, const QStringList &arguments, QObject *parent = nullptr);

    PictureMemory *memory() const override { return memory_; }
    void sendRequest(const QByteArray &header, const QByteArray &bytes) override;
    QByteArray readOutput() override;
    bool waitForActivity(int milliseconds) override;
    void abandon() override;

private:
    QProcess *process_;
    PictureMemory *memory_;
};

} // namespace brennix
