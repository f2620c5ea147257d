// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/decoderconfinement.h"

#include "decoder/addresssanitizer.h"

#include "decoder/confinementlayers.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSemaphore>
#include <QThreadPool>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix {
namespace {

// Not set under AddressSanitizer, whose shadow memory alone reserves far more.
[[maybe_unused]] constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kCpuSeconds = 5;
constexpr rlim_t kDescriptors = 64;

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

// Puts the Landlock layer on (confinementlayers.h): every right the kernel
// offers is handled, and only reading `folders` is allowed.
bool restrictWithLandlock(const QStringList &folders)
{
    std::vector<std::string> readable;
    for (const QString &folder : folders)
        readable.push_back(QFile::encodeName(folder).toStdString());
    return confinement::restrictWithLandlock(readable);
}

// ---- seccomp --------------------------------------------------------------

// The system calls a decode makes, found by tracing the decoder over a
// corpus of valid and broken files of every kind; each group says why. Calls
// that could reach another process or the file system are not here but in
// installSeccompFilter(), each with its argument checks. (A call added here
// is allowed with any arguments.)
const int kAllowedCalls[] = {
    // The request's rest, the answer, and descriptors the libraries close.
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(close),
    // Memory: the heap, large pictures, the threads' stacks and arenas.
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    // Threads: Qt draws and converts large pictures on a thread pool whose
    // threads are made before the filter; it asks how many processors it may
    // use; the locks and signal masks that go with threads.
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(eventfd2),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(exit),
    // Its own process id, for the C library's abort() and Qt.
    SCMP_SYS(getpid),
    // Clocks the C library cannot read without the kernel.
    SCMP_SYS(clock_gettime),
    // The C library's sort asks how much memory the machine has.
    SCMP_SYS(sysinfo),
    // Its own limits, read (the C library and the sanitizer runtime).
    SCMP_SYS(getrlimit),
    // Looking at files: fontconfig and Qt's plugin loader check folders and
    // file dates and list folders. They learn no more than names and dates;
    // what can be opened is decided by the open rule and Landlock.
    SCMP_SYS(newfstatat),
    SCMP_SYS(statx),
    SCMP_SYS(access),
    SCMP_SYS(readlink),
    SCMP_SYS(getdents64),
    // The end.
    SCMP_SYS(exit_group),
};

#ifdef BRENNIX_ADDRESS_SANITIZER
// Only in a sanitizer build (address and undefined behaviour sanitizers go
// together), for the runtime: it checks that memory can be read by writing
// it into a pipe of its own (a vptr check does), and before anything that
// does not return (_exit, a throw) it looks at the thread's signal stack.
const int kSanitizerCalls[] = {
    SCMP_SYS(pipe2),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(gettid),
};
#endif

// fcntl commands a decode uses (descriptor and status flags). None can
// hand a signal to another process: F_SETOWN and F_SETSIG are not here.
// O_TMPFILE without the O_DIRECTORY it carries: a read-only open of a
// folder must pass, the making of an unnamed file must not.
constexpr scmp_datum_t kTmpFileBit = scmp_datum_t(__O_TMPFILE & ~O_DIRECTORY);

const int kAllowedFcntlCommands[] = {F_GETFD, F_SETFD, F_GETFL, F_SETFL};

// A test of system call argument `index`, as the library's SCMP_A0..SCMP_A5
// macros make it (those are C compound literals): with a masked comparison,
// `a` is the mask and `b` the value.
scmp_arg_cmp argument(unsigned int index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    scmp_arg_cmp cmp{};
    cmp.arg = index;
    cmp.op = op;
    cmp.datum_a = a;
    cmp.datum_b = b;
    return cmp;
}

bool installSeccompFilter(DecoderFileAccess access, int requestSocket)
{
    // ENOSYS, not EPERM: libraries take a missing call for an older kernel
    // and fall back (clone3 to clone, openat2 to openat).
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(ENOSYS));
    if (!ctx)
        return false;
    bool ok = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    auto allow = [&](int syscall) { ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, syscall, 0) == 0; };
    auto allowIf = [&](int syscall, scmp_arg_cmp cmp) {
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, syscall, 1, cmp) == 0;
    };
    for (int syscall : kAllowedCalls)
        allow(syscall);
#ifdef BRENNIX_ADDRESS_SANITIZER
    for (int syscall : kSanitizerCalls)
        allow(syscall);
#endif
    for (int command : kAllowedFcntlCommands)
        allowIf(SCMP_SYS(fcntl), argument(1, SCMP_CMP_EQ, scmp_datum_t(command)));

    // Files open for reading only, and only for a metafile's fonts; nothing
    // is created or truncated. Landlock decides where.
    if (access == DecoderFileAccess::FontsAndPlugins)
        allowIf(SCMP_SYS(openat), argument(2, SCMP_CMP_MASKED_EQ,
                                           scmp_datum_t(O_ACCMODE | O_CREAT | O_TRUNC | kTmpFileBit), 0));

    // A spare child's request, from its own socket only.
    if (requestSocket >= 0)
        allowIf(SCMP_SYS(recvmsg), argument(0, SCMP_CMP_EQ, scmp_datum_t(requestSocket)));

    // No clone of any kind: no thread and no process is started once the
    // filter is on (the worker threads a decode uses are made before it),
    // so neither namespaces nor a flood of tasks can come from here. clone3
    // is not on the list either.

    // Signals and limits: the decoder's own only (abort() raises SIGABRT
    // through tgkill; the C library sets limits through prlimit64, pid 0).
    // No priority is set at all: setpriority is not on the list.
    const scmp_datum_t self = scmp_datum_t(::getpid());
    allowIf(SCMP_SYS(kill), argument(0, SCMP_CMP_EQ, self));
    allowIf(SCMP_SYS(tgkill), argument(0, SCMP_CMP_EQ, self));
    allowIf(SCMP_SYS(prlimit64), argument(0, SCMP_CMP_EQ, 0));
    allowIf(SCMP_SYS(prlimit64), argument(0, SCMP_CMP_EQ, self));

    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

// The C library's character set converters, beside the library itself:
// metafile text is converted from the file's code page.
QString characterSetModules()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&::iconv_open), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath() + QStringLiteral("/gconv");
}

} // namespace

bool hasOtherThreads()
{
    return confinement::hasOtherThreads();
}

bool leaveTerminal()
{
    return confinement::leaveTerminal();
}

QStringList decoderReadableFolders(DecoderFileAccess access)
{
    if (access == DecoderFileAccess::None)
        return {};
    const QStringList candidates{
        QStringLiteral("/usr/share/fonts"),
        QStringLiteral("/usr/local/share/fonts"),
        QStringLiteral("/var/cache/fontconfig"),
        QStringLiteral("/etc/fonts"),
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"),
        characterSetModules(),
    };
    QStringList folders;
    for (const QString &candidate : candidates) {
        // Landlock follows a folder's links to where it really is.
        const QString real = QFileInfo(candidate).canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isDir())
            continue;
        bool forbidden = false;
        for (const char *root : {"/home", "/proc", "/dev", "/root", "/run", "/tmp"}) {
            const QString r = QString::fromLatin1(root);
            forbidden = forbidden || real == r || real.startsWith(r + QLatin1Char('/'));
        }
        if (!forbidden && !folders.contains(real))
            folders.append(real);
    }
    return folders;
}

bool restrictToReadingFiles()
{
    return hasOtherThreads() ? false : restrictWithLandlock({QStringLiteral("/")});
}

void dropBoundingSet()
{
    confinement::dropBoundingSet();
}

bool dropCapabilities()
{
    return confinement::dropCapabilities();
}

bool startWorkerThreads(int count)
{
    if (count <= 0)
        return true;
    // Each worker holds its task until all have started, so `count`
    // distinct threads exist; they never expire, and the pool never asks
    // for more.
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    // Static: a worker may still be inside acquire() when this returns.
    static QSemaphore started;
    static QSemaphore go;
    for (int i = 0; i < count; ++i)
        pool->start([] {
            started.release();
            go.acquire();
        });
    const bool all = started.tryAcquire(count, 5000);
    go.release(count);
    return all;
}

bool confinePictureDecoder(DecoderFileAccess access)
{
    return confinePictureDecoder(DecoderConfinement{access, QByteArray(), 0, -1});
}

bool confinePictureDecoder(const DecoderConfinement &confinement)
{
    // Listed before anything is confined: the listing looks at the file
    // system (the private root holds these folders at the same paths).
    const QStringList folders = decoderReadableFolders(confinement.access);
    if (hasOtherThreads())
        return false;
    if (!confinement.root.isEmpty() && (::chroot(confinement.root.constData()) != 0 || ::chdir("/") != 0))
        return false;
    if (!dropCapabilities())
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    bool ok = true;
#ifndef BRENNIX_ADDRESS_SANITIZER
    ok = ok && setLimit(RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes);
#endif
    ok = ok && setLimit(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + 1);
    ok = ok && setLimit(RLIMIT_CORE, 0, 0);
    ok = ok && setLimit(RLIMIT_FSIZE, 0, 0);
    ok = ok && setLimit(RLIMIT_NOFILE, kDescriptors, kDescriptors);
    return ok && restrictWithLandlock(folders) && startWorkerThreads(confinement.workerThreads) &&
           installSeccompFilter(confinement.access, confinement.requestSocket);
}

} // namespace brennix
