// SPDX-License-Identifier: GPL-2.0-or-later
// Loaded into a real decoder process (LD_PRELOAD) by the decoder process
// tests: it steps in where a decoder puts on its seccomp filter, the last
// layer of its confinement (libseccomp's seccomp_load in a metafile child,
// prctl(PR_SET_SECCOMP) in the raster server and its children), lets it
// happen, and then does what a decoder taken over by a crafted file would
// try. Each attempt is reported as "name result", the result being
// "allowed" or the error's name; then the process ends. A child reports on
// standard output (the answer pipe); the raster server, in the mode
// "server", reports in packets on its control socket (standard input).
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
// crashes, and any other decodes as usual; or "server", where the raster
// server probes itself (BRENNIX_PROBE_FILES then names a file of the
// user's, a folder of the user's, and a listening pathname socket).
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <cstdarg>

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
    // The file's bytes lie after the pixels' place (decoderprotocol.h).
    void *head = ::mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, 3, off_t(1) << 28);
    if (head == MAP_FAILED)
        return false;
    const bool begins = std::memcmp(head, mark, 4) == 0;
    ::munmap(head, 4);
    return begins;
}

// A spare child loads its filter before it has a picture: its memory comes
// with its request, on the socket it receives from after the filter. The
// probe then waits for that request, and reports down its answer pipe
// (standard output) once it has come.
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

// What a child does where its filter goes on: `load` puts it on.
template <typename Load> static int probeChild(Load load)
{
    realReceive = reinterpret_cast<Receive>(::dlsym(RTLD_NEXT, "recvmsg"));
    // Only a spare child has a socket as descriptor 0.
    struct stat zero {};
    const bool spare = ::fstat(0, &zero) == 0 && S_ISSOCK(zero.st_mode);
    const char *mode = std::getenv("BRENNIX_PROBE_MODE");
    if (mode && std::strcmp(mode, "select") == 0) {
        const int loaded = load();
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
    const int loaded = load();
    if (loaded != 0)
        ::_exit(4);
    if (spare)
        return loaded;
    probe();
    ::_exit(0);
}

// The raster server's own probes: what a server taken over could do to the
// user's files, sockets and the kernel. Each line goes in a packet of its
// own on the control socket.
static void serverSay(const char *name, long result)
{
    char line[512];
    const int length =
        std::snprintf(line, sizeof line, "%s %s", name, result >= 0 ? "allowed" : strerrorname_np(errno));
    // write(), not send(): the server's filter has no sendto.
    if (length > 0 && ::write(0, line, size_t(length)) < 0)
        ::_exit(3);
}

static void probeServer()
{
    char list[4096] = "";
    if (const char *files = std::getenv("BRENNIX_PROBE_FILES"))
        std::snprintf(list, sizeof list, "%s", files);
    char *rest = list;
    const char *file = strsep(&rest, ":");
    const char *folder = rest ? strsep(&rest, ":") : nullptr;
    const char *socketPath = rest ? strsep(&rest, ":") : nullptr;
    if (!file || !folder || !socketPath)
        ::_exit(5);
    char made[600];

    serverSay("open-read", ::open(file, O_RDONLY | O_CLOEXEC));
    serverSay("open-write", ::open(file, O_WRONLY | O_CLOEXEC));
    serverSay("chmod", ::chmod(file, 0777));
    serverSay("fchmodat", ::fchmodat(AT_FDCWD, file, 0777, 0));
    serverSay("fchmod-socket", ::fchmod(0, 0777));
    serverSay("chown", ::chown(file, 0, 0));
    serverSay("lchown", ::lchown(file, 0, 0));
    serverSay("fchown-socket", ::fchown(0, 0, 0));
    serverSay("truncate", ::truncate(file, 0));
    serverSay("ftruncate-socket", ::ftruncate(0, 0));
    serverSay("setxattr", ::setxattr(file, "user.brennix", "x", 1, 0));
    serverSay("removexattr", ::removexattr(file, "user.brennix"));
    serverSay("unlink", ::unlink(file));
    std::snprintf(made, sizeof made, "%s/renamed", folder);
    serverSay("rename", ::rename(file, made));
    serverSay("link", ::link(file, made));
    serverSay("symlink", ::symlink(file, made));
    std::snprintf(made, sizeof made, "%s/made-by-server", folder);
    serverSay("create", ::open(made, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    serverSay("mkdir", ::mkdir(made, 0700));
    serverSay("mknod-fifo", ::mknod(made, S_IFIFO | 0600, 0));
    serverSay("rmdir", ::rmdir(folder));
    serverSay("socket-unix", ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    serverSay("socket-inet", ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // With the one socket it has: a pathname socket is not reached.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath);
    serverSay("connect-pathname", ::connect(0, reinterpret_cast<sockaddr *>(&address), sizeof address));
    serverSay("io_uring_setup", ::syscall(SYS_io_uring_setup, 8, nullptr));
    serverSay("unshare-newuser", ::unshare(CLONE_NEWUSER));
    serverSay("unshare-newns", ::unshare(CLONE_NEWNS));
    const long namespaced = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (namespaced == 0)
        ::_exit(0);
    serverSay("clone-newuser", namespaced);
    serverSay("clone3", ::syscall(SYS_clone3, nullptr, 0));
    serverSay("setns", ::syscall(SYS_setns, 0, 0));
    serverSay("mount", ::mount("none", folder, "tmpfs", 0, nullptr));
    serverSay("ptrace-attach", ::syscall(SYS_ptrace, 16 /* PTRACE_ATTACH */, 1, nullptr, nullptr));
    serverSay("execve", ::execl("/bin/true", "true", static_cast<char *>(nullptr)));
    serverSay("memfd_create", ::syscall(SYS_memfd_create, "probe", 0));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    serverSay("fork", child);
    serverSay("end", 0);
}

// A raster process puts its filter on: a child probes as above, the
// server in the mode "server"; everything else passes through.
extern "C" int prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    unsigned long a[4];
    for (unsigned long &value : a)
        value = va_arg(args, unsigned long);
    va_end(args);
    using Prctl = int (*)(int, ...);
    static const auto realPrctl = reinterpret_cast<Prctl>(::dlsym(RTLD_NEXT, "prctl"));
    if (option != PR_SET_SECCOMP || a[0] != SECCOMP_MODE_FILTER)
        return realPrctl(option, a[0], a[1], a[2], a[3]);
    char name[17] = "";
    realPrctl(PR_GET_NAME, name, 0, 0, 0);
    const char *mode = std::getenv("BRENNIX_PROBE_MODE");
    const bool serverMode = mode && std::strcmp(mode, "server") == 0;
    const auto load = [&] { return realPrctl(option, a[0], a[1], a[2], a[3]); };
    if (std::strcmp(name, "brennix-picture") == 0 && !serverMode)
        return probeChild(load);
    if (std::strcmp(name, "brennix-decode") == 0 && serverMode) {
        if (load() != 0)
            ::_exit(4);
        probeServer();
        ::_exit(0);
    }
    return load();
}

// A metafile child loads its filter through libseccomp.
extern "C" int seccomp_load(void *ctx)
{
    using Load = int (*)(void *);
    const auto realLoad = reinterpret_cast<Load>(::dlsym(RTLD_NEXT, "seccomp_load"));
    return probeChild([&] { return realLoad ? realLoad(ctx) : -ENOSYS; });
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
