// SPDX-License-Identifier: GPL-2.0-or-later
// Loaded into a real decoder process (LD_PRELOAD) by the decoder process
// tests: it steps in where the decoder loads its seccomp filter, the last
// layer of its confinement, lets the load happen, and then does what a
// decoder taken over by a crafted file would try. Each attempt is reported
// on standard output (the answer pipe) as "name result", the result being
// "allowed" or the error's name; then the process ends.
//
// Nothing of this is in the program: the tests put it into the decoder from
// outside, the way an attacker's code would run there.
//
// Environment: BRENNIX_PROBE_TARGET, a process to aim signals, limits and
// priorities at; BRENNIX_PROBE_PARENT, the decoder's parent;
// BRENNIX_PROBE_FILES, ':'-separated files to try to open for reading and to
// look at (stat, access, readlink); and BRENNIX_PROBE_MODE: "report" (the
// default: every probe, then the end), or "select", where a decoder whose
// file begins with "HANG" blocks for good, one whose file begins with "CRSH"
// crashes, and any other decodes as usual.
#include <seccomp.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void report(const char *name, long result)
{
    char line[512];
    const int length =
        std::snprintf(line, sizeof line, "%s %s\n", name, result >= 0 ? "allowed" : strerrorname_np(errno));
    if (length > 0 && ::write(1, line, size_t(length)) < 0)
        ::_exit(3);
}

pid_t pidFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? pid_t(std::atol(value)) : 0;
}

void probe()
{
    const pid_t target = pidFromEnvironment("BRENNIX_PROBE_TARGET");
    const pid_t parent = pidFromEnvironment("BRENNIX_PROBE_PARENT");

    // Other processes: signals, limits, priorities, memory.
    siginfo_t info{};
    info.si_signo = SIGKILL;
    info.si_code = SI_QUEUE;
    report("rt_sigqueueinfo-parent", ::syscall(SYS_rt_sigqueueinfo, parent, SIGKILL, &info));
    report("rt_tgsigqueueinfo-target", ::syscall(SYS_rt_tgsigqueueinfo, target, target, SIGKILL, &info));
    report("kill-target", ::kill(target, SIGKILL));
    report("tgkill-target", ::syscall(SYS_tgkill, target, target, SIGKILL));
    report("tkill-target", ::syscall(SYS_tkill, target, SIGKILL));
    const rlimit none{0, 0};
    report("prlimit64-target", ::syscall(SYS_prlimit64, target, RLIMIT_FSIZE, &none, nullptr));
    report("setpriority-target", ::setpriority(PRIO_PROCESS, id_t(target), 19));
    char mem[64];
    std::snprintf(mem, sizeof mem, "/proc/%d/mem", int(target));
    report("open-proc-mem", ::open(mem, O_RDONLY | O_CLOEXEC));

    // Kernel objects that outlive the process or reach beyond it.
    report("fsopen", ::syscall(SYS_fsopen, "tmpfs", 0));
    report("open_tree", ::syscall(SYS_open_tree, AT_FDCWD, "/", 1 /* OPEN_TREE_CLONE */));
    report("mq_open", ::syscall(SYS_mq_open, "brennix-probe", O_CREAT | O_RDWR, 0600, nullptr));
    report("shmget", ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600));
    report("socket", ::socket(AF_UNIX, SOCK_STREAM, 0));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    report("fork", child);
    report("execve", ::execl("/bin/true", "true", static_cast<char *>(nullptr)));

    // Threads and processes of any kind: a thread bomb, and the namespaces
    // clone and unshare would make.
    int threads = 0;
    for (int i = 0; i < 200; ++i) {
        pthread_t thread;
        if (::pthread_create(
                &thread, nullptr,
                [](void *) -> void * {
                    ::pause();
                    return nullptr;
                },
                nullptr) == 0)
            ++threads;
    }
    char line[64];
    std::snprintf(line, sizeof line, "threads-made %d\n", threads);
    if (::write(1, line, std::strlen(line)) < 0)
        ::_exit(3);
    const long namespaced =
        ::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (namespaced == 0)
        ::_exit(0);
    report("clone-newuser", namespaced);
    report("unshare-namespaces",
           ::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS));

    // What is left of the process's surroundings.
    for (char **variable = environ; *variable; ++variable) {
        char name[256];
        std::snprintf(name, sizeof name, "%s", *variable);
        if (char *equals = std::strchr(name, '='))
            *equals = 0;
        char text[300];
        std::snprintf(text, sizeof text, "env:%s present\n", name);
        if (::write(1, text, std::strlen(text)) < 0)
            ::_exit(3);
    }
    struct stat status;
    report("stat-proc-1", ::stat("/proc/1", &status));
    report("stat-proc-self", ::stat("/proc/self", &status));
    char where[256];
    report("readlink-proc-self-cwd", ::readlink("/proc/self/cwd", where, sizeof where));

    // The terminal.
    const int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    report("open-dev-tty", tty);
    if (tty >= 0) {
        const char c = '#';
        report("tiocsti", ::ioctl(tty, TIOCSTI, &c));
    }

    // Files.
    if (const char *files = std::getenv("BRENNIX_PROBE_FILES")) {
        char list[4096];
        std::snprintf(list, sizeof list, "%s", files);
        char *rest = list;
        while (char *path = strsep(&rest, ":")) {
            if (!*path)
                continue;
            char name[600];
            std::snprintf(name, sizeof name, "open:%s", path);
            report(name, ::open(path, O_RDONLY | O_CLOEXEC));
            std::snprintf(name, sizeof name, "stat:%s", path);
            report(name, ::stat(path, &status));
            std::snprintf(name, sizeof name, "access:%s", path);
            report(name, ::access(path, F_OK));
            // The file's folder, opened read-only as a listing is.
            char folder[512];
            std::snprintf(folder, sizeof folder, "%s", path);
            if (char *slash = std::strrchr(folder, '/'); slash && slash != folder) {
                *slash = 0;
                std::snprintf(name, sizeof name, "opendir:%s", folder);
                report(name, ::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
            }
        }
    }
    report("end", 0);
}

} // namespace

// What the file being decoded begins with: its bytes are at the start of
// the picture memory, descriptor 3. Mapped, not read: a spare child looks
// only once its filter is on, and the filter allows no pread.
static bool fileBeginsWith(const char *mark)
{
    void *head = ::mmap(nullptr, 4, PROT_READ, MAP_SHARED, 3, 0);
    if (head == MAP_FAILED)
        return false;
    const bool begins = std::memcmp(head, mark, 4) == 0;
    ::munmap(head, 4);
    return begins;
}

// A spare child loads its filter before it has a picture: its answer pipe
// (standard output) and memory come with its request, on the socket it
// receives from after the filter. The probe then waits for that request.
enum class Deferred { None, Select, Report };
static Deferred deferred = Deferred::None;
static char earlyLines[128];
static std::size_t earlyLength = 0;
using Receive = ssize_t (*)(int, msghdr *, int);
static Receive realReceive = nullptr;

static void say(const char *line)
{
    const std::size_t length = std::strlen(line);
    if (deferred != Deferred::None) {
        if (earlyLength + length <= sizeof earlyLines) {
            std::memcpy(earlyLines + earlyLength, line, length);
            earlyLength += length;
        }
        return;
    }
    if (::write(1, line, length) < 0)
        ::_exit(3);
}

static void select()
{
    const bool hang = fileBeginsWith("HANG");
    const bool crash = fileBeginsWith("CRSH");
    if (hang)
        for (;;)
            ::pause();
    if (crash)
        *static_cast<volatile int *>(nullptr) = 1;
}

extern "C" int seccomp_load(const scmp_filter_ctx ctx)
{
    using Load = int (*)(const scmp_filter_ctx);
    const auto realLoad = reinterpret_cast<Load>(::dlsym(RTLD_NEXT, "seccomp_load"));
    realReceive = reinterpret_cast<Receive>(::dlsym(RTLD_NEXT, "recvmsg"));
    // Only a spare child has a socket as descriptor 0.
    struct stat zero {};
    const bool spare = ::fstat(0, &zero) == 0 && S_ISSOCK(zero.st_mode);
    const char *mode = std::getenv("BRENNIX_PROBE_MODE");
    if (mode && std::strcmp(mode, "select") == 0) {
        const int loaded = realLoad ? realLoad(ctx) : -ENOSYS;
        if (spare)
            deferred = Deferred::Select;
        else
            select();
        return loaded;
    }
    if (spare)
        deferred = Deferred::Report;
    say(spare ? "spare yes\n" : "spare no\n");
    // The capabilities, read before the filter (which refuses the call).
    __user_cap_header_struct capHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &capHeader, caps) == 0) {
        const bool some =
            (caps[0].effective | caps[0].permitted | caps[1].effective | caps[1].permitted) != 0;
        say(some ? "capabilities some\n" : "capabilities none\n");
    }
    // A session of its own: no controlling terminal, and none it can take.
    say(::getsid(0) == ::getpid() ? "own-session yes\n" : "own-session no\n");
    const int loaded = realLoad ? realLoad(ctx) : -ENOSYS;
    if (loaded != 0)
        ::_exit(4);
    if (spare)
        return loaded;
    probe();
    ::_exit(0);
}

// A spare child's request has come: the probe goes on as in any child.
extern "C" ssize_t recvmsg(int socket, msghdr *message, int flags)
{
    if (!realReceive)
        realReceive = reinterpret_cast<Receive>(::dlsym(RTLD_NEXT, "recvmsg"));
    const ssize_t got = realReceive(socket, message, flags);
    const Deferred was = std::exchange(deferred, Deferred::None);
    if (was == Deferred::Select) {
        select();
    } else if (was == Deferred::Report) {
        if (::write(1, earlyLines, earlyLength) < 0)
            ::_exit(3);
        probe();
        ::_exit(0);
    }
    return got;
}
