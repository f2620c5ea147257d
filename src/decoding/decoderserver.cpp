// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderserver.h"

#include "decoding/decoderserverrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decodermessages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brennix {
namespace {

using decodermessages::Type;

// The variables the server and its children need from the program's
// environment: only the sanitizer runtimes' settings, in builds that have
// them, and the switch that sends every raster picture to a forked child
// (benchmarks). Everything else (tokens, paths, the display) stays behind.
const char *const kInheritedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                           "BRENNIX_DECODER_WASM_PIXELS"};
// And what the server is always given: every library's symbols bound when it
// starts, once, not lazily in each child it forks; Qt's own event dispatcher
// for the children's worker threads, lighter to make than glib's; and large
// blocks of memory (a large picture's pixels) in huge pages where the system
// offers them on request: one page fault for each 2 MiB, not for each 4 KiB.
const char *const kServerVariables[] = {"LD_BIND_NOW=1", "QT_NO_GLIB=1",
                                        "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};

bool writeProcFile(pid_t pid, const char *name, const QByteArray &text)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size();
}

// Maps the server's root to the program's user and group, so it may make
// its private root; written from here, before the server runs its program
// (a process that runs a program unmapped loses its capabilities there).
bool mapIdentity(pid_t pid)
{
    return writeProcFile(pid, "setgroups", "deny") &&
           writeProcFile(pid, "uid_map", "0 " + QByteArray::number(::getuid()) + " 1\n") &&
           writeProcFile(pid, "gid_map", "0 " + QByteArray::number(::getgid()) + " 1\n");
}

void reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the server program held at `programFd` with `socketFd` as its
// standard input. Returns its process id, or -1 with errno.
pid_t startServerProcess(int programFd, const QByteArray &serverName, int socketFd,
                         const std::vector<QByteArray> &environment, bool *namespaces)
{
    // Everything the new process uses is made here: between the clone and
    // the program's start it only makes system calls.
    std::vector<char *> envp;
    for (const QByteArray &variable : environment)
        envp.push_back(const_cast<char *>(variable.constData()));
    envp.push_back(nullptr);
    QByteArray nameCopy = serverName;
    char *name = nameCopy.data();
    char privateArgument[sizeof decodermessages::kPrivateNamespacesArgument];
    std::memcpy(privateArgument, decodermessages::kPrivateNamespacesArgument, sizeof privateArgument);
    char *plainArgv[] = {name, nullptr};
    char *privateArgv[] = {name, privateArgument, nullptr};
    char empty[] = "";

    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return -1;
    const pid_t parent = ::getpid();
    for (const bool withNamespaces : {true, false}) {
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0)
            break;
        const unsigned long flags =
            SIGCHLD |
            (withNamespaces ? CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET : 0);
        const long pid = ::syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // In a PID namespace of its own the parent is out of sight; the
            // socket's end tells the server when the program has gone.
            if (!withNamespaces && ::getppid() != parent)
                ::_exit(1);
            ::close(go[1]);
            char byte = 0;
            ssize_t got;
            do
                got = ::read(go[0], &byte, 1);
            while (got < 0 && errno == EINTR);
            if (got != 1)
                ::_exit(1);
            if (::dup2(socketFd, 0) != 0 || ::dup2(devNull, 1) != 1 || ::dup2(devNull, 2) != 2)
                ::_exit(1);
            ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
            ::syscall(SYS_execveat, programFd, empty, withNamespaces ? privateArgv : plainArgv, envp.data(),
                      AT_EMPTY_PATH);
            ::_exit(127);
        }
        const int error = errno;
        ::close(go[0]);
        if (pid < 0) {
            ::close(go[1]);
            if (withNamespaces)
                continue; // not allowed here: without them
            ::close(devNull);
            errno = error;
            return -1;
        }
        const bool mapped = !withNamespaces || mapIdentity(pid_t(pid));
        const bool told = mapped && ::write(go[1], "g", 1) == 1;
        ::close(go[1]);
        if (!told) {
            ::kill(pid_t(pid), SIGKILL);
            reap(pid_t(pid));
            continue;
        }
        ::close(devNull);
        *namespaces = withNamespaces;
        return pid_t(pid);
    }
    ::close(devNull);
    errno = EAGAIN;
    return -1;
}

} // namespace

DecoderServer::DecoderServer(int programFd, const char *name, QObject *parent)
    : QObject(parent), programFd_(programFd), name_(name),
      releasesMemories_(std::strcmp(name, decoderprotocol::kRasterServerName) == 0)
{
}

DecoderServer::~DecoderServer()
{
    // Its runs may outlive it: those still waiting end as crashed (no new
    // server is asked for them), and none of them refers to it any more.
    const QList<DecoderServerRun *> runs = runs_.values();
    for (DecoderServerRun *run : runs)
        run->server_ = nullptr;
    runs_.clear();
    if (pid_ > 0) {
        stopWatchingSocket();
        ::close(socket_);
        ::kill(pid_, SIGKILL);
        reap(pid_);
        pid_ = 0;
    }
    for (DecoderServerRun *run : runs)
        if (run->childInHand_)
            run->childEnded(SIGKILL, QByteArray(), false);
}

void DecoderServer::setExtraEnvironment(const QStringList &variables)
{
    extraEnvironment_ = variables;
}

void DecoderServer::watchSocket()
{
    // A notifier belongs to one thread's event loop: only this object's
    // thread watches the socket (a picture load thread waits on it
    // itself), from the first call there after the server started.
    if (notifier_ || socket_ < 0 || QThread::currentThread() != thread())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DecoderServer::readMessages);
}

void DecoderServer::stopWatchingSocket()
{
    if (!notifier_)
        return;
    if (QThread::currentThread() == notifier_->thread()) {
        notifier_.reset();
        return;
    }
    // Another thread's notifier is left to it, with nothing connected.
    QSocketNotifier *notifier = notifier_.release();
    QObject::disconnect(notifier, nullptr, this, nullptr);
    notifier->deleteLater();
}

bool DecoderServer::ensureRunning(QString *whyNot)
{
    if (pid_ > 0) {
        watchSocket();
        return true;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *whyNot = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::vector<QByteArray> environment;
    for (const QString &variable : extraEnvironment_)
        environment.push_back(variable.toLocal8Bit());
    for (const char *variable : kServerVariables)
        environment.push_back(variable);
    for (const char *name : kInheritedVariables) {
        const QByteArray prefix = QByteArray(name) + '=';
        const bool given = std::any_of(environment.cbegin(), environment.cend(),
                                       [&prefix](const QByteArray &v) { return v.startsWith(prefix); });
        if (!given && qEnvironmentVariableIsSet(name))
            environment.push_back(prefix + qgetenv(name));
    }
    const pid_t pid = startServerProcess(programFd_, name_, pair[1], environment, &namespaces_);
    const int error = errno;
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        *whyNot = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    ready_ = false;
    privateRoot_ = false;
    watchSocket();
    return true;
}

bool DecoderServer::waitUntilReady(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (pid_ > 0 && !ready_) {
        const int left = int(milliseconds - clock.elapsed());
        if (left <= 0)
            return false;
        pollfd fd{socket_, POLLIN, 0};
        if (::poll(&fd, 1, left) > 0)
            readMessages();
    }
    return ready_;
}

std::unique_ptr<DecoderServerRun> DecoderServer::newRun(PictureKind)
{
    const quint32 number = nextRun_++;
    std::unique_ptr<DecoderServerRun> run(new DecoderServerRun(this, number));
    runs_.insert(number, run.get());
    return run;
}

bool DecoderServer::send(quint32 type, quint32 run, const QByteArray &request, const int *fds, int fdCount)
{
    if (pid_ <= 0)
        return false;
    decodermessages::Message message;
    message.type = Type(type);
    message.run = run;
    message.request = request;
    return decodermessages::sendMessage(socket_, message, fds, fdCount);
}

void DecoderServer::readMessages()
{
    while (pid_ > 0) {
        decodermessages::Message message;
        int fds[decodermessages::kMaxDescriptors];
        const auto received = decodermessages::receiveMessage(socket_, &message, fds, true);
        if (received == decodermessages::Received::Nothing)
            return;
        if (received != decodermessages::Received::Message) {
            serverGone();
            return;
        }
        if (message.type == Type::Ready) {
            ready_ = true;
            privateRoot_ = (message.value & decodermessages::PrivateRoot) != 0;
            emit ready();
            continue;
        }
        // A run its job has ended is gone from the map, one that has heard
        // its child's end already no longer has it in hand.
        DecoderServerRun *run = runs_.value(message.run);
        if (!run || !run->childInHand_)
            continue;
        if (message.type == Type::Ended)
            run->childEnded(int(message.value), message.answer, releasesMemories_);
        else if (message.type == Type::Refused)
            run->childRefused(QString::fromLocal8Bit(std::strerror(int(message.value))));
    }
}

void DecoderServer::killServer()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    serverGone();
}

void DecoderServer::serverGone()
{
    if (pid_ <= 0)
        return;
    stopWatchingSocket();
    ::close(socket_);
    socket_ = -1;
    ::kill(pid_, SIGKILL);
    reap(pid_);
    pid_ = 0;
    const bool wasReady = std::exchange(ready_, false);
    // Its children died with it. Each run that had one in its hands is told
    // so; its job may ask a new server at once, so the runs are taken by
    // number, and those made meanwhile are left alone.
    std::vector<quint32> lost;
    for (auto it = runs_.cbegin(); it != runs_.cend(); ++it)
        if (it.value()->childInHand_)
            lost.push_back(it.key());
    const QString reason =
        wasReady ? QString() : QStringLiteral("the decoder server ended before it was ready");
    for (const quint32 number : lost) {
        DecoderServerRun *run = runs_.value(number);
        if (run && run->childInHand_)
            run->loseServer(reason);
    }
}

} // namespace brennix
