#include "picture/decodeserver.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "picture/decodeprotocol.h"
#include "picture/picturefile.h"
#include "picture/picturememory.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define BRENNIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENNIX_ADDRESS_SANITIZER 1
#endif
#endif

namespace brennix {
namespace {

// Exit codes when no answer could be sent; the program only tells "answered"
// from "did not".
enum ExitCode { kAnswered = 0, kBadRequest = 2, kNotConfined = 3, kNoMemory = 4, kWriteFailed = 5 };

// Not set under AddressSanitizer, whose shadow memory alone reserves far more.
[[maybe_unused]] constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kCpuSeconds = 5;
constexpr rlim_t kDescriptors = 64;

void closeInheritedDescriptors()
{
    // Standard error goes too: the decoder has nothing to tell anyone. The
    // picture memory stays.
    static_assert(PictureMemory::kDecoderDescriptor == 3, "the memory follows standard error");
    ::close(2);
    if (::close_range(4, ~0U, 0) == 0)
        return;
    const long max = qMin(::sysconf(_SC_OPEN_MAX), 65536L);
    for (long fd = 4; fd < max; ++fd)
        ::close(int(fd));
}

bool readExactly(int fd, char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size_t(qMin<qint64>(size, 1 << 20)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

// Metafiles are drawn with QPainter, whose text needs a font database, so
// the decoder becomes a windowless GUI application on Qt's offscreen
// platform. Fontconfig reads its configuration and cache here, before the
// confinement; the font files themselves are opened (read only) when a
// glyph is drawn.
void prepareTextDrawing()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    static int argc = 1;
    static char name[] = "brennix-picture-decoder";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives until the process ends
    QFontDatabase::families();
}

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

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

bool installSeccompFilter(bool allowReadOnlyOpens)
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
    bool ok = true;
    auto deny = [&](int syscall, int error) {
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), syscall, 0) == 0;
    };
    auto denyIf = [&](int syscall, int error, scmp_arg_cmp cmp) {
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), syscall, 1, cmp) == 0;
    };

    // No network, and no local sockets either.
    deny(SCMP_SYS(socket), EACCES);
    deny(SCMP_SYS(socketpair), EACCES);

    // Files: read-only opens at most; nothing that changes the file system.
    deny(SCMP_SYS(creat), EACCES);
    deny(SCMP_SYS(openat2), ENOSYS); // its flags cannot be inspected; libc falls back
    deny(SCMP_SYS(open_by_handle_at), EACCES);
    deny(SCMP_SYS(name_to_handle_at), EACCES);
    if (allowReadOnlyOpens) {
        for (int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, int(__O_TMPFILE)}) {
            denyIf(SCMP_SYS(open), EACCES,
                   argument(1, SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag)));
            denyIf(SCMP_SYS(openat), EACCES,
                   argument(2, SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag)));
        }
    } else {
        deny(SCMP_SYS(open), EACCES);
        deny(SCMP_SYS(openat), EACCES);
    }
    for (int syscall :
         {SCMP_SYS(unlink),       SCMP_SYS(unlinkat),     SCMP_SYS(rename),      SCMP_SYS(renameat),
          SCMP_SYS(renameat2),    SCMP_SYS(mkdir),        SCMP_SYS(mkdirat),     SCMP_SYS(rmdir),
          SCMP_SYS(link),         SCMP_SYS(linkat),       SCMP_SYS(symlink),     SCMP_SYS(symlinkat),
          SCMP_SYS(mknod),        SCMP_SYS(mknodat),      SCMP_SYS(chmod),       SCMP_SYS(fchmod),
          SCMP_SYS(fchmodat),     SCMP_SYS(chown),        SCMP_SYS(fchown),      SCMP_SYS(lchown),
          SCMP_SYS(fchownat),     SCMP_SYS(truncate),     SCMP_SYS(ftruncate),   SCMP_SYS(fallocate),
          SCMP_SYS(utime),        SCMP_SYS(utimes),       SCMP_SYS(futimesat),   SCMP_SYS(utimensat),
          SCMP_SYS(setxattr),     SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr),   SCMP_SYS(removexattr),
          SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), SCMP_SYS(mount),       SCMP_SYS(umount2),
          SCMP_SYS(chroot),       SCMP_SYS(pivot_root),   SCMP_SYS(memfd_create)})
        deny(syscall, EACCES);

    // No other program, no child process (threads are fine), no tracing.
    deny(SCMP_SYS(execve), EPERM);
    deny(SCMP_SYS(execveat), EPERM);
    deny(SCMP_SYS(fork), EPERM);
    deny(SCMP_SYS(vfork), EPERM);
    denyIf(SCMP_SYS(clone), EPERM, argument(0, SCMP_CMP_MASKED_EQ, scmp_datum_t(CLONE_THREAD), 0));
    deny(SCMP_SYS(clone3), ENOSYS); // its flags cannot be inspected; libc falls back to clone
    for (int syscall : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                        SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(bpf), SCMP_SYS(perf_event_open),
                        SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(userfaultfd),
                        SCMP_SYS(tkill), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal)})
        deny(syscall, EPERM);
    for (int syscall : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        deny(syscall, ENOSYS);

    // Signals only to itself (abort() raises SIGABRT through tgkill).
    const scmp_datum_t self = scmp_datum_t(::getpid());
    denyIf(SCMP_SYS(kill), EPERM, argument(0, SCMP_CMP_NE, self));
    denyIf(SCMP_SYS(tgkill), EPERM, argument(0, SCMP_CMP_NE, self));

    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

} // namespace

namespace {
bool servesAsDecoder = false;
} // namespace

void servePictureDecoderIfAsked(int argc, char **argv)
{
    servesAsDecoder = true;
    if (argc == 2 && std::strcmp(argv[1], kPictureDecoderArgument) == 0)
        runPictureDecoder();
}

bool programServesAsPictureDecoder()
{
    return servesAsDecoder;
}

bool confinePictureDecoder(bool allowReadOnlyOpens)
{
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
    return ok && installSeccompFilter(allowReadOnlyOpens);
}

void runPictureDecoder()
{
    closeInheritedDescriptors();

    // Only metafiles need more than the readers (a GUI application for
    // their text), and only once their request has come.
    char header[decodeprotocol::kRequestHeaderBytes];
    PictureKind kind = PictureKind::Unknown;
    quint32 byteCount = 0;
    bool inMemory = false;
    if (!readExactly(0, header, sizeof header) ||
        !decodeprotocol::parseRequestHeader(header, &kind, &byteCount, &inMemory))
        ::_exit(kBadRequest);
    QByteArray data;
    if (inMemory) {
        bool mapped = false;
        data = PictureMemory::mapFileBytes(PictureMemory::kDecoderDescriptor, byteCount, &mapped);
        if (!mapped)
            ::_exit(kBadRequest);
    } else {
        data = QByteArray(qsizetype(byteCount), Qt::Uninitialized);
        if (!readExactly(0, data.data(), byteCount))
            ::_exit(kBadRequest);
    }
    ::close(0);

    if (kind == PictureKind::Metafile)
        prepareTextDrawing();
    if (!confinePictureDecoder(kind == PictureKind::Metafile))
        ::_exit(kNotConfined);

    const auto write = [](const char *bytes, qint64 size) { return writeAllBytes(1, bytes, size); };
    bool written = false;
    try {
        QImage picture = decodePicture(kind, data);
        // The picture goes where the file's bytes were.
        if (inMemory)
            PictureMemory::unmapFileBytes(data);
        data = QByteArray();
        written = decodeprotocol::writePictureAnswer(picture, PictureMemory::kDecoderDescriptor, write);
        if (!written) {
            const QByteArray answer = decodeprotocol::failureAnswer(pictureFailureMessage(kind));
            written = write(answer.constData(), answer.size());
        }
    } catch (const Exception &e) {
        const QByteArray answer = decodeprotocol::failureAnswer(e.message());
        written = write(answer.constData(), answer.size());
    } catch (const std::bad_alloc &) {
        ::_exit(kNoMemory);
    }
    // No clean-up on the way out: the answer is complete and the process
    // owns nothing anyone else will see.
    ::_exit(written ? kAnswered : kWriteFailed);
}

} // namespace brennix
