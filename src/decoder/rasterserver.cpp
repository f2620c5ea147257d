// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/rasterserver.h"

#include "decoder/addresssanitizer.h"

#include "decoder/confinementlayers.h"
#include "decoder/decoderprotocol.h"
#include "decoder/privateroot.h"
#include "decoder/rasterchild.h"
#include "decoder/seccompprogram.h"
#include "decoder/wasm/wasmpicturedecode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brennix {
namespace {

using decoderprotocol::Message;
using decoderprotocol::Type;

constexpr int kControl = 0;
// Starts beyond this many waiting are refused: the program never asks for
// more than a few at once.
constexpr std::size_t kMaxWaiting = 64;
// How long the server is idle before it forks a spare child: long enough
// for the program to take its picture first.
constexpr int kSpareDelayMs = 10;

// The flags a fork may not carry: namespaces, a thread, shared memory or
// files with the server, and tracing.
constexpr std::uint64_t kForbiddenCloneFlags = CLONE_NEWNS | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET |
                                               CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP | CLONE_NEWTIME |
                                               CLONE_THREAD | CLONE_VM | CLONE_FILES | CLONE_FS |
                                               CLONE_SIGHAND | CLONE_PTRACE | CLONE_PARENT | CLONE_VFORK;

SeccompProgram::ArgumentTest argumentIs(unsigned int index, std::uint64_t value)
{
    SeccompProgram::ArgumentTest test;
    test.index = index;
    test.value = value;
    return test;
}

// The server's own allow-list. Its children run under it too (a filter
// stays for life), until they add their own: so it holds what the server
// does and what a child does before its own filter is on. Everything else
// fails with EPERM: opening, changing or making files, sockets, io_uring,
// namespaces, mounts, tracing.
bool compileServerFilter(SeccompProgram *filter)
{
    for (int call : {
             // Messages, pipes, the children's ends; a small picture's file
             // bytes and rows, read from and written to its memory (which
             // the server may map as well).
             SYS_read,
             SYS_write,
             SYS_pread64,
             SYS_pwrite64,
             SYS_close,
             SYS_poll,
             SYS_ppoll,
             SYS_recvmsg,
             SYS_sendmsg,
             SYS_pipe2,
             SYS_signalfd4,
             SYS_wait4,
             SYS_waitid,
             // Signals: to its children (Landlock's signal scope and the PID
             // namespace keep them among its own), and its own masks.
             SYS_kill,
             SYS_tgkill,
             SYS_rt_sigprocmask,
             SYS_rt_sigaction,
             SYS_rt_sigreturn,
             SYS_restart_syscall,
             // Memory.
             SYS_brk,
             SYS_mmap,
             SYS_munmap,
             SYS_mremap,
             SYS_mprotect,
             SYS_madvise,
             SYS_futex,
             SYS_set_robust_list,
             SYS_rseq,
             // A child's start: its descriptors, session, name, root,
             // capabilities, limits and layers.
             SYS_dup,
             SYS_dup3,
#ifdef SYS_dup2
             SYS_dup2,
#endif
             SYS_close_range,
             SYS_getpid,
             SYS_gettid,
             SYS_getppid,
             SYS_setsid,
             SYS_getsid,
             SYS_chroot,
             SYS_chdir,
             SYS_capget,
             SYS_capset,
             SYS_landlock_create_ruleset,
             SYS_landlock_add_rule,
             SYS_landlock_restrict_self,
             SYS_fstat,
             SYS_newfstatat,
             // Clocks, the C library's sort, the end.
             SYS_clock_gettime,
             SYS_sysinfo,
             SYS_getrandom,
             SYS_sched_yield,
             SYS_exit,
             SYS_exit_group,
#ifdef BRENNIX_ADDRESS_SANITIZER
             SYS_sigaltstack,
#endif
         })
        filter->allow(call);
    // A fork, never a thread or a namespace; clone3 hides its flags in
    // memory, so it is refused as an old kernel would (the C library falls
    // back to clone).
    SeccompProgram::ArgumentTest fork;
    fork.mask = kForbiddenCloneFlags;
    fork.value = 0;
    filter->allowIf(SYS_clone, fork);
    filter->fail(SYS_clone3, ENOSYS);
    for (int command : {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_SETFL})
        filter->allowIf(SYS_fcntl, argumentIs(1, std::uint64_t(command)));
    for (int option : {PR_SET_PDEATHSIG, PR_SET_NAME, PR_GET_NAME, PR_SET_NO_NEW_PRIVS, PR_CAPBSET_READ,
                       PR_CAPBSET_DROP, PR_CAP_AMBIENT, PR_SET_SECCOMP})
        filter->allowIf(SYS_prctl, argumentIs(0, std::uint64_t(option)));
    // Limits of the calling process only.
    filter->allowIf(SYS_prlimit64, argumentIs(0, 0));
    // A spare child's socket: a local one only.
    filter->allowIf(SYS_socketpair, argumentIs(0, AF_UNIX));
    return filter->compile();
}

struct Pending {
    std::uint32_t run = 0;
    decoderprotocol::Request request;
    int memoryFd = -1;
};

// A child's exit status when it could not answer (its kWriteFailed).
constexpr std::uint32_t kNotAnsweredStatus = 5 << 8;

class RasterServer {
public:
    RasterServer(std::string root, bool privateRoot, const WasmCrossover &crossover)
        : root_(std::move(root)), private_(privateRoot), serverFilter_(EPERM), childFilter_(ENOSYS),
          spareFilter_(ENOSYS), crossover_(crossover), wasm_(wasmModule_readers())
    {
    }

    int run()
    {
        bool compiled = false;
        bool spareCompiled = false;
        childFilter_ = rasterChildFilter(&compiled);
        spareFilter_ = rasterChildFilter(&spareCompiled, true);
        if (!compiled || !spareCompiled || !compileServerFilter(&serverFilter_))
            return 1;
        landlock_ = confinement::landlockRights();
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
        // The server's own layers: it opens nothing by path from here on.
        if (!confinement::restrictWithLandlock(landlock_, {}) || !serverFilter_.attach())
            return 1;
        if (!send({Type::Ready, 0, private_ ? std::uint32_t(decoderprotocol::PrivateRoot) : 0U, {}, {}}))
            return 0;

        for (;;) {
            pollfd fds[2] = {{kControl, POLLIN, 0}, {childEnds, POLLIN, 0}};
            const int ready = ::poll(fds, 2, spareWanted() ? kSpareDelayMs : -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            if (ready == 0) {
                // A spare that cannot be made stops spares for good, rather
                // than being tried again every few milliseconds.
                if (spareWanted() && !makeSpare())
                    sparesWork_ = false;
                continue;
            }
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
        for (const auto &[pid, child] : running_)
            ::kill(pid, SIGKILL);
        if (spare_.pid > 0)
            ::kill(spare_.pid, SIGKILL);
        return 0;
    }

private:
    bool send(const Message &message)
    {
        return decoderprotocol::sendMessage(kControl, message, nullptr, 0, true);
    }

    // False when the program has hung up or broke the protocol.
    bool readMessages()
    {
        for (;;) {
            Message message;
            int fds[decoderprotocol::kMaxDescriptors];
            switch (decoderprotocol::receiveMessage(kControl, &message, fds, false, false)) {
            case decoderprotocol::Received::Nothing: return true;
            case decoderprotocol::Received::Closed:
            case decoderprotocol::Received::Malformed: return false;
            case decoderprotocol::Received::Message: break;
            }
            if (message.type == Type::Start) {
                Pending pending{message.run, {}, fds[0]};
                if (!decoderprotocol::parseRequest(message.request.data(), &pending.request) ||
                    pending.request.kind == decoderprotocol::WireKind::Metafile || !pending.request.inMemory)
                    refuse(pending, EINVAL);
                else
                    start(pending);
            } else if (message.type == Type::Kill) {
                kill(message.run);
            } else {
                return false;
            }
        }
    }

    // The children there are: those decoding and the spare.
    int children() const { return int(running_.size()) + (spare_.pid > 0 ? 1 : 0); }

    // Whether a spare child is to be forked: when the server is idle,
    // spares work here, and a picture was asked for (no child is kept for a
    // program that shows none). A spare shortens the wait for a picture
    // asked for on its own (a picture replaced in the window); a run of
    // pictures (a table) keeps the children busy, and is served by forking
    // on demand.
    bool spareWanted() const
    {
        return spare_.pid <= 0 && sparesWork_ && spareAsked_ && running_.empty() && waiting_.empty();
    }

    bool makeSpare()
    {
        int pair[2];
        int answer[2];
        if (!decoderprotocol::makeSpareChannels(pair, answer))
            return false;
        RasterChildStart childStart;
        childStart.answerFd = answer[1];
        childStart.lifelineFd = lifeline_[0];
        childStart.lifelineWriteFd = lifeline_[1];
        childStart.root = root_;
        childStart.landlock = landlock_;
        childStart.filter = &spareFilter_;
        childStart.socketFd = pair[1];
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(kControl);
            ::close(pair[0]);
            ::close(answer[0]);
            runSpareRasterChild(childStart);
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

    // Sends the picture to the spare, if there is one; it becomes the run's
    // child.
    bool handToSpare(const Pending &pending)
    {
        if (spare_.pid <= 0)
            return false;
        Message message{Type::Start, pending.run, 0, decoderprotocol::packRequest(pending.request), {}};
        if (!decoderprotocol::sendMessage(spare_.socket, message, &pending.memoryFd, 1, false)) {
            // Gone or broken: it is reaped as a spare, and spares stop.
            ::kill(spare_.pid, SIGKILL);
            return false;
        }
        ::close(pending.memoryFd);
        ::close(spare_.socket);
        running_.emplace(spare_.pid, Child{pending.run, spare_.answer});
        spare_ = {};
        return true;
    }

    // A spare that ended before its picture could not confine itself, or
    // was killed: children are forked on demand from then on. False when
    // `pid` was no spare.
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

    void start(const Pending &pending)
    {
        // A small picture is decoded here, in a fresh WebAssembly instance
        // of the readers: its own memory, freed with it, a memory maximum and
        // a work budget, and every offset out of it checked. No fork, no
        // exit; to the program it ends as a child that answered.
        std::string answer;
        const WasmPictureResult result =
            decodePictureInInstance(wasm_, crossover_, pending.request, pending.memoryFd, &answer);
        if (result != WasmPictureResult::ForChild) {
            // Closed before the Ended: the program may use the memory again.
            ::close(pending.memoryFd);
            const std::uint32_t status = result == WasmPictureResult::Answered ? 0U : kNotAnsweredStatus;
            send({Type::Ended, pending.run, status, {}, std::move(answer)});
            return;
        }
        // From now on the idle server keeps a spare ready.
        spareAsked_ = true;
        if (handToSpare(pending))
            return;
        if (children() >= decoderprotocol::kMaxChildren) {
            if (waiting_.size() >= kMaxWaiting)
                refuse(pending, EAGAIN);
            else
                waiting_.push_back(pending);
            return;
        }
        int answerPipe[2];
        if (!decoderprotocol::makeAnswerPipe(answerPipe)) {
            refuse(pending, errno);
            return;
        }
        RasterChildStart childStart;
        childStart.request = pending.request;
        childStart.memoryFd = pending.memoryFd;
        childStart.answerFd = answerPipe[1];
        childStart.lifelineFd = lifeline_[0];
        childStart.lifelineWriteFd = lifeline_[1];
        childStart.root = root_;
        childStart.landlock = landlock_;
        childStart.filter = &childFilter_;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(kControl);
            ::close(answerPipe[0]);
            runRasterChild(childStart);
        }
        const int error = errno;
        ::close(pending.memoryFd);
        ::close(answerPipe[1]);
        if (pid < 0) {
            ::close(answerPipe[0]);
            send({Type::Refused, pending.run, std::uint32_t(error), {}, {}});
            return;
        }
        running_.emplace(pid, Child{pending.run, answerPipe[0]});
    }

    void refuse(const Pending &pending, int error)
    {
        if (pending.memoryFd >= 0)
            ::close(pending.memoryFd);
        send({Type::Refused, pending.run, std::uint32_t(error), {}, {}});
    }

    void kill(std::uint32_t run)
    {
        for (const auto &[pid, child] : running_)
            if (child.run == run) {
                ::kill(pid, SIGKILL);
                return;
            }
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (it->run == run) {
                const Pending pending = *it;
                waiting_.erase(it);
                refuse(pending, ECANCELED);
                return;
            }
    }

    void reapChildren()
    {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (endSpare(pid))
                continue;
            const auto it = running_.find(pid);
            if (it == running_.end())
                continue;
            // Reaped: the child's memory and pipe are closed, so what it
            // wrote is all there is.
            const Child child = it->second;
            running_.erase(it);
            send({Type::Ended,
                  child.run,
                  std::uint32_t(status),
                  {},
                  decoderprotocol::takeAnswer(child.answer)});
        }
        while (!waiting_.empty() && children() < decoderprotocol::kMaxChildren) {
            const Pending next = waiting_.front();
            waiting_.pop_front();
            start(next);
        }
    }

    std::string root_;
    bool private_;
    SeccompProgram serverFilter_;
    SeccompProgram childFilter_;
    SeccompProgram spareFilter_;
    confinement::LandlockRights landlock_;
    int lifeline_[2] = {-1, -1};
    // The children decoding: their runs and the read ends of their answer
    // pipes.
    struct Child {
        std::uint32_t run;
        int answer;
    };
    std::unordered_map<pid_t, Child> running_;
    std::deque<Pending> waiting_;
    // A child forked and confined ahead of the next picture, the server's
    // end of its socket and the read end of its answer pipe.
    struct Spare {
        pid_t pid = -1;
        int socket = -1;
        int answer = -1;
    };
    Spare spare_;
    bool sparesWork_ = true;
    bool spareAsked_ = false;
    WasmCrossover crossover_;
    WasmReaderHost wasm_;
};

} // namespace

int runRasterServer(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_NAME, decoderprotocol::kRasterServerName);
    // Nothing but the socket and /dev/null comes from the program.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    if (!confinement::leaveTerminal())
        return 1;
    ::signal(SIGPIPE, SIG_IGN);
    // A batch task's wake-up never preempts the task that woke it: the
    // program, which asks for its next pictures while it draws a row, goes
    // on drawing while the server waits for a core (the other one, or this
    // one once the program waits). Its children inherit it. Best effort: a
    // server that cannot have it decodes as well.
    const sched_param batch{};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    const bool namespaces = argc >= 2 &&
                            std::strcmp(argv[1], decoderprotocol::kPrivateNamespacesArgument) == 0 &&
                            confinement::inOwnUserNamespace();
    // An empty private root where the namespaces allow one; else the
    // children rely on their other layers.
    const std::string root = namespaces ? buildPrivateRoot({}) : std::string();
    // Small pictures are decoded in the server's own WebAssembly instances;
    // BRENNIX_DECODER_WASM_PIXELS=0 (for tests and benchmarks) sends every
    // picture to a forked child.
    WasmCrossover crossover;
    if (const char *pixels = std::getenv("BRENNIX_DECODER_WASM_PIXELS")) {
        crossover.bitmapPixels = std::uint32_t(std::strtoul(pixels, nullptr, 10));
        crossover.compressedPixels = crossover.bitmapPixels;
    }
    const bool privateRoot = !root.empty();
    const bool capsOk = privateRoot ? confinement::keepOnlyChroot() : confinement::dropCapabilities();
    if (!capsOk || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !confinement::setLimit(RLIMIT_CORE, 0, 0))
        return 1;
    return RasterServer(root, privateRoot, crossover).run();
}

} // namespace brennix
