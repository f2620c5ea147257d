// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderrun.h"

#include <QString>

namespace brennix {

class DecoderServer;

// One picture decoded by a child of the decoder server. The answer comes
// down a pipe of its own; the child's end comes from the server.
class DecoderServerRun : public DecoderRun {
    Q_OBJECT
public:
    // Asks the server to kill the child if it is still in its hands.
    ~DecoderServerRun() override;

    void sendRequest(const QByteArray &header) override;
    bool waitForActivity(int milliseconds) override;

private:
    friend class DecoderServer;
    DecoderServerRun(DecoderServer *server, quint32 number);
    void childEnded(int waitStatus);
    void childRefused(const QString &reason);
    void loseServer(const QString &reason);

    DecoderServer *server_; // null once the server object is gone
    quint32 number_;
    bool childInHand_ = false; // the server has its Start and has not said it ended
};

} // namespace brennix
