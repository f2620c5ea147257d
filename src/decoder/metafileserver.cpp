// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/metafileserver.h"

#include "decoder/confinementlayers.h"
#include "decoder/decoderconfinement.h"
#include "decoder/metafilechild.h"
#include "decoder/privateroot.h"
#include "decoding/decodermessages.h"
#include "decoding/decoderwire.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brennix {
namespace {

using decodermessages::Message;
using decodermessages::Type;

constexpr int kControl = 0;
// Starts beyond this many waiting are refused: the program never asks for
// more than a few at once.
constexpr int kMaxWaiting = 64;
// How long the server is idle before it forks a spare child: long enough
// for the program to take its picture first.
constexpr int kSpareDelayMs = 10;

struct Pending {
    quint32 run = 0;
    QByteArray request;
    int memoryFd = -1;
};

class MetafileServer {
public:
    explicit MetafileServer(bool privateNamespaces) : private_(privateNamespaces) {}

    int run()
    {
        // A private root, where the namespaces allow one; else the children
        // rely on their other layers.
        if (private_) {
            std::vector<std::string> folders;
            for (const QString &folder : decoderReadableFolders(DecoderFileAccess::FontsAndPlugins))
                folders.push_back(QFile::encodeName(folder).toStdString());
            root_ = QByteArray::fromStdString(buildPrivateRoot(folders));
            private_ = !root_.isEmpty();
        }
        const bool capsOk = private_ ? confinement::keepOnlyChroot() : dropCapabilities();
        if (!capsOk || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !restrictToReadingFiles())
            return 1;
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);

        // The children's lifeline: they see the server gone when it hangs up.
        if (::pipe2(lifeline_, O_CLOEXEC) != 0)
            return 1;
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &child, nullptr);
        const int childEnds = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
        if (childEnds < 0)
            return 1;
        if (!send({Type::Ready, 0, private_ ? quint32(decodermessages::PrivateRoot) : 0U, {}, {}}))
            return 0;
        prepareSpareChildren();

        std::vector<pollfd> fds;
        std::vector<pid_t> answering;
        for (;;) {
            fds.assign({{kControl, POLLIN, 0}, {childEnds, POLLIN, 0}});
            answering.clear();
            for (auto it = running_.cbegin(); it != running_.cend(); ++it)
                if (it.value().answer >= 0) {
                    fds.push_back({it.value().answer, POLLIN, 0});
                    answering.push_back(it.key());
                }
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), spareWanted() ? kSpareDelayMs : -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            if (ready == 0) {
                makeSpares();
                continue;
            }
            for (std::size_t k = 2; k < fds.size(); ++k)
                if (fds[k].revents)
                    readAnswer(answering[k - 2]);
            if (fds[1].revents) {
                signalfd_siginfo info;
                while (::read(childEnds, &info, sizeof info) == sizeof info) {
                }
                reapChildren();
            }
            if (fds[0].revents && !readMessages())
                break;
        }
        // The program has gone: so do the children.
        for (auto it = running_.cbegin(); it != running_.cend(); ++it)
            ::kill(it.key(), SIGKILL);
        if (spare_.pid > 0)
            ::kill(spare_.pid, SIGKILL);
        return 0;
    }

private:
    bool send(const Message &message)
    {
        return decodermessages::sendMessage(kControl, message, nullptr, 0, true);
    }

    // False when the program has hung up or broke the protocol.
    bool readMessages()
    {
        for (;;) {
            Message message;
            int fds[decodermessages::kMaxDescriptors];
            switch (decodermessages::receiveMessage(kControl, &message, fds, false)) {
            case decodermessages::Received::Nothing: return true;
            case decodermessages::Received::Closed:
            case decodermessages::Received::Malformed: return false;
            case decodermessages::Received::Message: break;
            }
            if (message.type == Type::Start)
                start({message.run, message.request, fds[0]});
            else if (message.type == Type::Kill)
                kill(message.run);
            else
                return false;
        }
    }

    // The root a child changes to: it holds the fonts; empty without a
    // private root.
    QByteArray root() const { return private_ ? root_ : QByteArray(); }

    // The children there are: those decoding and the spares.
    int children() const
    {
        int count = int(running_.size());
        count += spare_.pid > 0 ? 1 : 0;
        return count;
    }

    void start(const Pending &pending)
    {
        PictureKind kind = PictureKind::Unknown;
        quint32 byteCount = 0;
        bool inMemory = false;
        // Metafiles only: every other kind is the raster server's.
        if (!decoderwire::parseRequestHeader(pending.request.constData(), &kind, &byteCount, &inMemory) ||
            kind != PictureKind::Metafile) {
            refuse(pending, EINVAL);
            return;
        }
        // The next spare is forked once the server is idle again: not now,
        // while this picture's child needs the processor and the program
        // waits.
        if (handToSpare(pending))
            return;
        if (children() >= decodermessages::kMaxChildren) {
            if (waiting_.size() >= kMaxWaiting) {
                refuse(pending, EAGAIN);
                return;
            }
            waiting_.append(pending);
            return;
        }
        // Fonts once, before the first child; the server itself must stay
        // one thread to fork safely. From now on, spares are made.
        prepareTextDrawing();
        spareAsked_ = true;
        if (hasOtherThreads()) {
            refuse(pending, EAGAIN);
            return;
        }
        int answer[2];
        if (!decoderprotocol::makeAnswerPipe(answer)) {
            refuse(pending, errno);
            return;
        }
        MetafileChildStart childStart;
        childStart.request = pending.request;
        childStart.memoryFd = pending.memoryFd;
        childStart.answerFd = answer[1];
        childStart.lifelineFd = lifeline_[0];
        childStart.lifelineWriteFd = lifeline_[1];
        childStart.root = root();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(kControl);
            ::close(answer[0]);
            runMetafileChild(childStart);
        }
        const int error = errno;
        ::close(pending.memoryFd);
        ::close(answer[1]);
        if (pid < 0) {
            ::close(answer[0]);
            send({Type::Refused, pending.run, quint32(error), {}, {}});
            return;
        }
        running_.insert(pid, {pending.run, answer[0], {}, false});
    }

    // Whether a spare child of `kind` is to be forked: when the server is
    // idle, spares work here, and a picture of that kind was asked for (no
    // child is kept for pictures the program never shows; a metafile's
    // spare also needs the fonts the server loads for the first one). A
    // spare shortens the wait for a picture asked for on its own (a picture
    // replaced in the window); a run of pictures (a table) keeps the
    // children busy, and is served by forking on demand.
    bool spareWanted() const
    {
        return spare_.pid <= 0 && sparesWork_ && running_.isEmpty() && waiting_.isEmpty() && spareAsked_;
    }

    // A spare that cannot be made now stops spares for good, rather than
    // being tried again every few milliseconds.
    void makeSpares()
    {
        if (spareWanted() && (hasOtherThreads() || !makeSpare()))
            sparesWork_ = false;
    }

    bool makeSpare()
    {
        int pair[2];
        int answer[2];
        if (!decoderprotocol::makeSpareChannels(pair, answer))
            return false;
        SpareChildStart childStart;
        childStart.socketFd = pair[1];
        childStart.answerFd = answer[1];
        childStart.lifelineFd = lifeline_[0];
        childStart.lifelineWriteFd = lifeline_[1];
        childStart.root = root();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(kControl);
            ::close(pair[0]);
            ::close(answer[0]);
            runSpareChild(childStart);
        }
        ::close(pair[1]);
        ::close(answer[1]);
        if (pid < 0) {
            ::close(pair[0]);
            ::close(answer[0]);
            return false;
        }
        spare_ = {pid, pair[0], answer[0]};
        return true;
    }

    // Sends the request to the spare child, if there is one; it becomes
    // the run's child.
    bool handToSpare(const Pending &pending)
    {
        Spare &spare = spare_;
        if (spare.pid <= 0)
            return false;
        if (!decodermessages::sendMessage(spare.socket, {Type::Start, pending.run, 0, pending.request, {}},
                                          &pending.memoryFd, 1)) {
            // Gone or broken: it is reaped as a spare, and spares stop.
            ::kill(spare.pid, SIGKILL);
            return false;
        }
        ::close(pending.memoryFd);
        ::close(spare.socket);
        running_.insert(spare.pid, {pending.run, spare.answer, {}, false});
        spare = {};
        return true;
    }

    void refuse(const Pending &pending, int error)
    {
        ::close(pending.memoryFd);
        send({Type::Refused, pending.run, quint32(error), {}, {}});
    }

    void kill(quint32 run)
    {
        for (auto it = running_.cbegin(); it != running_.cend(); ++it)
            if (it.value().run == run) {
                ::kill(it.key(), SIGKILL);
                return;
            }
        for (qsizetype i = 0; i < waiting_.size(); ++i)
            if (waiting_[i].run == run) {
                refuse(waiting_.takeAt(i), ECANCELED);
                return;
            }
    }

    // A spare that ended before its picture could not confine itself, or
    // was killed: children are forked on demand from then on, and fail
    // there with their own messages. False when `pid` was no spare.
    bool endSpare(pid_t pid)
    {
        if (spare_.pid != pid)
            return false;
        ::close(spare_.socket);
        ::close(spare_.answer);
        spare_ = {};
        sparesWork_ = false;
        return true;
    }

    // What a decoding child has written down its answer pipe. A child
    // closes the pipe once its answer is whole, then ends; but a Qt
    // process's end (its threads, its mappings) takes a millisecond more,
    // so a written answer goes to the program as soon as the pipe closes,
    // as an Ended saying the child answered. (A child that closes it having
    // written nothing, or is reaped first, is told of with its real status.)
    // This server's memories are never reused, so the child's being still
    // about for a moment gives it nothing.
    void readAnswer(pid_t pid)
    {
        const auto it = running_.find(pid);
        if (it == running_.end() || it.value().answer < 0)
            return;
        Child &child = it.value();
        char bytes[1024];
        for (;;) {
            const ssize_t n = ::read(child.answer, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return; // nothing more yet
            const std::size_t room =
                std::size_t(decoderprotocol::kMaxEndedAnswerBytes) - child.written.size();
            child.written.append(bytes, std::min(std::size_t(n), room));
            if (n > 0 && std::size_t(n) <= room)
                continue;
            break; // closed, or more than any answer
        }
        ::close(child.answer);
        child.answer = -1;
        if (child.written.empty())
            return;
        child.told = true;
        send({Type::Ended,
              child.run,
              0U,
              {},
              QByteArray(child.written.data(), qsizetype(child.written.size()))});
    }

    void reapChildren()
    {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (endSpare(pid))
                continue;
            const auto it = running_.constFind(pid);
            if (it == running_.cend())
                continue;
            // Reaped: the child's memory and pipe are closed, so what it
            // wrote is all there is.
            Child child = it.value();
            running_.erase(it);
            if (child.told)
                continue;
            if (child.answer >= 0) {
                const std::string rest = decoderprotocol::takeAnswer(child.answer);
                child.written.append(
                    rest, 0, std::size_t(decoderprotocol::kMaxEndedAnswerBytes) - child.written.size());
            }
            send({Type::Ended,
                  child.run,
                  quint32(status),
                  {},
                  QByteArray(child.written.data(), qsizetype(child.written.size()))});
        }
        while (!waiting_.isEmpty() && children() < decodermessages::kMaxChildren)
            start(waiting_.takeFirst());
    }

    bool private_;
    QByteArray root_;
    int lifeline_[2] = {-1, -1};
    // The children decoding: their runs and the read ends of their answer
    // pipes.
    struct Child {
        quint32 run = 0;
        int answer = -1;     // -1 once closed
        std::string written; // what came down it so far
        bool told = false;   // its Ended has been sent
    };
    QHash<pid_t, Child> running_;
    QList<Pending> waiting_;
    // Children forked and confined ahead of the next picture of their kind
    // (runSpareChild()), the server's end of each one's socket and the read
    // end of its answer pipe.
    struct Spare {
        pid_t pid = -1;
        int socket = -1;
        int answer = -1;
    };
    Spare spare_;
    bool sparesWork_ = true;
    bool spareAsked_ = false;
};

} // namespace

int runMetafileServer(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_NAME, decoderprotocol::kMetafileServerName);
    // Nothing but the socket and /dev/null comes from the program.
    ::close_range(3, ~0U, 0);
    if (!leaveTerminal())
        return 1;
    ::signal(SIGPIPE, SIG_IGN);
    // One heap for every thread: a child's worker threads would each map an
    // arena of their own, on every picture.
    ::mallopt(M_ARENA_MAX, 1);
    const bool privateNamespaces = argc >= 2 &&
                                   std::strcmp(argv[1], decodermessages::kPrivateNamespacesArgument) == 0 &&
                                   confinement::inOwnUserNamespace();
    return MetafileServer(privateNamespaces).run();
}

} // namespace brennix
