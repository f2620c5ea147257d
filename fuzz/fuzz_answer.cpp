// SPDX-License-Identifier: GPL-2.0-or-later
// The program's reading of its decoder's answer: the decoder is not trusted,
// and its answer reaches the parser in pieces of whatever size the pipe
// gives. The first two bytes of an input choose those piece sizes; the rest
// is the answer. Fed whole or in pieces, the parser must come to the same
// end; a complete answer takes no further byte; Malformed never goes back.
// A picture answer's pixels are taken from a picture memory of 1 MiB, the
// same for both parsers; a larger picture must be refused.
#include "decoding/decoderwire.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using State = brennix::DecoderAnswerParser::State;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// One memory for every input, as the program makes it (its size sealed).
int pictureMemory()
{
    static const int fd = [] {
        const int memory = ::memfd_create("fuzz-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        require(memory >= 0 && ::ftruncate(memory, 1 << 20) == 0 &&
                ::fcntl(memory, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) == 0);
        return memory;
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const char *answer = reinterpret_cast<const char *>(data + 2);
    const qint64 length = qint64(size) - 2;

    brennix::DecoderAnswerParser whole;
    whole.feed(answer, length);

    brennix::DecoderAnswerParser pieces;
    require(pieces.feed(answer, 0) == State::Reading);
    for (qint64 at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        // Mostly small pieces, now and then a pipe-sized one.
        const uint32_t r = seed >> 8;
        qint64 piece = (r & 7) == 0 ? 1 + qint64((r >> 3) % 65536) : 1 + qint64((r >> 3) % 31);
        if (piece > length - at)
            piece = length - at;
        const State before = pieces.state();
        const State after = pieces.feed(answer + at, piece);
        require(after == pieces.state());
        require(before != State::Malformed || after == State::Malformed);
        at += piece;
    }

    require(pieces.state() == whole.state());
    require(pieces.isComplete() == whole.isComplete());
    const int memory = pictureMemory();
    const QImage picture = whole.pictureFromMemory(memory);
    switch (whole.state()) {
    case State::Picture:
        require(picture == pieces.pictureFromMemory(memory));
        // Never more than the memory holds.
        if (!picture.isNull())
            require(picture.sizeInBytes() <= (1 << 20));
        require(whole.message().isEmpty());
        break;
    case State::Failure:
        require(picture.isNull() && whole.message() == pieces.message());
        require(whole.message().size() <= brennix::decoderwire::kMaxMessageBytes);
        break;
    case State::Reading:
    case State::Malformed: require(picture.isNull()); break;
    }
    if (whole.isComplete()) {
        const char extra = 0;
        require(whole.feed(&extra, 1) == State::Malformed);
        require(whole.pictureFromMemory(memory).isNull());
    }
    return 0;
}
