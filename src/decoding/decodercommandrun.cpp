// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decodercommandrun.h"

#include "decoding/decodermemory.h"
#include "decoding/decoderstock.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a decoder command as a child process for one picture. sendRequest() starts it with a socket
// as standard input, the answer's write end as standard output and the picture memory as an
// inherited descriptor, then sends the request header. The child's end is seen through a pidfd,
// either polled by waitForActivity() or watched from the event loop, and both ways lead to
// processEnded(), which reaps it and emits ended(). A positive pid_ means a child that is still to
// be reaped.
extern char **environ;

namespace brennix {
namespace {

void reapProcess(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

DecoderCommandRun::DecoderCommandRun(const QString &program, const QStringList &arguments) : DecoderRun(true)
{
    // execve does not search PATH, so the program has to be given as a path.
    argv_.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        argv_.push_back(argument.toLocal8Bit());
}

DecoderCommandRun::~DecoderCommandRun()
{
    // The notifier goes before the descriptor it watches is closed.
    endNotifier_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reapProcess(pid_);
    }
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

pid_t DecoderCommandRun::startProcess(int input, QString *whyNot)
{
    // Everything the child uses is made before the fork: after it, the
    // child only makes system calls.
    std::vector<char *> argv;
    // Taken by reference, so the pointers lead into argv_'s own buffers, which must stay unchanged
    // until execve.
    for (QByteArray &argument : argv_)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int status[2];
    // Close-on-exec makes this pipe tell success: a started program drops the child's write end,
    // and the parent reads end of file.
    if (::pipe2(status, O_CLOEXEC) != 0) {
        *whyNot = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int memoryFd = memory()->descriptor();
    const int answer = answerWriteEnd();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 copies do not inherit close-on-exec, so these survive execve. A failure here writes
        // no status: the parent sees a started process that exits with 127.
        if (::dup2(input, 0) != 0 || ::dup2(answer, 1) != 1 || (devNull >= 0 && ::dup2(devNull, 2) != 2))
            ::_exit(127);
        DecoderMemory::inheritAsDecoderDescriptor(memoryFd);
        ::execve(argv[0], argv.data(), environ);
        const int error = errno;
        ssize_t wrote;
        do
            wrote = ::write(status[1], &error, sizeof error);
        while (wrote < 0 && errno == EINTR);
        ::_exit(127);
    }
    // Saved at once, because the close calls below may overwrite errno.
    const int forkError = errno;
    ::close(status[1]);
    if (devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        ::close(status[0]);
        *whyNot = QString::fromLocal8Bit(std::strerror(forkError));
        return -1;
    }
    // The status pipe closes on the program's start, or brings the reason
    // it could not start.
    int error = 0;
    ssize_t got;
    do
        got = ::read(status[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(status[0]);
    if (got == ssize_t(sizeof error)) {
        // The child exits after reporting, and the caller gets only -1, so it has to be reaped
        // here.
        reapProcess(pid);
        *whyNot = QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    return pid;
}

void DecoderCommandRun::sendRequest(const QByteArray &header)
{
    QString reason;
    int input[2] = {-1, -1};
    if (!memory()->isValid())
        reason = QStringLiteral("the picture memory could not be made");
    else if (answerWriteEnd() < 0)
        reason = QString::fromLocal8Bit(std::strerror(EMFILE));
    else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else
        pid_ = startProcess(input[1], &reason);
    // Must follow the fork, which hands the child its copy. While this process kept a write end
    // open, the reader would never see the end of the output.
    closeAnswerWriteEnd();
    if (input[1] >= 0)
        ::close(input[1]);
    if (pid_ > 0) {
        // The child is not reaped yet, so its pid cannot have been reused for another process.
        pidFd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
        // A socket, not a pipe: a process that is already gone costs an
        // error here, not the program's end by SIGPIPE.
        ::send(input[0], header.constData(), size_t(header.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Closing this end lets the child read end of file after the header.
    if (input[0] >= 0)
        ::close(input[0]);
    if (pid_ <= 0) {
        pid_ = -1;
        emit failedToStart(reason);
        return;
    }
    if (pidFd_ < 0) {
        // Without a descriptor for its end the process cannot be waited
        // for without blocking: it ends here.
        ::kill(pid_, SIGKILL);
        processEnded();
    }
}

// Returns true after handling one event. A timeout, an interrupted poll and a missing process all
// return false, so the caller cannot tell them apart.
bool DecoderCommandRun::waitForActivity(int milliseconds)
{
    if (pid_ <= 0)
        return false;
    pollfd fds[2] = {{pidFd_, POLLIN, 0}, {answerReadEnd(), POLLIN, 0}};
    const nfds_t count = answerReadEnd() >= 0 ? 2 : 1;
    if (::poll(fds, count, milliseconds) <= 0)
        return false;
    // One at a time, the output first: either may end the run.
    if (count == 2 && fds[1].revents)
        emit outputReady();
    else if (fds[0].revents)
        processEnded();
    return true;
}

void DecoderCommandRun::watchFromEventLoop()
{
    DecoderRun::watchFromEventLoop();
    if (pidFd_ < 0 || endNotifier_)
        return;
    endNotifier_ = std::make_unique<QSocketNotifier>(pidFd_, QSocketNotifier::Read);
    connect(endNotifier_.get(), &QSocketNotifier::activated, this, &DecoderCommandRun::processEnded);
}

void DecoderCommandRun::processEnded()
{
    siginfo_t info{};
    int reaped;
    do
        reaped = ::waitid(P_PID, id_t(pid_), &info, WEXITED);
    while (reaped < 0 && errno == EINTR);
    // Cleared before any signal goes out, so the destructor cannot kill a reaped pid that now
    // belongs to another process.
    pid_ = -1;
    endNotifier_.reset();
    if (pidFd_ >= 0)
        ::close(pidFd_);
    pidFd_ = -1;
    keepWhatIsLeft();
    // An exit with status 3 gives ended(3, false); death by SIGKILL, or a failed wait, gives
    // ended(-1, true).
    const bool exited = reaped == 0 && info.si_code == CLD_EXITED;
    emit ended(exited ? info.si_status : -1, !exited);
}

} // namespace brennix
