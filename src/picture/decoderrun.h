// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;

namespace brennix {

class PictureMemory;

// One picture's decoder, as a decode job (decodeprocess.h) sees it: it takes
// the request, gives the answer's bytes as they come and says how it ended.
// A child of the decoder server (ServerRun, decoderserver.h) in the program,
// or a process of a named command (CommandRun below) where tests put a fake
// decoder in the real one's place.
//
// A run is owned by its job alone. Destroying it ends everything it holds at
// once, with or without an event loop: its decoder is killed if it still
// runs, and its memory and answer pipe are closed. A run's signals are the
// last thing it does in any call, so a job may destroy it from a slot
// connected to them.
class DecoderRun : public QObject {
    Q_OBJECT
public:
    // Takes its memory and answer pipe from the stock (decoderstock.h).
    DecoderRun();
    ~DecoderRun() override;

    // The memory the decoder answers in (picturememory.h); isValid() false
    // when none could be made.
    PictureMemory *memory() const { return memory_.get(); }
    // Sends the request, `header` (decodeprotocol.h) for the file's bytes
    // already in the memory, which starts the decoder. Called once.
    virtual void sendRequest(const QByteArray &header) = 0;
    // The answer's bytes that have come (at most 64 KiB at a time).
    QByteArray readOutput();
    // Waits at most `milliseconds` for output or the decoder's end and
    // delivers the signal that follows from it here. False when nothing
    // came in that time or the run is over.
    virtual bool waitForActivity(int milliseconds) = 0;
    // Makes the event loop deliver outputReady() and ended() as well; without
    // it, only waitForActivity() does.
    virtual void watchFromEventLoop();
    // Whether the decoder has closed its end of the answer, every byte of
    // which has been read: nothing more can come, whether or not the
    // decoder has ended yet.
    virtual bool answerClosed() const { return answerEnded_ && left_.isEmpty(); }

signals:
    void outputReady();
    // The decoder ended: with `exitCode` when it exited, `crashed` when a
    // signal ended it. Its output has been kept for readOutput() by then.
    void ended(int exitCode, bool crashed);
    // No decoder could be started, for `reason`.
    void failedToStart(const QString &reason);
    // The decoder server died while this run's decoder was in its hands:
    // the decoder died with it, through no fault of its own. `reason` is
    // set when the server had not even said it was ready. What the decoder
    // wrote has been kept for readOutput().
    void serverLost(const QString &reason);

protected:
    int answerReadEnd() const { return answerRead_; }
    // The answer pipe's write end, for the decoder; -1 once given.
    int answerWriteEnd() const { return answerWrite_; }
    void closeAnswerWriteEnd();
    // After the decoder's end: keeps what it left in the pipe (at most what a
    // pipe holds) for readOutput(), and closes the pipe.
    void keepWhatIsLeft();

private:
    QByteArray readFromPipe();
    void closeAnswer();

    std::unique_ptr<PictureMemory> memory_;
    int answerRead_ = -1;
    int answerWrite_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray left_;          // read from the pipe after the decoder's end, not yet taken
    bool answerEnded_ = false; // the pipe gave its end of file
};

// A decoder run as a named program with arguments, one process per
// picture: the request on its standard input, the answer on its standard
// output, the memory as descriptor 3. Its answer is taken at its end, with
// its exit status.
class CommandRun : public DecoderRun {
    Q_OBJECT
public:
    // `program` (a path that runs the held file) with `arguments`, started
    // when the request is sent.
    CommandRun(const QString &program, const QStringList &arguments);
    // Kills the process if it still runs and reaps it.
    ~CommandRun() override;

    void sendRequest(const QByteArray &header) override;
    bool waitForActivity(int milliseconds) override;
    void watchFromEventLoop() override;
    bool answerClosed() const override { return false; }

private:
    // Starts the process; its pid, or -1 with the reason.
    pid_t startProcess(int input, QString *whyNot);
    // The process has ended: reaps it, keeps its output and says so.
    void processEnded();

    std::vector<QByteArray> argv_; // the program, then its arguments
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::unique_ptr<QSocketNotifier> endNotifier_;
};

} // namespace brennix
