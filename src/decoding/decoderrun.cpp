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

DecoderRun::DecoderRun() : memory_(DecoderStock::standard().takeMemory())
{
    if (!DecoderStock::standard().takeAnswerPipe(&answerRead_, &answerWrite_))
        answerRead_ = answerWrite_ = -1;
}

DecoderRun::~DecoderRun()
{
    closeAnswer();
    closeAnswerWriteEnd();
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
    if (got == 0)
        answerEnded_ = true;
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
