// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/serverprotocol.h"

#include "picture/decodeprotocol.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace brennix::serverprotocol {
namespace {

// Turns messages into single packets and back. sendMessage lays out the little-endian header,
// appends the request for Start and attaches descriptors as SCM_RIGHTS data. receiveMessage first
// collects the descriptors that arrived and only then judges the packet, so a refusal can close
// them. The magic differs by direction, so a packet read with the wrong fromServer is Malformed.
constexpr char kProgramMagic[4] = {'B', 'X', 'c', '1'};
constexpr char kServerMagic[4] = {'B', 'X', 's', '1'};

// The cmsghdr member gives the bytes the alignment the CMSG macros need. Room for four
// descriptors, twice the limit, lets surplus ones arrive and be closed one by one.
union ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(int) * 4)];
    cmsghdr align;
};

} // namespace

// The kernel passes duplicates of the descriptors, so the caller still owns its own and has to
// close them.
bool sendMessage(int socket, const Message &message, const int *fds, int fdCount, bool fromServer)
{
    char packet[kMaxPacketBytes];
    std::memcpy(packet, fromServer ? kServerMagic : kProgramMagic, 4);
    qToLittleEndian(quint32(message.type), packet + 4);
    qToLittleEndian(message.run, packet + 8);
    qToLittleEndian(message.value, packet + 12);
    qsizetype size = kHeaderBytes;
    if (message.type == Type::Start) {
        if (message.request.size() != decodeprotocol::kRequestHeaderBytes)
            return false;
        std::memcpy(packet + size, message.request.constData(), size_t(message.request.size()));
        size += message.request.size();
    }
    iovec io{packet, size_t(size)};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    ControlBuffer control{};
    if (fdCount > 0) {
        if (fdCount > kMaxDescriptors)
            return false;
        header.msg_control = control.bytes;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(fdCount));
        cmsghdr *rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * size_t(fdCount));
        std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * size_t(fdCount));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == size;
    }
}

Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait)
{
    for (int i = 0; i < kMaxDescriptors; ++i)
        fds[i] = -1;
    // One byte over the limit, so a 65-byte packet shows its real length and fails the size check;
    // a longer one sets MSG_TRUNC.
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

    // Descriptors are already open in this process once recvmsg returns, so they are gathered
    // before any check can reject the packet; otherwise they would leak.
    int count = 0;
    bool extra = (header.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the control header too: with two 4-byte descriptors, 8 bytes remain
        // after subtracting CMSG_LEN(0), giving 2.
        const int n = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + sizeof(int) * size_t(i), sizeof fd);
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
            if (fds[i] >= 0)
                ::close(std::exchange(fds[i], -1));
        return Received::Malformed;
    };
    if (extra || got < kHeaderBytes || std::memcmp(packet, fromServer ? kServerMagic : kProgramMagic, 4) != 0)
        return refuse();
    message->type = Type(qFromLittleEndian<quint32>(packet + 4));
    message->run = qFromLittleEndian<quint32>(packet + 8);
    message->value = qFromLittleEndian<quint32>(packet + 12);
    message->request.clear();
    const bool start = message->type == Type::Start;
    const qsizetype expected = kHeaderBytes + (start ? decodeprotocol::kRequestHeaderBytes : 0);
    // The length must match exactly, and descriptors must come as a pair with Start and not at all
    // otherwise. On success the caller owns the pair.
    if (got != expected || (start ? count != 2 : count != 0))
        return refuse();
    if (start)
        message->request = QByteArray(packet + kHeaderBytes, decodeprotocol::kRequestHeaderBytes);
    return Received::Message;
}

} // namespace brennix::serverprotocol
