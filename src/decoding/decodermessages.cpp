// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decodermessages.h"

#include <cstring>

namespace brennix::decodermessages {

// Translates between the program's message, with its QByteArray fields, and the wire's own struct,
// and leaves the socket work to decoderprotocol. Type, run and value cross unchanged both ways; a
// request header is carried only by a Start, and an answer is sent only with an Ended.
bool sendMessage(int socket, const Message &message, const int *fds, int fdCount, bool fromServer)
{
    decoderprotocol::Message wire;
    wire.type = message.type;
    wire.run = message.run;
    wire.value = message.value;
    if (message.type == Type::Start) {
        // The copy below takes its length from the wire's field, not from the QByteArray, so a
        // shorter request would be read past its end.
        if (message.request.size() != decoderprotocol::kRequestHeaderBytes)
            return false;
        std::memcpy(wire.request.data(), message.request.constData(), wire.request.size());
    }
    if (message.type == Type::Ended)
        wire.answer.assign(message.answer.constData(), std::size_t(message.answer.size()));
    return decoderprotocol::sendMessage(socket, wire, fds, fdCount, fromServer);
}

Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait)
{
    decoderprotocol::Message wire;
    const Received received = decoderprotocol::receiveMessage(socket, &wire, fds, fromServer, wait);
    // Without a message, `*message` stays as it was, so the result must be checked first.
    if (received != Received::Message)
        return received;
    message->type = wire.type;
    message->run = wire.run;
    message->value = wire.value;
    // Assigned for other types too, so that a reused Message keeps no earlier header.
    message->request = wire.type == Type::Start
                           ? QByteArray(wire.request.data(), decoderprotocol::kRequestHeaderBytes)
                           : QByteArray();
    // A deep copy, since `wire` ends with this call.
    message->answer = QByteArray(wire.answer.data(), qsizetype(wire.answer.size()));
    return Received::Message;
}

} // namespace brennix::decodermessages
