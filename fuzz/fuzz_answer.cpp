// SPDX-License-Identifier: GPL-2.0-or-later
// The program's reading of its decoder's answer: the decoder is not trusted,
// and its answer reaches the parser in pieces of whatever size the pipe
// gives. The first two bytes of an input choose those piece sizes; the rest
// is the answer. Fed whole or in pieces, the parser must come to the same
// end; a complete answer takes no further byte; Malformed never goes back.
// A picture answer's pixels are taken from a picture memory of 1 MiB, the
// same for both parsers; a larger picture must be refused. The answer
// comes with the server's Ended: the same bytes, as such a packet and as a
// packet of their own, must come through the packet's reading as the wire
// allows (an Ended's answer unchanged, at most kMaxEndedAnswerBytes; a
// packet that is no message refused, its descriptors none).
#include "decoder/decoderprotocol.h"
#include "decoding/decoderwire.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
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

// A socket pair as between the program and its server, for every input.
const int *serverSockets()
{
    static int pair[2] = {-1, -1};
    if (pair[0] < 0)
        require(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    return pair;
}

// `packet` sent whole from the server's end and read at the program's.
brennix::decoderprotocol::Received throughSocket(const std::string &packet,
                                                 brennix::decoderprotocol::Message *message)
{
    const int *pair = serverSockets();
    require(::send(pair[1], packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size()));
    int fds[brennix::decoderprotocol::kMaxDescriptors];
    const auto received = brennix::decoderprotocol::receiveMessage(pair[0], message, fds, true, false);
    for (const int fd : fds)
        require(fd < 0);
    return received;
}

void checkPackets(const char *answer, qint64 length, State expected)
{
    namespace wire = brennix::decoderprotocol;
    if (length > wire::kMaxPacketBytes + 1)
        return; // beyond the longest packet and the byte that shows one longer
    // The bytes as an Ended's answer.
    if (length <= wire::kMaxEndedAnswerBytes) {
        wire::Message ended;
        ended.type = wire::Type::Ended;
        ended.run = 7;
        ended.value = 0;
        ended.answer.assign(answer, std::size_t(length));
        const int *pair = serverSockets();
        require(wire::sendMessage(pair[1], ended, nullptr, 0, true));
        int fds[wire::kMaxDescriptors];
        wire::Message got;
        require(wire::receiveMessage(pair[0], &got, fds, true, false) == wire::Received::Message);
        require(got.type == wire::Type::Ended && got.run == 7 && got.answer == ended.answer);
        brennix::DecoderAnswerParser parser;
        parser.feed(got.answer.data(), qint64(got.answer.size()));
        require(parser.state() == expected);
    }
    // The bytes as a whole packet from the server.
    if (length > 0) {
        wire::Message message;
        const auto received = throughSocket(std::string(answer, std::size_t(length)), &message);
        require(received == wire::Received::Message || received == wire::Received::Malformed);
        if (received == wire::Received::Message) {
            require(length >= wire::kMessageHeaderBytes && std::memcmp(answer, "BXs1", 4) == 0);
            require(message.answer.size() <= std::size_t(wire::kMaxEndedAnswerBytes));
            require(message.type == wire::Type::Ended
                        ? message.answer.size() == std::size_t(length) - 16
                        : length == wire::kMessageHeaderBytes && message.answer.empty());
        }
    }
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
    checkPackets(answer, length, whole.state());
    if (whole.isComplete()) {
        const char extra = 0;
        require(whole.feed(&extra, 1) == State::Malformed);
        require(whole.pictureFromMemory(memory).isNull());
    }
    return 0;
}
