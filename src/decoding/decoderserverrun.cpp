// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderserverrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decodermessages.h"
#include "decoding/decoderserver.h"

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <poll.h>

namespace brennix {

using decodermessages::Type;

DecoderServerRun::DecoderServerRun(DecoderServer *server, quint32 number) : server_(server), number_(number)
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
    else if (answerWriteEnd() < 0)
        reason = QString::fromLocal8Bit(std::strerror(EMFILE));
    else if (!server_)
        reason = QStringLiteral("the decoder server is gone");
    else if (!server_->ensureRunning(&reason))
        ; // the reason is set
    else {
        const int fds[2] = {memory()->descriptor(), answerWriteEnd()};
        errno = 0;
        bool sent = server_->send(quint32(Type::Start), number_, header, fds, 2);
        if (!sent && (errno == EPIPE || errno == ECONNRESET)) {
            // A server that died since its last message is found gone here:
            // its runs are told, and one new server is asked instead.
            server_->serverGone();
            sent = server_->ensureRunning(&reason) &&
                   server_->send(quint32(Type::Start), number_, header, fds, 2);
        }
        if (sent)
            childInHand_ = true;
        else if (reason.isEmpty())
            reason = QStringLiteral("the decoder server does not answer");
    }
    closeAnswerWriteEnd();
    if (!reason.isEmpty())
        emit failedToStart(reason);
}

bool DecoderServerRun::waitForActivity(int milliseconds)
{
    if (!childInHand_ || !server_)
        return false;
    DecoderServer *server = server_;
    pollfd fds[2] = {{server->socket(), POLLIN, 0}, {answerReadEnd(), POLLIN, 0}};
    const nfds_t count = answerReadEnd() >= 0 ? 2 : 1;
    if (::poll(fds, count, milliseconds) <= 0)
        return false;
    const bool output = count == 2 && fds[1].revents;
    // The server's messages first: a child's end that has come with its
    // answer delivers both at once (ended() keeps what the pipe holds), so
    // the run no longer holds the child and no kill is sent for it. Either
    // may end the run (and its job destroy it): nothing of the run is used
    // once it has gone.
    if (fds[0].revents) {
        const QPointer<DecoderServerRun> self(this);
        server->readMessages();
        if (!self)
            return true;
    }
    if (output && answerReadEnd() >= 0)
        emit outputReady();
    return true;
}

void DecoderServerRun::childEnded(int waitStatus)
{
    childInHand_ = false;
    keepWhatIsLeft();
    if (WIFEXITED(waitStatus))
        emit ended(WEXITSTATUS(waitStatus), false);
    else
        emit ended(-1, true);
}

void DecoderServerRun::childRefused(const QString &reason)
{
    childInHand_ = false;
    keepWhatIsLeft();
    emit failedToStart(reason);
}

void DecoderServerRun::loseServer(const QString &reason)
{
    childInHand_ = false;
    keepWhatIsLeft();
    emit serverLost(reason);
}

} // namespace brennix
