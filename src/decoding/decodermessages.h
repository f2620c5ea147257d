// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"

#include <QByteArray>
#include <QtGlobal>

namespace brennix {

// The program's side of the messages between it and a decoder server (the
// programs `brennix-decode` and `brennix-decode-metafile`), on a local
// sequenced-packet socket: the wire of decoder/decoderprotocol.h, with the
// request header as a QByteArray.
namespace decodermessages {

using decoderprotocol::kMaxChildren;
using decoderprotocol::kMaxDescriptors;
using decoderprotocol::kMaxEndedAnswerBytes;
using decoderprotocol::kPrivateNamespacesArgument;
using decoderprotocol::PrivateRoot;
using decoderprotocol::Received;
using decoderprotocol::ServerLayer;
using decoderprotocol::Type;

struct Message {
    Type type = Type::Ready;
    quint32 run = 0;
    quint32 value = 0;
    QByteArray request; // Start only: the picture's request header
    QByteArray answer;  // Ended only: what the child answered
};

// Sends `message` with up to kMaxDescriptors descriptors on `socket`, never
// raising SIGPIPE. False when it could not be sent whole (a Start whose
// request is not one header long is not sent).
bool sendMessage(int socket, const Message &message, const int *fds = nullptr, int fdCount = 0,
                 bool fromServer = false);

// Receives one message from `socket`, waiting for it only when `wait`
// (decoderprotocol::receiveMessage).
Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait = false);

} // namespace decodermessages
} // namespace brennix
