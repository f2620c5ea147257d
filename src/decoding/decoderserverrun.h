// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoding/decoderrun.h"

#include <QString>

namespace brennix {

class DecoderServer;

// One picture decoded by a child of the decoder server (or inside it). The
// server sends the child's end and its answer together: the memory goes
// back to the stock with the run once they have come.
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
    // The child's end, with its answer; `released` when the server said so
    // (and so no longer holds the memory, decoderprotocol.h).
    void childEnded(int waitStatus, const QByteArray &answer, bool released);
    void childRefused(const QString &reason);
    void loseServer(const QString &reason);

    DecoderServer *server_; // null once the server object is gone
    quint32 number_;
    bool childInHand_ = false; // the server has its Start and has not said it ended
};

} // namespace brennix
