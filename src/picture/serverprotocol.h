// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace brennix {

// The messages between the program and its decoder server (the program
// `brennix-decode`), on a local sequenced-packet socket. Each message is one
// packet: "BXc1" (program to server) or "BXs1" (server to program), then the
// type, a run's number and a value (u32 each, little-endian), then, for Start
// only, the picture's request header (decodeprotocol.h). Start carries two
// descriptors: the picture memory (picturememory.h) and the write end of the
// pipe the answer goes down.
namespace serverprotocol {

enum class Type : quint32 {
    // Program to server.
    Start = 1, // decode one picture in a child of its own; value unused
    Kill = 2,  // end that run's child now, if it still runs
    // Server to program.
    Ready = 3,   // the server is up; value: the ServerLayer bits it put on
    Ended = 4,   // that run's child ended; value: its wait status
    Refused = 5, // that run got no child; value: the errno
};

// The server's own layers, as told in its Ready message.
enum ServerLayer : quint32 {
    PrivateRoot = 1, // namespaces of its own, children see an empty root
};

// The name the server runs under, and the argument the program starts it
// with when it gave it user, mount, PID, IPC and network namespaces of its
// own.
constexpr char kServerName[] = "brennix-decode";
constexpr char kPrivateNamespacesArgument[] = "private";

constexpr int kHeaderBytes = 16;
constexpr int kMaxPacketBytes = 64;
constexpr int kMaxDescriptors = 2;

// The most children one server runs at once; later ones wait their turn.
constexpr int kMaxChildren = 8;

struct Message {
    Type type = Type::Ready;
    quint32 run = 0;
    quint32 value = 0;
    QByteArray request; // Start only: the picture's request header
};

// Sends `message` with up to kMaxDescriptors descriptors on `socket`, never
// raising SIGPIPE. False when it could not be sent whole.
bool sendMessage(int socket, const Message &message, const int *fds = nullptr, int fdCount = 0,
                 bool fromServer = false);

enum class Received { Message, Nothing, Closed, Malformed };

// Receives one message from `socket`, waiting for it only when `wait`. Descriptors that came
// with it go to `fds` (up to kMaxDescriptors, -1 where none came;
// close-on-exec); any beyond that, or with a message that is not one, are
// closed. `fromServer` says which magic to expect.
Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait = false);

} // namespace serverprotocol
} // namespace brennix
