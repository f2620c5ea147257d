// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

class QSocketNotifier;

namespace brennix {

class DecoderMemory;

// One picture's decoder, as a decode job (decoderjob.h) sees it: it takes
// the request, gives the answer's bytes as they come and says how it ended.
// A child of the decoder server (DecoderServerRun, decoderserver.h) in the program,
// or a process of a named command (DecoderCommandRun below) where tests put a fake
// decoder in the real one's place.
//
// A run is owned by its job alone. Destroying it ends everything it holds at
// once, with or without an event loop: its decoder is killed if it still
// runs, its answer pipe (if it has one) is closed, and its memory is closed,
// or given back to the stock (decoderstock.h) when nobody else holds it any
// more. A run's signals are the last thing it does in any call, so a job
// may destroy it from a slot connected to them.
class DecoderRun : public QObject {
    Q_OBJECT
public:
    // Takes its memory from the stock. With `answerPipe`, the decoder
    // answers down a pipe of the run's own, made now; without, its answer
    // comes with the news of its end (keepAnswer()).
    explicit DecoderRun(bool answerPipe);
    ~DecoderRun() override;

    // The memory the decoder answers in (decodermemory.h); isValid() false
    // when none could be made.
    DecoderMemory *memory() const { return memory_.get(); }
    // Sends the request, `header` (decoderwire.h) for the file's bytes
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
    // Whether nobody outside the program holds the memory any more: the
    // decoder has ended and its server has said so (decoderprotocol.h). A
    // small picture is then copied out without freezing the memory, and the
    // memory goes back to the stock with the run.
    bool memoryReleased() const { return memoryReleased_; }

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
    // The decoder's whole answer, which came with the news of its end: kept
    // for readOutput(); nothing more comes.
    void keepAnswer(const QByteArray &answer) { left_ = answer; }
    // Nobody outside the program holds the memory from now on.
    void releaseMemory() { memoryReleased_ = true; }

private:
    QByteArray readFromPipe();
    void closeAnswer();

    std::unique_ptr<DecoderMemory> memory_;
    int answerRead_ = -1;
    int answerWrite_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray left_; // read from the pipe after the decoder's end, or sent with it; not yet taken
    bool memoryReleased_ = false;
};

} // namespace brennix
