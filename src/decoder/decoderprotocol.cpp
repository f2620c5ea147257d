// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/decoderprotocol.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brennix::decoderprotocol {
namespace {

// Turns requests, answers and server messages into fixed headers and back, and moves the messages,
// with a descriptor where one is due, over a packet socket. Packing and parsing share byte offsets
// through putU32() and u32At(), so a field moved on one side must move on the other. An answer
// made by packPictureAnswer() or packFailureAnswer() is collected from a pipe by takeAnswer() and
// carried in an Ended by sendMessage() and receiveMessage(), which check its length alone;
// parseAnswer() judges its fields. No state is kept between calls.
constexpr char kRequestMagic[4] = {'B', 'X', 'q', '1'};
constexpr char kAnswerMagic[4] = {'B', 'X', 'a', '1'};
constexpr char kProgramMagic[4] = {'B', 'X', 'c', '1'};
constexpr char kServerMagic[4] = {'B', 'X', 's', '1'};

// Shifts give the lowest byte first whatever the machine's own order: 0x01020304 is stored as 04
// 03 02 01.
void putU32(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

std::uint32_t u32At(const char *data, int offset)
{
    // Read as unsigned: a plain char of 0x80 or more may be negative and would spread its sign
    // over the higher bytes.
    const auto *p = reinterpret_cast<const unsigned char *>(data + offset);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The cmsghdr member lends the bytes the alignment the CMSG macros need. There is room for more
// descriptors than a message may carry, so that a surplus one can arrive and be counted.
union ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(int) * 4)];
    cmsghdr align;
};

} // namespace

// The bounds follow WireKind: a kind added there is refused by parseRequest() until the upper one
// is raised.
bool isWireKind(std::uint32_t value)
{
    return value >= 1 && value <= 5;
}

bool isWireFormat(std::uint32_t value)
{
    return value >= 1 && value <= 4;
}

int bytesPerPixel(WireFormat format)
{
    return format == WireFormat::Rgb888 ? 3 : 4;
}

std::int64_t rowBytes(std::int64_t width, WireFormat format)
{
    // Rounds the row's bits up to whole 32-bit units. Five Rgb888 pixels are 120 bits; 151 >> 5 is
    // 4 units, so 16 bytes for 15 of pixels. Formats of 4 bytes a pixel never need padding.
    return ((width * bytesPerPixel(format) * 8 + 31) >> 5) << 2;
}

RequestHeader packRequest(const Request &request)
{
    RequestHeader header{};
    std::memcpy(header.data(), kRequestMagic, 4);
    putU32(header.data() + 4, std::uint32_t(request.kind));
    putU32(header.data() + 8, request.byteCount);
    putU32(header.data() + 12, request.inMemory ? 1 : 0);
    return header;
}

bool parseRequest(const char *header, Request *request)
{
    // Every test comes before the first assignment, so a refused header leaves the caller's
    // request as it was.
    if (std::memcmp(header, kRequestMagic, 4) != 0 || u32At(header, 12) > 1 ||
        !isWireKind(u32At(header, 4)) || u32At(header, 8) > std::uint64_t(kMaxFileBytes))
        return false;
    request->kind = WireKind(u32At(header, 4));
    request->byteCount = u32At(header, 8);
    request->inMemory = u32At(header, 12) == 1;
    return true;
}

AnswerHeader packPictureAnswer(std::uint32_t width, std::uint32_t height, WireFormat format)
{
    AnswerHeader header{};
    std::memcpy(header.data(), kAnswerMagic, 4);
    putU32(header.data() + 4, 0);
    putU32(header.data() + 8, width);
    putU32(header.data() + 12, height);
    putU32(header.data() + 16, std::uint32_t(format));
    // Computed in 64 bits, then cut to 32: the count is true only for a picture whose bytes fit in
    // 32 bits.
    putU32(header.data() + 20, std::uint32_t(rowBytes(width, format) * height));
    return header;
}

std::string packFailureAnswer(const std::string &message)
{
    const std::string text = message.substr(0, std::size_t(kMaxMessageBytes));
    // The zero fill also sets width, height and format, which parseAnswer() requires to be zero in
    // a failure.
    std::string out(std::size_t(kAnswerHeaderBytes), '\0');
    std::memcpy(out.data(), kAnswerMagic, 4);
    putU32(out.data() + 4, 1);
    putU32(out.data() + 20, std::uint32_t(text.size()));
    return out + text;
}

bool parseAnswer(const char *header, Answer *answer, bool (*acceptable)(std::int64_t, std::int64_t))
{
    if (std::memcmp(header, kAnswerMagic, 4) != 0)
        return false;
    const std::uint32_t status = u32At(header, 4);
    const std::uint32_t width = u32At(header, 8);
    const std::uint32_t height = u32At(header, 12);
    const std::uint32_t format = u32At(header, 16);
    const std::uint32_t byteCount = u32At(header, 20);
    if (status == 1) {
        if (width != 0 || height != 0 || format != 0 || byteCount > std::uint32_t(kMaxMessageBytes))
            return false;
        *answer = Answer{true, 0, 0, WireFormat::Rgb32, byteCount};
        return true;
    }
    // This order matters: bytesPerPixel() would take an unknown format for 4 bytes a pixel, and
    // the product below relies on `acceptable` to bound both sides, since two values near 2^32
    // would overflow even 64 bits.
    if (status != 0 || !isWireFormat(format) || !acceptable(width, height))
        return false;
    const std::int64_t bytes = rowBytes(width, WireFormat(format)) * height;
    // A 5 by 2 Rgb888 picture must announce 32 bytes, padding included; 30 is refused.
    if (bytes <= 0 || bytes > kMaxPixelBytes || std::int64_t(byteCount) != bytes)
        return false;
    *answer = Answer{false, width, height, WireFormat(format), byteCount};
    return true;
}

bool sendMessage(int socket, const Message &message, const int *fds, int fdCount, bool fromServer)
{
    char packet[kMaxPacketBytes];
    std::memcpy(packet, fromServer ? kServerMagic : kProgramMagic, 4);
    putU32(packet + 4, std::uint32_t(message.type));
    putU32(packet + 8, message.run);
    putU32(packet + 12, message.value);
    std::size_t size = kMessageHeaderBytes;
    if (message.type == Type::Start) {
        std::memcpy(packet + size, message.request.data(), message.request.size());
        size += message.request.size();
    } else if (message.type == Type::Ended) {
        // Tested before the copy, because the packet has room for exactly this much behind its
        // header.
        if (message.answer.size() > std::size_t(kMaxEndedAnswerBytes))
            return false;
        std::memcpy(packet + size, message.answer.data(), message.answer.size());
        size += message.answer.size();
    }
    iovec io{packet, size};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    ControlBuffer control{};
    if (fdCount > 0) {
        if (fdCount > kMaxDescriptors)
            return false;
        header.msg_control = control.bytes;
        // CMSG_SPACE counts the padding after the descriptors, while cmsg_len below must leave it
        // out.
        header.msg_controllen = CMSG_SPACE(sizeof(int) * std::size_t(fdCount));
        cmsghdr *rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * std::size_t(fdCount));
        std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * std::size_t(fdCount));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(size);
    }
}

bool makeAnswerPipe(int ends[2])
{
    return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool makeSpareChannels(int socketPair[2], int answerPipe[2])
{
    if (!makeAnswerPipe(answerPipe))
        return false;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socketPair) == 0)
        return true;
    // close() may change errno, and the caller is to see why socketpair() failed.
    const int error = errno;
    ::close(answerPipe[0]);
    ::close(answerPipe[1]);
    errno = error;
    return false;
}

std::string takeAnswer(int fd)
{
    std::string answer(std::size_t(kMaxEndedAnswerBytes), '\0');
    std::size_t got = 0;
    while (got < answer.size()) {
        const ssize_t n = ::read(fd, answer.data() + got, answer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Ends at end of file and on any error, an empty non-blocking pipe included; what was read
        // so far is still returned.
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    answer.resize(got);
    return answer;
}

Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait)
{
    for (int i = 0; i < kMaxDescriptors; ++i)
        fds[i] = -1;
    char packet[kMaxPacketBytes + 1];
    iovec io{packet, sizeof packet};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    ControlBuffer control{};
    header.msg_control = control.bytes;
    header.msg_controllen = sizeof control.bytes;
    ssize_t got;
    do
        got = ::recvmsg(socket, &header, (wait ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Nothing : Received::Closed;
    if (got == 0)
        return Received::Closed;

    // Once recvmsg() returns, the descriptors belong to this process, so all are collected before
    // the packet's bytes are judged; a refusal can then close them.
    int count = 0;
    bool extra = (header.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The length includes the control header; without it, one descriptor leaves 4 bytes, so n
        // is 1.
        const int n = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + sizeof(int) * std::size_t(i), sizeof fd);
            if (count < kMaxDescriptors) {
                fds[count++] = fd;
            } else {
                ::close(fd);
                extra = true;
            }
        }
    }
    const auto refuse = [&] {
        for (int i = 0; i < kMaxDescriptors; ++i)
            if (fds[i] >= 0) {
                ::close(fds[i]);
                // Back to -1, so that the caller cannot close a number that has since been given
                // to another file.
                fds[i] = -1;
            }
        return Received::Malformed;
    };
    // The length test must come first: the magic and the fields read below exist only in a packet
    // of at least 16 bytes.
    if (extra || got < kMessageHeaderBytes ||
        std::memcmp(packet, fromServer ? kServerMagic : kProgramMagic, 4) != 0)
        return refuse();
    // The message is overwritten from here on, even if its size is then refused. The type is not
    // checked against the enum: an unknown one passes as a bare header, and the caller has to
    // handle it.
    message->type = Type(u32At(packet, 4));
    message->run = u32At(packet, 8);
    message->value = u32At(packet, 12);
    message->request = RequestHeader{};
    message->answer.clear();
    const bool start = message->type == Type::Start;
    const bool ended = message->type == Type::Ended;
    // A Start is exactly 32 bytes, an Ended 16 to 4112, any other type exactly 16.
    const ssize_t expected = kMessageHeaderBytes + (start ? kRequestHeaderBytes : 0);
    // The buffer is one byte longer than the longest packet: a longer one
    // shows as such.
    const bool sized = ended ? got <= kMaxPacketBytes : got == expected;
    if (!sized || count != (start ? 1 : 0))
        return refuse();
    if (start)
        std::memcpy(message->request.data(), packet + kMessageHeaderBytes, std::size_t(kRequestHeaderBytes));
    if (ended)
        message->answer.assign(packet + kMessageHeaderBytes, std::size_t(got - kMessageHeaderBytes));
    return Received::Message;
}

} // namespace brennix::decoderprotocol
