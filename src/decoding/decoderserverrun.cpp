// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderserverrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decodermessages.h"
#include "decoding/decoderserver.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>

namespace brennix {

using decodermessages::Type;

DecoderServerRun::DecoderServerRun(DecoderServer *server, quint32 number)
    : DecoderRun(false), server_(server), number_(number)
{
}

DecoderServerRun::~DecoderServerRun()
{
    if (!server_)
        return;
    if (childInHand_)
        server_->send(quint32(Type::Kill), number_, QByteArray(), nullptr, 0);
    server_->runs_.remove(number_);
}

void DecoderServerRun::sendRequest(const QByteArray &header)
{
    QString reason;
    if (!memory()->isValid())
        reason = QStringLiteral("the picture memory could not be made");
    else if (!server_)
        reason = QStringLiteral("the decoder server is gone");
    else if (!server_->ensureRunning(&reason))
        ; // the reason is set
    else {
        const int memoryFd = memory()->descriptor();
        errno = 0;
        bool sent = server_->send(quint32(Type::Start), number_, header, &memoryFd, 1);
        if (!sent && (errno == EPIPE || errno == ECONNRESET)) {
            // A server that died since its last message is found gone here:
            // its runs are told, and one new server is asked instead.
            server_->serverGone();
            sent = server_->ensureRunning(&reason) &&
                   server_->send(quint32(Type::Start), number_, header, &memoryFd, 1);
        }
        if (sent)
            childInHand_ = true;
        else if (reason.isEmpty())
            reason = QStringLiteral("the decoder server does not answer");
    }
    if (!reason.isEmpty())
        emit failedToStart(reason);
}

bool DecoderServerRun::waitForActivity(int milliseconds)
{
    if (!childInHand_ || !server_)
        return false;
    // The server's messages may end the run (and its job destroy it):
    // nothing of the run is used after them.
    DecoderServer *server = server_;
    pollfd fd{server->socket(), POLLIN, 0};
    if (::poll(&fd, 1, milliseconds) <= 0)
        return false;
    server->readMessages();
    return true;
}

void DecoderServerRun::childEnded(int waitStatus, const QByteArray &answer, bool released)
{
    childInHand_ = false;
    if (released)
        releaseMemory();
    keepAnswer(answer);
    if (WIFEXITED(waitStatus))
        emit ended(WEXITSTATUS(waitStatus), false);
    else
        emit ended(-1, true);
}

void DecoderServerRun::childRefused(const QString &reason)
{
    childInHand_ = false;
    emit failedToStart(reason);
}

void DecoderServerRun::loseServer(const QString &reason)
{
    // Its children may not be gone yet: the memory is not used again.
    childInHand_ = false;
    emit serverLost(reason);
}

} // namespace brennix
