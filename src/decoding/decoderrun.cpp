// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decoderstock.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brennix {
namespace {

// What one read takes from an answer pipe: as much as the pipe holds.
constexpr int kReadBytes = 64 * 1024;

} // namespace

DecoderRun::DecoderRun(bool answerPipe) : memory_(DecoderStock::standard().takeMemory())
{
    int ends[2];
    if (!answerPipe || ::pipe2(ends, O_CLOEXEC) != 0)
        return; // without a write end the run cannot start: EMFILE
    // Only the program's end: a decoder writes its answer in one go.
    if (::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    answerRead_ = ends[0];
    answerWrite_ = ends[1];
}

DecoderRun::~DecoderRun()
{
    closeAnswer();
    closeAnswerWriteEnd();
    if (memoryReleased_ && memory_)
        DecoderStock::standard().giveBack(std::move(memory_));
}

void DecoderRun::closeAnswerWriteEnd()
{
    if (answerWrite_ >= 0)
        ::close(answerWrite_);
    answerWrite_ = -1;
}

void DecoderRun::watchFromEventLoop()
{
    if (answerRead_ < 0 || notifier_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(answerRead_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DecoderRun::outputReady);
}

QByteArray DecoderRun::readOutput()
{
    if (!left_.isEmpty())
        return std::exchange(left_, QByteArray());
    return readFromPipe();
}

QByteArray DecoderRun::readFromPipe()
{
    if (answerRead_ < 0)
        return QByteArray();
    char chunk[kReadBytes];
    ssize_t got;
    do
        got = ::read(answerRead_, chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN))
        closeAnswer(); // the decoder's end of the pipe is closed
    return got > 0 ? QByteArray(chunk, qsizetype(got)) : QByteArray();
}

void DecoderRun::keepWhatIsLeft()
{
    // The decoder has ended, so all it wrote is in the pipe. A read that
    // leaves the pipe empty ends it: nothing the decoder wrote can follow.
    while (answerRead_ >= 0 && left_.size() < 16 * kReadBytes) {
        const QByteArray chunk = readFromPipe();
        left_ += chunk;
        if (chunk.size() < kReadBytes)
            break;
    }
    closeAnswer();
}

void DecoderRun::closeAnswer()
{
    notifier_.reset();
    if (answerRead_ >= 0)
        ::close(answerRead_);
    answerRead_ = -1;
}

} // namespace brennix
