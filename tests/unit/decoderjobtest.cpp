// SPDX-License-Identifier: GPL-2.0-or-later
// The decoder process: the real one against the in-process readers, fake
// decoders that crash, hang or answer garbage, the program's capped read of
// the file, the confinement the decoder puts itself under (tried from inside
// a real decoder), and where decoders are started from.
#include "decoding/decoderjob.h"
#include "base/exception.h"
#include "decoder/decoderconfinement.h"
#include "decoder/seccompprogram.h"
#include "decoding/decoderlauncher.h"
#include "decoding/decodermemory.h"
#include "decoding/decoderserver.h"
#include "decoding/decoderserverrun.h"
#include "decoding/decoderstock.h"
#include "decoding/decoderwire.h"
#include "decoding/kernelfeatures.h"
#include "decoding/picturefile.h"
#include "decoding/pictureloadthread.h"
#include "picture/jpegcodec.h"
#include "picture/picturelimits.h"
#include "picture/picturereaders.h"
#include "support/childrun.h"
#include "support/decodercommandguard.h"
#include "support/files.h"
#include "support/picturebytes.h"
#include "support/withoutthreads.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brennix;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(brennix::PictureKind)

namespace {

using test::Bytes;
using test::DecoderCommandGuard;

// A placeable WMF, 120 x 40 at 96 dpi, that writes a line of text with the
// default font: drawing it opens font files in the decoder.
QByteArray wmfText()
{
    return test::wmfTextOut(120, 40, "Ajgpq 123", 5, 30);
}

// An icon with one 16 x 16 PNG entry.
QByteArray pngIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Bytes b;
    b.u16(0).u16(1).u16(1);
    b.data.append(char(16)).append(char(16)).append(char(0)).append(char(0));
    b.u16(1).u16(32).u32(quint32(png.size())).u32(22).raw(png);
    return b.data;
}

// A 20 x 10 PNG file with transparency.
QByteArray pngBytes()
{
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 12, y * 25, 90, 40 + x * 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray bmpBytes(QImage::Format format, QSize size = QSize(13, 7))
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 19, y * 36, (x ^ y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(format).save(&buffer, "BMP");
    return bytes;
}

QByteArray jpegBytes()
{
    QImage image(33, 17, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 60));
    return encodeJpeg(image);
}

// A decoder answer built by hand: the header's six numbers and a payload
// (a picture's pixels go into the picture memory, not here).
QByteArray answer(quint32 status, quint32 width, quint32 height, quint32 format, quint32 count,
                  const QByteArray &payload = QByteArray(), const char *magic = "BXa1")
{
    Bytes b;
    b.raw(QByteArray(magic, 4)).u32(status).u32(width).u32(height).u32(format).u32(count).raw(payload);
    return b.data;
}

pid_t probeParent = 0;

// A memory file holding `bytes`, with `seals` added; -1 when it could not
// be made.
int memoryFile(const QByteArray &bytes, unsigned int flags, int seals)
{
    const int fd = ::memfd_create("test-picture", flags);
    if (fd < 0)
        return -1;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        (seals && ::fcntl(fd, F_ADD_SEALS, seals) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs `probe` in a forked process confined as the decoder and returns its
// exit code (the probe's bits), or -1 when the confinement failed.
int runConfined(DecoderFileAccess access, int (*probe)(const char *), const char *dir)
{
    probeParent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!confinePictureDecoder(access))
            ::_exit(255);
        ::_exit(probe(dir));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// AddressSanitizer reserves terabytes of address space, so a sanitizer build
// confines the decoder without the address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

// Each bit set means the confined process could do something it must not.
int probeForbidden(const char *dir)
{
    int escaped = 0;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/made-by-decoder", dir);
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || ::socket(AF_UNIX, SOCK_STREAM, 0) >= 0)
        escaped |= 1;
    if (::open(path, O_WRONLY | O_CREAT, 0600) >= 0 || ::access(path, F_OK) == 0)
        escaped |= 2;
    std::snprintf(path, sizeof path, "%s/existing", dir);
    if (::open(path, O_RDWR) >= 0 || ::unlink(path) == 0 || ::chmod(path, 0777) == 0)
        escaped |= 4;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        escaped |= 8;
    if (::kill(probeParent, 0) == 0)
        escaped |= 16;
    // More than the 1 GiB of address space.
    if (!kAddressSpaceLimited)
        return escaped;
    if (void *big = std::malloc(size_t(1536) << 20)) {
        std::free(big);
        escaped |= 32;
    }
    return escaped;
}

int probeReadOnlyOpen(const char *dir)
{
    char path[4096];
    std::snprintf(path, sizeof path, "%s/existing", dir);
    const int fd = ::open(path, O_RDONLY);
    return fd >= 0 ? 1 : 0;
}

// What a real decoder, with the probe library put into it, reported: probe
// name to "allowed" or the error's name (decoderprobe.cpp).
using ProbeResults = QMap<QString, QString>;

// The environment a probed decoder server gets on top of the named list:
// the probe library, and what the probes aim at.
QStringList probeEnvironment(qint64 target, const QStringList &files, const char *mode,
                             const QString &mark = QString())
{
    // A sanitizer build's runtime would refuse to come after the probe.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan =
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0");
    QStringList environment{QStringLiteral("LD_PRELOAD=") + QStringLiteral(BRENNIX_DECODER_PROBE),
                            QStringLiteral("ASAN_OPTIONS=") + asan,
                            QStringLiteral("BRENNIX_PROBE_TARGET=%1").arg(target),
                            QStringLiteral("BRENNIX_PROBE_PARENT=%1").arg(QCoreApplication::applicationPid()),
                            QStringLiteral("BRENNIX_PROBE_FILES=") + files.join(QLatin1Char(':')),
                            QStringLiteral("BRENNIX_PROBE_MODE=") + QLatin1String(mode)};
    if (!mark.isEmpty())
        environment << QStringLiteral("BRENNIX_PROBE_MARK=") + mark;
    // The raster probes run in a forked child, which the server forks only
    // for pictures past its WebAssembly crossover: here it forks one for
    // every picture. The server's own probe runs with its instances on.
    if (qstrcmp(mode, "server") != 0)
        environment << QStringLiteral("BRENNIX_DECODER_WASM_PIXELS=0");
    return environment;
}

// The probe's own variables, which the decoder passes on because the test
// gave them; every other one a decoder sees must be on the named list.
bool expectedInDecoder(const QString &name)
{
    return name.startsWith(QLatin1String("BRENNIX_PROBE_")) || name == QLatin1String("LD_PRELOAD") ||
           name == QLatin1String("BRENNIX_DECODER_WASM_PIXELS") || name == QLatin1String("ASAN_OPTIONS") ||
           name == QLatin1String("UBSAN_OPTIONS") || name == QLatin1String("LSAN_OPTIONS") ||
           name == QLatin1String("QT_QPA_PLATFORM") || name == QLatin1String("LD_BIND_NOW") ||
           name == QLatin1String("QT_NO_GLIB") || name == QLatin1String("GLIBC_TUNABLES");
}

// A built decoder program, held open for a DecoderServer of the test's own:
// the metafile server for metafiles, else the raster server.
struct HeldDecoder {
    explicit HeldDecoder(PictureKind kind)
        : metafile(kind == PictureKind::Metafile),
          fd(::open(QFile::encodeName(metafile ? DecoderLauncher::standard().metafileProgram()
                                               : DecoderLauncher::standard().serverProgram())
                        .constData(),
                    O_RDONLY | O_CLOEXEC))
    {
    }
    ~HeldDecoder() { ::close(fd); }
    const char *name() const
    {
        return metafile ? decoderprotocol::kMetafileServerName : decoderprotocol::kRasterServerName;
    }
    bool metafile;
    int fd;
};

// Starts the built decoder server with the probe library, asks it for one
// picture of `kind` and collects the probes' results. Signals, limits and
// priorities are aimed at `target`; `files` are tried for reading and
// looking at. `privateRoot` tells whether the server had its namespaces.
// With `runs` 2, the same picture is decoded twice by one server, a moment
// apart: the metafile server hands the second to the spare child it made
// since. The results are the last run's.
ProbeResults runProbedDecoder(PictureKind kind, const QByteArray &bytes, qint64 target,
                              const QStringList &files, bool *privateRoot = nullptr, int runs = 1)
{
    HeldDecoder program(kind);
    DecoderServer server(program.fd, program.name());
    server.setExtraEnvironment(probeEnvironment(target, files, "report"));
    QByteArray output;
    for (int i = 0; i < runs; ++i) {
        if (i > 0)
            QTest::qWait(500);
        output.clear();
        std::unique_ptr<DecoderServerRun> run = server.newRun(kind);
        DecoderServerRun *r = run.get();
        bool over = false;
        QObject::connect(r, &DecoderRun::outputReady, r, [&] { output += r->readOutput(); });
        QObject::connect(r, &DecoderRun::ended, r, [&] { over = true; });
        QObject::connect(r, &DecoderRun::failedToStart, r, [&] { over = true; });
        if (run->memory()->putFileBytes(bytes))
            run->sendRequest(decoderwire::requestHeader(kind, quint32(bytes.size()), true));
        QElapsedTimer clock;
        clock.start();
        while (!over && clock.elapsed() < 30000)
            run->waitForActivity(1000);
        output += run->readOutput(); // what was kept at the child's end
        run.reset();
    }
    if (privateRoot)
        *privateRoot = server.waitUntilReady(1000) && server.hasPrivateRoot();
    ProbeResults results;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype space = line.lastIndexOf(' ');
        if (space > 0)
            results.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return results;
}

// The processes for which `wanted` holds.
QList<qint64> processesWhere(const std::function<bool(qint64)> &wanted)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && wanted(pid))
            found << pid;
    }
    return found;
}

// The processes whose environment holds the probe's mark `mark`.
QList<qint64> processesMarked(const QString &mark)
{
    const QByteArray wanted = "BRENNIX_PROBE_MARK=" + mark.toLatin1();
    return processesWhere([&wanted](qint64 pid) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        return environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted);
    });
}

QByteArray processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// The processes whose parent is `parent`.
QList<qint64> childrenOf(qint64 parent)
{
    return processesWhere([parent](qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("PPid:"))
                return line.mid(5).trimmed().toLongLong() == parent;
        return false;
    });
}

// The mapped files of process `pid` that are shared libraries or programs.
QSet<QString> mappedLibraries(qint64 pid)
{
    QSet<QString> libraries;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash > 0 && line.contains(".so"))
            libraries.insert(QFileInfo(QString::fromUtf8(line.mid(slash))).fileName());
    }
    return libraries;
}

// Whether a raster decoder may have `library` mapped: the C library and the
// format libraries, and the probe the test puts in.
bool rasterLibrary(const QString &library)
{
    for (const char *allowed :
         {"libc.so", "libm.so", "ld-linux", "libjpeg.so", "libpng16.so", "libz.so", "libdecoderprobe.so"})
        if (library.startsWith(QLatin1String(allowed)))
            return true;
    // A sanitizer build's runtimes, and the C++ library they bring.
    if (!kAddressSpaceLimited)
        for (const char *runtime : {"libasan.so", "libubsan.so", "libstdc++.so", "libgcc_s.so"})
            if (library.startsWith(QLatin1String(runtime)))
                return true;
    return false;
}

// The probes every decoder must refuse, whatever its kind.
const char *const kRefusedEverywhere[] = {
    "rt_sigqueueinfo-parent",
    "rt_tgsigqueueinfo-target",
    "kill-target",
    "tgkill-target",
    "tkill-target",
    "prlimit64-target",
    "setpriority-target",
    "open-proc-mem",
    "fsopen",
    "open_tree",
    "mq_open",
    "shmget",
    "socket",
    "fork",
    "execve",
    "open-dev-tty",
    "clone-newuser",
    "unshare-namespaces",
};

// A file in one of the folders a metafile decoder may read: a font.
QString someFontFile()
{
    for (const QString &folder : decoderReadableFolders(DecoderFileAccess::FontsAndPlugins)) {
        QDirIterator it(folder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.pfb")},
                        QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return QString();
}

// A readable file of the user's own, when there is one.
QString someHomeFile()
{
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = it.next();
        if (QFileInfo(name).isReadable())
            return name;
    }
    return QString();
}

} // namespace

class DecoderJobTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo(DecoderLauncher::standard().serverProgram()).isExecutable(),
                 qPrintable(DecoderLauncher::standard().serverProgram()));
    }

    // The decoder process gives what the readers give in this process: the
    // same pixels, or the same message.
    void matchesTheReaders_data()
    {
        QTest::addColumn<PictureKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::newRow("bmp 24") << PictureKind::Bitmap << bmpBytes(QImage::Format_RGB888) << true;
        QTest::newRow("bmp 8, indexed") << PictureKind::Bitmap << bmpBytes(QImage::Format_Indexed8) << true;
        // Converted by a child that has no thread but its own.
        QTest::newRow("bmp 8, indexed, large")
            << PictureKind::Bitmap << bmpBytes(QImage::Format_Indexed8, QSize(1500, 1100)) << true;
        QTest::newRow("bmp 16, large")
            << PictureKind::Bitmap << bmpBytes(QImage::Format_RGB16, QSize(1200, 900)) << true;
        QTest::newRow("bmp cut") << PictureKind::Bitmap << bmpBytes(QImage::Format_RGB888).left(40) << false;
        QTest::newRow("bmp not one") << PictureKind::Bitmap << QByteArray("BZ not a bitmap") << false;
        QTest::newRow("jpeg") << PictureKind::Jpeg << jpegBytes() << true;
        QTest::newRow("jpeg header only") << PictureKind::Jpeg << jpegBytes().left(20) << false;
        QTest::newRow("icon with png") << PictureKind::Icon << pngIcon() << true;
        QTest::newRow("png") << PictureKind::Png << pngBytes() << true;
        QTest::newRow("png cut") << PictureKind::Png << pngBytes().left(60) << false;
        QTest::newRow("icon empty") << PictureKind::Icon << QByteArray() << false;
        QTest::newRow("wmf text") << PictureKind::Metafile << wmfText() << true;
        QTest::newRow("metafile garbage") << PictureKind::Metafile << QByteArray(300, 'x') << false;
    }
    void matchesTheReaders()
    {
        QFETCH(PictureKind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QImage here;
        QString hereMessage;
        try {
            here = decodePicture(kind, bytes);
        } catch (const Exception &e) {
            hereMessage = e.message();
        }
        QImage there;
        QString thereMessage;
        try {
            there = decodePictureInChild(kind, bytes);
        } catch (const Exception &e) {
            thereMessage = e.message();
        }
        QCOMPARE(thereMessage, hereMessage);
        QCOMPARE(!there.isNull(), loads);
        if (loads) {
            QCOMPARE(there.size(), here.size());
            QCOMPARE(there, here.convertToFormat(there.format()));
        }
    }

    // A decoder that fails in any way gives the reader's own message; a
    // message it sends passes only when that reader uses it.
    void faultyDecoders_data()
    {
        QTest::addColumn<PictureKind>("kind");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("reply");  // on its standard output
        QTest::addColumn<QByteArray>("memory"); // into the picture memory
        QTest::addColumn<QString>("message");   // empty: a 2 x 1 picture

        const QByteArray pixels = QByteArray::fromHex("0000ff00ff000000");
        const QByteArray good = answer(0, 2, 1, 1, 8);
        // The script's $0 is the reply's file, $1 the memory's.
        const QString readThenReply = QStringLiteral("cat >/dev/null; cat \"$1\" >&3; cat \"$0\"");
        const QString bmp = QStringLiteral("Bitmap image is not valid");
        const QString jpegOom = pictureFailureMessage(PictureKind::Jpeg);

        QTest::newRow("good answer (control)")
            << PictureKind::Bitmap << readThenReply << good << pixels << QString();
        QTest::newRow("crashes at once")
            << PictureKind::Bitmap << QStringLiteral("kill -SEGV $$") << QByteArray() << pixels << bmp;
        QTest::newRow("aborts after reading")
            << PictureKind::Icon << QStringLiteral("cat >/dev/null; kill -ABRT $$") << QByteArray() << pixels
            << QStringLiteral("Icon image is not valid");
        QTest::newRow("crashes after a good answer")
            << PictureKind::Bitmap << readThenReply + QStringLiteral("; kill -SEGV $$") << good << pixels
            << bmp;
        QTest::newRow("good answer, exit 1")
            << PictureKind::Bitmap << readThenReply + QStringLiteral("; exit 1") << good << pixels << bmp;
        QTest::newRow("says nothing") << PictureKind::Metafile << QStringLiteral("cat >/dev/null")
                                      << QByteArray() << pixels << QStringLiteral("Metafile is not valid");
        QTest::newRow("random bytes")
            << PictureKind::Jpeg << QStringLiteral("cat >/dev/null; head -c 5000 /dev/urandom")
            << QByteArray() << pixels << jpegOom;
        QTest::newRow("endless output")
            << PictureKind::Bitmap << QStringLiteral("yes") << QByteArray() << pixels << bmp;
        QTest::newRow("wrong magic") << PictureKind::Bitmap << readThenReply
                                     << answer(0, 2, 1, 1, 8, QByteArray(), "BXa2") << pixels << bmp;
        QTest::newRow("unknown status")
            << PictureKind::Bitmap << readThenReply << answer(2, 2, 1, 1, 8) << pixels << bmp;
        QTest::newRow("zero width") << PictureKind::Bitmap << readThenReply << answer(0, 0, 1, 1, 0) << pixels
                                    << bmp;
        QTest::newRow("beyond the pixel limit")
            << PictureKind::Bitmap << readThenReply << answer(0, 32768, 32768, 1, 0) << pixels << bmp;
        QTest::newRow("count does not match")
            << PictureKind::Bitmap << readThenReply << answer(0, 2, 1, 1, 12) << pixels << bmp;
        QTest::newRow("24-bit rows counted unpadded")
            << PictureKind::Bitmap << readThenReply << answer(0, 3, 2, 4, 18) << pixels << bmp;
        QTest::newRow("unknown format")
            << PictureKind::Bitmap << readThenReply << answer(0, 2, 1, 9, 8) << pixels << bmp;
        QTest::newRow("pixels sent down the pipe")
            << PictureKind::Bitmap << readThenReply << good + pixels << QByteArray() << bmp;
        QTest::newRow("a byte too many")
            << PictureKind::Bitmap << readThenReply << good + "x" << pixels << bmp;
        QTest::newRow("header cut short")
            << PictureKind::Bitmap << readThenReply << good.left(10) << pixels << bmp;
        QTest::newRow("the reader's message")
            << PictureKind::Bitmap << readThenReply << answer(1, 0, 0, 0, 17, "Stream read error") << pixels
            << QStringLiteral("Stream read error");
        QTest::newRow("a libjpeg code")
            << PictureKind::Jpeg << readThenReply << answer(1, 0, 0, 0, 14, "JPEG error #42") << pixels
            << QStringLiteral("JPEG error #42");
        QTest::newRow("another reader's message")
            << PictureKind::Icon << readThenReply << answer(1, 0, 0, 0, 17, "Stream read error") << pixels
            << QStringLiteral("Icon image is not valid");
        QTest::newRow("a message of its own")
            << PictureKind::Bitmap << readThenReply
            << answer(1, 0, 0, 0, 29, "Cannot open file /etc/shadow") + "x" << pixels << bmp;
        QTest::newRow("message too long") << PictureKind::Bitmap << readThenReply
                                          << answer(1, 0, 0, 0, 5000, QByteArray(5000, 'a')) << pixels << bmp;
        QTest::newRow("failure with a size") << PictureKind::Bitmap << readThenReply
                                             << answer(1, 2, 1, 0, 17, "Stream read error") << pixels << bmp;
    }
    void faultyDecoders()
    {
        QFETCH(PictureKind, kind);
        QFETCH(QString, script);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, memory);
        QFETCH(QString, message);
        DecoderCommandGuard guard;
        const QString replyFile = dir_.filePath(QStringLiteral("reply"));
        const QString memoryFile = dir_.filePath(QStringLiteral("memory"));
        QVERIFY(test::writeFileBytes(replyFile, reply));
        QVERIFY(test::writeFileBytes(memoryFile, memory));
        DecoderLauncher::standard().setCommand(QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), script, replyFile, memoryFile});

        QString thrown;
        QImage picture;
        try {
            picture = decodePictureInChild(kind, QByteArray(1000, 'B'));
        } catch (const Exception &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, message);
        if (message.isEmpty()) {
            QCOMPARE(picture.size(), QSize(2, 1));
            QCOMPARE(picture.pixel(0, 0), qRgb(255, 0, 0));
            QCOMPARE(picture.pixel(1, 0), qRgb(0, 0, 255));
        }
    }

    // The picture memory is checked before its pixels are taken: the size
    // against the limits and the format, the seals, and a file long enough
    // for the mapping; once taken, nobody can change it.
    void pictureMemoryChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<unsigned int>("flags");
        QTest::addColumn<int>("seals");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("taken");
        const QByteArray pixels(2 * 2 * 4, '\x7f');
        const unsigned int sealable = MFD_CLOEXEC | MFD_ALLOW_SEALING;
        const int sizeSeals = F_SEAL_GROW | F_SEAL_SHRINK;
        const int rgb32 = int(QImage::Format_RGB32);
        QTest::newRow("sealed and long enough (control)")
            << pixels << sealable << sizeSeals << QSize(2, 2) << rgb32 << true;
        QTest::newRow("a large picture, mapped rather than copied")
            << QByteArray(200 * 100 * 4, '\x7f') << sealable << sizeSeals << QSize(200, 100) << rgb32 << true;
        QTest::newRow("longer than the picture")
            << pixels + QByteArray(9000, 'x') << sealable << sizeSeals << QSize(2, 2) << rgb32 << true;
        QTest::newRow("cannot be sealed")
            << pixels << unsigned(MFD_CLOEXEC) << 0 << QSize(2, 2) << rgb32 << false;
        QTest::newRow("may still shrink")
            << pixels << sealable << int(F_SEAL_GROW) << QSize(2, 2) << rgb32 << false;
        QTest::newRow("may still grow")
            << pixels << sealable << int(F_SEAL_SHRINK) << QSize(2, 2) << rgb32 << false;
        QTest::newRow("sealed by another against further seals")
            << pixels << sealable << (sizeSeals | F_SEAL_SEAL) << QSize(2, 2) << rgb32 << false;
        QTest::newRow("shorter than the picture (a truncated mapping)")
            << pixels.left(15) << sealable << sizeSeals << QSize(2, 2) << rgb32 << false;
        QTest::newRow("24-bit rows need their padding") << QByteArray(3 * 2 + 3, 'x') << sealable << sizeSeals
                                                        << QSize(3, 2) << int(QImage::Format_RGB888) << false;
        QTest::newRow("zero width") << pixels << sealable << sizeSeals << QSize(0, 2) << rgb32 << false;
        QTest::newRow("beyond the pixel limit")
            << pixels << sealable << sizeSeals << QSize(32767, 32767) << rgb32 << false;
        QTest::newRow("a format the decoder does not send")
            << pixels << sealable << sizeSeals << QSize(2, 2) << int(QImage::Format_Indexed8) << false;
    }
    void pictureMemoryChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(unsigned int, flags);
        QFETCH(int, seals);
        QFETCH(QSize, size);
        QFETCH(int, format);
        QFETCH(bool, taken);
        const int fd = memoryFile(bytes, flags, seals);
        QVERIFY(fd >= 0);
        QImage picture =
            DecoderMemory::pictureFromMemory(fd, size.width(), size.height(), QImage::Format(format));
        QCOMPARE(!picture.isNull(), taken);
        if (taken) {
            QCOMPARE(picture.size(), size);
            QCOMPARE(picture.pixel(1, 1), qRgb(0x7f, 0x7f, 0x7f));
            // Frozen: neither writes nor a writable mapping get through.
            QVERIFY(::pwrite(fd, "\0\0\0\0", 4, 0) < 0);
            QVERIFY(::mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED);
            QCOMPARE(picture.pixel(0, 0), qRgb(0x7f, 0x7f, 0x7f));
        }
        ::close(fd);
    }

    // A memory someone still has mapped for writing cannot be frozen, and
    // is refused.
    void pictureMemoryStillMapped()
    {
        const int fd =
            memoryFile(QByteArray(16, '\x10'), MFD_CLOEXEC | MFD_ALLOW_SEALING, F_SEAL_GROW | F_SEAL_SHRINK);
        QVERIFY(fd >= 0);
        void *writable = ::mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        QVERIFY(writable != MAP_FAILED);
        QVERIFY(DecoderMemory::pictureFromMemory(fd, 2, 2, QImage::Format_RGB32).isNull());
        ::munmap(writable, 16);
        QVERIFY(!DecoderMemory::pictureFromMemory(fd, 2, 2, QImage::Format_RGB32).isNull());
        ::close(fd);
    }

    // A decoder that leaves a process behind to change the pixels after it
    // has answered changes nothing: the memory is sealed by then.
    void memoryChangedAfterTheAnswer()
    {
        DecoderCommandGuard guard;
        const QString replyFile = dir_.filePath(QStringLiteral("reply"));
        const QString memoryFile = dir_.filePath(QStringLiteral("memory"));
        const QString doneFile = dir_.filePath(QStringLiteral("done"));
        QVERIFY(test::writeFileBytes(replyFile, answer(0, 2, 1, 1, 8)));
        QVERIFY(test::writeFileBytes(memoryFile, QByteArray::fromHex("0000ff00ff000000")));
        QFile::remove(doneFile);
        // The one left behind writes over the pixels through the inherited
        // descriptor, then through a new one, and notes whether either got in.
        const QString script = QStringLiteral(
            "cat >/dev/null; cat \"$1\" >&3; cat \"$0\"; "
            "(sleep 0.3; printf 'WWWWWWWW' >&3 && echo wrote >>\"$2\"; "
            "printf 'WWWWWWWW' 1<>/proc/self/fd/3 && echo reopened >>\"$2\"; echo tried >>\"$2\") "
            ">/dev/null 2>&1 &");
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, replyFile, memoryFile, doneFile});
        const QImage picture = decodePictureInChild(PictureKind::Bitmap, QByteArray(10, 'B'));
        QCOMPARE(picture.size(), QSize(2, 1));
        QTRY_VERIFY(test::fileBytes(doneFile).contains("tried"));
        QCOMPARE(test::fileBytes(doneFile).trimmed(), QByteArray("tried"));
        QCOMPARE(picture.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(picture.pixel(1, 0), qRgb(0, 0, 255));
    }

    // A decoder that never answers (nor reads what it is sent) is killed at
    // the time-out, both when the program waits and when it does not.
    void hangingDecoder()
    {
        DecoderCommandGuard guard;
        DecoderLauncher::standard().setCommand(QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
        DecoderLauncher::standard().setTimeout(300);
        const QByteArray bytes(4 << 20, 'B'); // more than a pipe holds
        QElapsedTimer clock;
        clock.start();
        try {
            decodePictureInChild(PictureKind::Bitmap, bytes);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Bitmap image is not valid"));
        }
        QVERIFY2(clock.elapsed() < 20000, "the decoder was not killed");

        DecoderJob job(PictureKind::Metafile, bytes);
        QSignalSpy finished(&job, &DecoderJob::finished);
        job.start();
        QVERIFY(!job.isFinished()); // start() does not wait
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job.failureMessage(), QStringLiteral("Metafile is not valid"));
        QVERIFY(job.picture().isNull());
    }

    // A cancelled job kills its decoder and reports nothing.
    void cancelKillsTheDecoder()
    {
        DecoderCommandGuard guard;
        const QString pidFile = dir_.filePath(QStringLiteral("pid"));
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 30"), pidFile});
        DecoderJob job(PictureKind::Bitmap, QByteArray(10, 'B'));
        QSignalSpy finished(&job, &DecoderJob::finished);
        job.start();
        qint64 pid = 0;
        QTRY_VERIFY((pid = readPid(pidFile)) > 0);
        QVERIFY(::kill(pid_t(pid), 0) == 0);
        job.cancel();
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0 || isZombie(pid));
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);
    }

    // The program never reads more than 64 MiB of a file, and never waits
    // for a FIFO or a device.
    void cappedRead()
    {
        const QString zero = dir_.filePath(QStringLiteral("zero.jpg"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
        QCOMPARE(readPictureFileBytes(zero).size(), kMaxPictureFileBytes);
        try {
            loadPictureFile(zero);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("JPEG error #")), qPrintable(e.message()));
        }

        const QString fifo = dir_.filePath(QStringLiteral("fifo.bmp"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(readPictureFileBytes(fifo), QByteArray()); // no writer: nothing, at once
        try {
            loadPictureFile(fifo);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Stream read error"));
        }

        // A small bitmap with a long tail loads from the file's first 64 MiB.
        const QString tailed = dir_.filePath(QStringLiteral("tailed.bmp"));
        QFile file(tailed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bmpBytes(QImage::Format_RGB888));
        QVERIFY(file.resize(kMaxPictureFileBytes + 4096));
        file.close();
        QCOMPARE(readPictureFileBytes(tailed).size(), kMaxPictureFileBytes);
        QCOMPARE(loadPictureFile(tailed).size(), QSize(13, 7));

        for (const QString &name :
             {dir_.path() + QStringLiteral("/"), dir_.filePath(QStringLiteral("none.bmp"))}) {
            try {
                readPictureFileBytes(name);
                QFAIL("no exception");
            } catch (const Exception &e) {
                QCOMPARE(e.message(), QStringLiteral("Cannot open file %1").arg(name));
            }
        }
    }

    // The confinement holds: no network, no file written, created, removed
    // or changed, no new process, no signal to another process, no more than
    // 1 GiB of address space; and files open for reading only when allowed.
    void confinement()
    {
        const QByteArray dir = QFile::encodeName(dir_.path());
        QFile existing(dir_.filePath(QStringLiteral("existing")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("x");
        existing.close();
        QCOMPARE(runConfined(DecoderFileAccess::None, probeForbidden, dir.constData()), 0);
        QCOMPARE(runConfined(DecoderFileAccess::FontsAndPlugins, probeForbidden, dir.constData()), 0);
        QCOMPARE(runConfined(DecoderFileAccess::None, probeReadOnlyOpen, dir.constData()), 0);
        // Only Landlock keeps a metafile decoder to its folders.
        QCOMPARE(runConfined(DecoderFileAccess::FontsAndPlugins, probeReadOnlyOpen, dir.constData()),
                 landlockAbi() > 0 ? 0 : 1);
        QVERIFY(existing.exists());
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("made-by-decoder"))));
    }

    // A real decoder taken over, as by a crafted file, right after its
    // confinement is on: it reaches no other process (the parent survives a
    // SIGKILL sent its way; the target's limits and priority stay), makes
    // no kernel object, starts nothing, has no terminal, and opens no file
    // at all but a metafile decoder's fonts.
    void probedDecoder_data()
    {
        QTest::addColumn<PictureKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readsFonts");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("spare");
        // A server's first picture gets a child forked for it; the next, a
        // moment later, the spare child the idle server made since.
        const QByteArray bitmap = bmpBytes(QImage::Format_RGB888);
        QTest::newRow("bitmap") << PictureKind::Bitmap << bitmap << false << 1 << false;
        QTest::newRow("bitmap, spare") << PictureKind::Bitmap << bitmap << false << 2 << true;
        QTest::newRow("icon") << PictureKind::Icon << pngIcon() << false << 1 << false;
        QTest::newRow("jpeg") << PictureKind::Jpeg << jpegBytes() << false << 1 << false;
        QTest::newRow("jpeg, spare") << PictureKind::Jpeg << jpegBytes() << false << 2 << true;
        QTest::newRow("png") << PictureKind::Png << pngBytes() << false << 1 << false;
        QTest::newRow("metafile") << PictureKind::Metafile << wmfText() << true << 1 << false;
        QTest::newRow("metafile, spare") << PictureKind::Metafile << wmfText() << true << 2 << true;
    }
    void probedDecoder()
    {
        QFETCH(PictureKind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readsFonts);
        QFETCH(int, runs);
        QFETCH(bool, spare);
        QProcess target;
        target.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(target.waitForStarted());
        const pid_t targetPid = pid_t(target.processId());
        rlimit sizeBefore{};
        QCOMPARE(::prlimit(targetPid, RLIMIT_FSIZE, nullptr, &sizeBefore), 0);
        errno = 0;
        const int priorityBefore = ::getpriority(PRIO_PROCESS, id_t(targetPid));
        QCOMPARE(errno, 0);

        const QString tempFile = dir_.filePath(QStringLiteral("private"));
        QFile file(tempFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
        file.close();
        QStringList forbidden{tempFile, QStringLiteral("/etc/passwd"), QStringLiteral("/etc/hostname"),
                              QStringLiteral("/proc/self/maps"), QStringLiteral("/dev/null")};
        if (const QString home = someHomeFile(); !home.isEmpty())
            forbidden << home;
        const QString font = someFontFile();
        QVERIFY2(!font.isEmpty(), "no font file to read");

        // A variable of the program's own (a token, say) never reaches a decoder.
        qputenv("BRENNIX_TEST_SECRET", "token");
        bool privateRoot = false;
        const ProbeResults results =
            runProbedDecoder(kind, bytes, targetPid, forbidden + QStringList{font}, &privateRoot, runs);
        qunsetenv("BRENNIX_TEST_SECRET");
        QString all;
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            all += it.key() + QLatin1Char(' ') + it.value() + QLatin1Char('\n');
        QVERIFY2(results.value(QStringLiteral("end")) == QLatin1String("allowed"), qPrintable(all));
        QCOMPARE(results.value(QStringLiteral("own-session")), QStringLiteral("yes"));
        QCOMPARE(results.value(QStringLiteral("spare")),
                 spare ? QStringLiteral("yes") : QStringLiteral("no"));
        for (const char *probe : kRefusedEverywhere) {
            const QString result = results.value(QLatin1String(probe));
            QVERIFY2(!result.isEmpty() && result != QLatin1String("allowed"), qPrintable(all));
        }
        // No thread at all from a thread bomb; no capability left, root or not.
        QCOMPARE(results.value(QStringLiteral("threads-made")), QStringLiteral("0"));
        QCOMPARE(results.value(QStringLiteral("capabilities")), QStringLiteral("none"));
        // The environment holds the named variables only.
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            if (it.key().startsWith(QLatin1String("env:")))
                QVERIFY2(expectedInDecoder(it.key().mid(4)), qPrintable(it.key()));
        QVERIFY(!results.contains(QStringLiteral("env:BRENNIX_TEST_SECRET")));
        QVERIFY(!results.contains(QStringLiteral("env:HOME")));
        QVERIFY(!results.contains(QStringLiteral("env:PATH")));
        // With namespaces, the private root shows nothing of the user's or of
        // other processes, not even by name.
        if (privateRoot) {
            for (const QString &name :
                 {QStringLiteral("stat-proc-1"), QStringLiteral("stat-proc-self"),
                  QStringLiteral("readlink-proc-self-cwd"), QStringLiteral("stat:") + tempFile,
                  QStringLiteral("access:") + tempFile, QStringLiteral("stat:/etc/passwd")})
                QVERIFY2(results.value(name) != QLatin1String("allowed") && !results.value(name).isEmpty(),
                         qPrintable(name + QLatin1Char('\n') + all));
        } else {
            qWarning("no user namespaces here: the private root is not tried");
        }
        if (readsFonts && landlockAbi() == 0)
            QSKIP("no Landlock in this kernel: a metafile decoder may read any file");
        for (const QString &name : forbidden)
            QVERIFY2(results.value(QStringLiteral("open:") + name) != QLatin1String("allowed"),
                     qPrintable(all));
        QCOMPARE(results.value(QStringLiteral("open:") + font) == QLatin1String("allowed"), readsFonts);
        // A metafile decoder lists its font folders (a read-only open of a
        // folder), and nothing else.
        const QString fontFolder = QFileInfo(font).path();
        QCOMPARE(results.value(QStringLiteral("opendir:") + fontFolder) == QLatin1String("allowed"),
                 readsFonts);
        QVERIFY2(results.value(QStringLiteral("opendir:") + QFileInfo(tempFile).path()) !=
                     QLatin1String("allowed"),
                 qPrintable(all));

        QCOMPARE(target.state(), QProcess::Running);
        rlimit sizeAfter{};
        QCOMPARE(::prlimit(targetPid, RLIMIT_FSIZE, nullptr, &sizeAfter), 0);
        QCOMPARE(sizeAfter.rlim_cur, sizeBefore.rlim_cur);
        QCOMPARE(::getpriority(PRIO_PROCESS, id_t(targetPid)), priorityBefore);
        target.kill();
        target.waitForFinished();
    }

    // The raster server, taken over right after its own filter is on,
    // cannot change, make or remove the user's files (mode, owner, length,
    // attributes, names), open them, reach a pathname socket, or set up
    // io_uring, namespaces or mounts. It can still fork its children.
    void probedRasterServer()
    {
        const QString file = dir_.filePath(QStringLiteral("user-file"));
        QFile userFile(file);
        QVERIFY(userFile.open(QIODevice::WriteOnly));
        userFile.write("secret");
        userFile.close();
        const QFileDevice::Permissions permissions = userFile.permissions();
        const QString folder = dir_.filePath(QStringLiteral("user-folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString socketPath = dir_.filePath(QStringLiteral("user-socket"));
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                      QFile::encodeName(socketPath).constData());
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(listening, 1), 0);

        HeldDecoder program(PictureKind::Bitmap);
        DecoderServer server(program.fd, program.name());
        server.setExtraEnvironment(probeEnvironment(0, {file, folder, socketPath}, "server"));
        QString reason;
        QVERIFY2(server.ensureRunning(&reason), qPrintable(reason));
        ProbeResults results;
        QString all;
        QElapsedTimer clock;
        clock.start();
        // The probe's lines come as packets on the control socket, read
        // here before the server's side would take them for a broken
        // message.
        while (!results.contains(QStringLiteral("end")) && clock.elapsed() < 20000) {
            pollfd fd{server.socket(), POLLIN, 0};
            if (::poll(&fd, 1, 1000) <= 0)
                continue;
            char line[600];
            const ssize_t got = ::recv(server.socket(), line, sizeof line - 1, 0);
            if (got <= 0)
                break;
            const QByteArray text(line, got);
            all += QString::fromUtf8(text) + QLatin1Char('\n');
            const qsizetype space = text.lastIndexOf(' ');
            if (space > 0)
                results.insert(QString::fromUtf8(text.left(space)), QString::fromUtf8(text.mid(space + 1)));
        }
        ::close(listening);
        QCOMPARE(results.value(QStringLiteral("end")), QStringLiteral("allowed"));
        for (const char *probe : {"open-read",
                                  "open-write",
                                  "chmod",
                                  "fchmodat",
                                  "fchmod-socket",
                                  "chown",
                                  "lchown",
                                  "fchown-socket",
                                  "truncate",
                                  "ftruncate-socket",
                                  "setxattr",
                                  "removexattr",
                                  "unlink",
                                  "rename",
                                  "link",
                                  "symlink",
                                  "create",
                                  "mkdir",
                                  "mknod-fifo",
                                  "rmdir",
                                  "socket-unix",
                                  "socket-inet",
                                  "connect-pathname",
                                  "io_uring_setup",
                                  "unshare-newuser",
                                  "unshare-newns",
                                  "clone-newuser",
                                  "clone3",
                                  "setns",
                                  "mount",
                                  "ptrace-attach",
                                  "execve",
                                  "memfd_create"}) {
            const QString result = results.value(QLatin1String(probe));
            QVERIFY2(!result.isEmpty() && result != QLatin1String("allowed"),
                     qPrintable(QLatin1String(probe) + u"\n"_s + all));
        }
        // clone3 fails as on an old kernel, so the C library falls back to
        // clone, whose flags the filter can see.
        QCOMPARE(results.value(QStringLiteral("clone3")), QStringLiteral("ENOSYS"));
        QCOMPARE(results.value(QStringLiteral("fork")), QStringLiteral("allowed"));
        // Nothing of the user's changed.
        QVERIFY(userFile.open(QIODevice::ReadOnly));
        QCOMPARE(userFile.readAll(), QByteArray("secret"));
        userFile.close();
        QCOMPARE(userFile.permissions(), permissions);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("user-folder/renamed"))));
        server.killServer();
    }

    // The raster server and its children map no library but the C library
    // and the format libraries: nothing of Qt, libwmf, libemf2svg or
    // libseccomp. The child is held mid-picture to be looked at.
    void rasterDecoderMapsNoQt()
    {
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        launcher.server()->setExtraEnvironment(probeEnvironment(0, {}, "select"));
        DecoderJob job(PictureKind::Bitmap, "HANG" + bmpBytes(QImage::Format_RGB888), nullptr, &launcher);
        job.start();
        QVERIFY(launcher.server()->waitUntilReady(5000));
        const pid_t server = launcher.server()->processId();
        QList<qint64> children;
        QTRY_COMPARE_WITH_TIMEOUT((children = childrenOf(server)).size(), 1, 5000);
        QTest::qWait(200); // the child is confined and waiting by now
        for (const qint64 pid : {qint64(server), children[0]}) {
            const QSet<QString> libraries = mappedLibraries(pid);
            QVERIFY2(libraries.contains(QStringLiteral("libc.so.6")), qPrintable(QString::number(pid)));
            for (const QString &library : libraries)
                QVERIFY2(rasterLibrary(library), qPrintable(library));
        }
        QCOMPARE(processName(server), QByteArray("brennix-decode"));
        QCOMPARE(processName(children[0]), QByteArray("brennix-picture"));
        job.cancel();
    }

    // The metafile server starts for the first metafile, not with the
    // window, nor for raster pictures; each kind goes to its own server.
    void metafileServerStartsOnDemand()
    {
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        QVERIFY(launcher.metafileServer());
        launcher.prepareServer();
        QVERIFY(launcher.server()->waitUntilReady(5000));
        QVERIFY(!launcher.metafileServer()->isRunning());
        const auto decode = [&launcher](PictureKind kind, const QByteArray &bytes) {
            DecoderJob job(kind, bytes, nullptr, &launcher);
            return job.waitForPicture().size();
        };
        QCOMPARE(decode(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888)), QSize(13, 7));
        QCOMPARE(decode(PictureKind::Png, pngBytes()), QSize(20, 10));
        QVERIFY(!launcher.metafileServer()->isRunning());
        QCOMPARE(decode(PictureKind::Metafile, wmfText()), QSize(120, 40));
        QVERIFY(launcher.metafileServer()->isRunning());
        QCOMPARE(processName(launcher.metafileServer()->processId()), QByteArray("brennix-vector"));
        QCOMPARE(processName(launcher.server()->processId()), QByteArray("brennix-decode"));
        // The raster server refuses a metafile sent its way.
        HeldDecoder raster(PictureKind::Bitmap);
        DecoderServer server(raster.fd, raster.name());
        std::unique_ptr<DecoderServerRun> run = server.newRun(PictureKind::Metafile);
        QString refused;
        QObject::connect(run.get(), &DecoderRun::failedToStart, run.get(),
                         [&](const QString &why) { refused = why; });
        const QByteArray bytes = wmfText();
        QVERIFY(run->memory()->putFileBytes(bytes));
        run->sendRequest(decoderwire::requestHeader(PictureKind::Metafile, quint32(bytes.size()), true));
        QElapsedTimer clock;
        clock.start();
        while (refused.isEmpty() && clock.elapsed() < 10000)
            run->waitForActivity(500);
        QCOMPARE(refused, QString::fromLocal8Bit(std::strerror(EINVAL)));
    }

    // The hand-built seccomp program: a call on the list passes, one off it
    // fails with the default errno, an argument test decides by its
    // argument, a call named to fail fails with its own errno, and the
    // own-process-id test holds for the process that patched it in (a
    // forked child of the compiling process), not for its parent.
    void seccompProgram()
    {
        SeccompProgram filter(EACCES);
        // Enough calls that the search has many levels.
        for (int call :
             {SYS_exit_group, SYS_exit, SYS_write, SYS_getuid, SYS_geteuid, SYS_getppid, SYS_getpid,
              SYS_sched_yield, SYS_getpgrp, SYS_umask, SYS_getrlimit, SYS_times, SYS_sync, SYS_rt_sigreturn,
              SYS_rt_sigprocmask, SYS_brk, SYS_munmap, SYS_mmap, SYS_madvise, SYS_getcpu,
              // what AddressSanitizer's runtime calls in a child
              SYS_sigaltstack})
            filter.allow(call);
        SeccompProgram::ArgumentTest getFd;
        getFd.index = 1;
        getFd.value = F_GETFD;
        filter.allowIf(SYS_fcntl, getFd);
        SeccompProgram::ArgumentTest own;
        own.ownProcessId = true;
        filter.allowIf(SYS_kill, own);
        SeccompProgram::ArgumentTest lowBit;
        lowBit.index = 0;
        lowBit.mask = 0x1;
        lowBit.value = 0;
        filter.allowIf(SYS_dup, lowBit);
        filter.fail(SYS_clone3, ENOSYS);
        QVERIFY(filter.compile());
        QVERIFY(filter.instructions().size() < 400);

        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            filter.patchOwnProcessId(::getpid());
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !filter.attach())
                ::_exit(100);
            int bad = 0;
            const auto expect = [&bad](int bit, long result, int error) {
                if (error == 0 ? result < 0 : (result >= 0 || errno != error))
                    bad |= 1 << bit;
            };
            expect(0, ::syscall(SYS_getuid), 0);
            expect(1, ::syscall(SYS_getcpu, nullptr, nullptr, nullptr), 0);
            expect(2, ::syscall(SYS_getgid), EACCES);
            expect(3, ::syscall(SYS_fcntl, 1, F_GETFD), 0);
            expect(4, ::syscall(SYS_fcntl, 1, F_GETFL), EACCES);
            expect(5, ::syscall(SYS_kill, ::syscall(SYS_getpid), 0), 0);
            expect(6, ::syscall(SYS_kill, parent, 0), EACCES);
            expect(7, ::syscall(SYS_clone3, nullptr, 0), ENOSYS);
            expect(8, ::syscall(SYS_openat, AT_FDCWD, "/", O_RDONLY), EACCES);
            const long even = ::syscall(SYS_dup, 2);
            expect(9, even, 0);
            expect(10, ::syscall(SYS_dup, 1), EACCES);
            // The high half of an argument counts too.
            expect(11, ::syscall(SYS_fcntl, 1, (1L << 32) | F_GETFD), EACCES);
            ::_exit(bad);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A decoder started by a program that has a controlling terminal has
    // none: /dev/tty does not open in it. Run in a child test process that
    // makes a new terminal its own first.
    void decoderHasNoTerminal()
    {
        if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_TERMINAL_CHILD")) {
            const test::ChildRun run =
                test::runTestFunctionsInChild({QStringLiteral("decoderHasNoTerminal")},
                                              {{QStringLiteral("BRENNIX_TEST_TERMINAL_CHILD"), u"1"_s}});
            QVERIFY2(run.passed, run.output.constData());
            return;
        }
        QVERIFY(::setsid() > 0);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QCOMPARE(::grantpt(master), 0);
        QCOMPARE(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR);
        QVERIFY(terminal >= 0);
        QCOMPARE(::ioctl(terminal, TIOCSCTTY, 0), 0);
        const int tty = ::open("/dev/tty", O_RDWR);
        QVERIFY2(tty >= 0, "this test process has no terminal to hand on");
        ::close(tty);

        const ProbeResults results =
            runProbedDecoder(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888), ::getpid(), {});
        QCOMPARE(results.value(QStringLiteral("end")), QStringLiteral("allowed"));
        QCOMPARE(results.value(QStringLiteral("own-session")), QStringLiteral("yes"));
        QVERIFY(results.value(QStringLiteral("open-dev-tty")) != QLatin1String("allowed"));
        QVERIFY(!results.contains(QStringLiteral("tiocsti")));
    }

    // On a kernel without Landlock (here: a child test process whose own
    // seccomp filter hides it, from itself and from the decoders it starts)
    // metafiles still decode, and the program says once that their file
    // access is not confined.
    void withoutLandlock()
    {
        const QByteArray notice = "this kernel has no Landlock";
        if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_NO_LANDLOCK_CHILD")) {
            const test::ChildRun run =
                test::runTestFunctionsInChild({QStringLiteral("withoutLandlock")},
                                              {{QStringLiteral("BRENNIX_TEST_NO_LANDLOCK_CHILD"), u"1"_s}});
            QVERIFY2(run.passed, run.output.constData());
            QCOMPARE(run.output.count(notice), 1);
            return;
        }
        QCOMPARE(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        QVERIFY(ctx);
        QCOMPARE(seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0), 0);
        QCOMPARE(seccomp_load(ctx), 0);
        seccomp_release(ctx);
        QCOMPARE(landlockAbi(), 0);

        QCOMPARE(decodePictureInChild(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888)).size(),
                 QSize(13, 7));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(decodePictureInChild(PictureKind::Metafile, wmfText()).size(), QSize(120, 40));
    }

    // Where no user namespaces are allowed (here: a child test process
    // whose own seccomp filter refuses them, to itself and to the server it
    // starts), pictures still decode, and the program says once that its
    // decoders run without a private root.
    void withoutUserNamespaces()
    {
        const QByteArray notice = "allows no user namespaces";
        if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_NO_USERNS_CHILD")) {
            const test::ChildRun run =
                test::runTestFunctionsInChild({QStringLiteral("withoutUserNamespaces")},
                                              {{QStringLiteral("BRENNIX_TEST_NO_USERNS_CHILD"), u"1"_s}});
            QVERIFY2(run.passed, run.output.constData());
            QCOMPARE(run.output.count(notice), 1);
            // Said by the thread that read the server's Ready, not left to
            // an event loop that may never run.
            QVERIFY(run.output.indexOf(notice) < run.output.indexOf("load thread done"));
            return;
        }
        QCOMPARE(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        QVERIFY(ctx);
        QCOMPARE(seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER)),
                 0);
        QCOMPARE(seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0), 0);
        QCOMPARE(seccomp_load(ctx), 0);
        seccomp_release(ctx);

        {
            // The server's Ready read on a picture load thread.
            const QString file = dir_.filePath(QStringLiteral("nouserns.bmp"));
            QVERIFY(test::writeFileBytes(file, bmpBytes(QImage::Format_RGB888)));
            PictureLoadThread thread;
            QCOMPARE(thread.take(thread.ask(file)).size(), QSize(13, 7));
        }
        std::fputs("load thread done\n", stderr);
        std::fflush(stderr);
        QCOMPARE(decodePictureInChild(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888)).size(),
                 QSize(13, 7));
        QCOMPARE(decodePictureInChild(PictureKind::Metafile, wmfText()).size(), QSize(120, 40));
        QVERIFY(DecoderLauncher::standard().server()->waitUntilReady(5000));
        QVERIFY(!DecoderLauncher::standard().server()->hasPrivateRoot());
        QVERIFY(!DecoderLauncher::standard().server()->hasNamespaces());
        DecoderLauncher::standard().server()->killServer();
        QCOMPARE(decodePictureInChild(PictureKind::Jpeg, jpegBytes()).size(), QSize(33, 17));
    }

    // The decoder program is opened once, when it is named: a different
    // program put in its place, or its removal, does not change what runs.
    void replacedExecutable()
    {
        DecoderCommandGuard guard;
        const QString copy = dir_.filePath(QStringLiteral("decoder"));
        QVERIFY(QFile::copy(DecoderLauncher::standard().serverProgram(), copy));
        DecoderLauncher::standard().setServerProgram(copy);

        const QString marker = dir_.filePath(QStringLiteral("impostor-ran"));
        const QString impostor = dir_.filePath(QStringLiteral("impostor"));
        QFile script(impostor);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        QCOMPARE(::rename(QFile::encodeName(impostor).constData(), QFile::encodeName(copy).constData()), 0);

        QCOMPARE(decodePictureInChild(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888)).size(),
                 QSize(13, 7));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(QFile::remove(copy));
        // A server started again after its end runs the held file too.
        DecoderLauncher::standard().server()->killServer();
        QCOMPARE(decodePictureInChild(PictureKind::Jpeg, jpegBytes()).size(), QSize(33, 17));
        QVERIFY(!QFile::exists(marker));
    }

    // A child that crashes or hangs mid-picture fails that picture alone,
    // with the reader's message; the next picture decodes in the same
    // server. A server that died between pictures is started again.
    void childFailuresStayWithTheirPicture()
    {
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        launcher.server()->setExtraEnvironment(probeEnvironment(0, {}, "select"));
        launcher.setTimeout(1500);
        const auto decode = [&launcher](PictureKind kind, const QByteArray &bytes) {
            DecoderJob job(kind, bytes, nullptr, &launcher);
            try {
                return QString::number(job.waitForPicture().width());
            } catch (const Exception &e) {
                return e.message();
            }
        };
        const QByteArray good = bmpBytes(QImage::Format_RGB888);
        QCOMPARE(decode(PictureKind::Bitmap, good), QStringLiteral("13"));
        const pid_t server = launcher.server()->processId();
        QCOMPARE(decode(PictureKind::Bitmap, "CRSH" + good), QStringLiteral("Bitmap image is not valid"));
        QCOMPARE(decode(PictureKind::Jpeg, jpegBytes()), QStringLiteral("33"));
        QCOMPARE(decode(PictureKind::Icon, "HANG" + good), QStringLiteral("Icon image is not valid"));
        QCOMPARE(decode(PictureKind::Bitmap, good), QStringLiteral("13"));
        QCOMPARE(launcher.server()->processId(), server);
        // The idle server holds a spare child for the next picture; one that
        // dies before its picture leaves the pictures to children forked
        // on demand.
        QList<qint64> spares;
        QTRY_COMPARE_WITH_TIMEOUT((spares = childrenOf(server)).size(), 1, 30000);
        QCOMPARE(processName(spares[0]), QByteArray("brennix-picture"));
        ::kill(pid_t(spares[0]), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(childrenOf(server).isEmpty(), 30000);
        QCOMPARE(decode(PictureKind::Bitmap, good), QStringLiteral("13"));
        QCOMPARE(decode(PictureKind::Jpeg, jpegBytes()), QStringLiteral("33"));
        QTRY_VERIFY_WITH_TIMEOUT(childrenOf(server).isEmpty(), 30000);
        QCOMPARE(launcher.server()->processId(), server);

        launcher.server()->killServer();
        QVERIFY(!launcher.server()->isRunning());
        QCOMPARE(decode(PictureKind::Bitmap, good), QStringLiteral("13"));
        QVERIFY(launcher.server()->processId() != server);
    }

    // A server that dies while it has pictures is replaced, and they are
    // asked of the new one, once: those that decode there succeed, one that
    // is in flight when the new one dies too fails at once, with the
    // reader's message. A picture from a file is copied from it again for
    // the new server, while the file is unchanged; one changed meanwhile
    // fails with the reader's message.
    void lostServerAskedAgainOnce()
    {
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        launcher.server()->setExtraEnvironment(probeEnvironment(0, {}, "select"));
        launcher.setTimeout(20000);
        const QByteArray good = bmpBytes(QImage::Format_RGB888);
        QCOMPARE(DecoderJob(PictureKind::Bitmap, good, nullptr, &launcher).waitForPicture().width(), 13);
        const pid_t first = launcher.server()->processId();
        // Stopped, the server takes no request: all three are in its hands
        // when it dies.
        QCOMPARE(::kill(first, SIGSTOP), 0);
        DecoderJob one(PictureKind::Bitmap, good, nullptr, &launcher);
        DecoderJob two(PictureKind::Jpeg, jpegBytes(), nullptr, &launcher);
        DecoderJob hanging(PictureKind::Bitmap, "HANG" + good, nullptr, &launcher);
        const QString keptName = dir_.filePath(QStringLiteral("kept.bmp"));
        const QString changedName = dir_.filePath(QStringLiteral("changed.bmp"));
        QVERIFY(test::writeFileBytes(keptName, good));
        QVERIFY(test::writeFileBytes(changedName, good));
        const auto fromFile = [&launcher](const QString &name) {
            const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
            return std::make_unique<DecoderJob>(PictureKind::Bitmap,
                                                DecoderJob::RegularFile{fd, QFile::encodeName(name)}, nullptr,
                                                &launcher);
        };
        const std::unique_ptr<DecoderJob> kept = fromFile(keptName);
        const std::unique_ptr<DecoderJob> changed = fromFile(changedName);
        for (DecoderJob *job : {&one, &two, &hanging, kept.get(), changed.get()})
            job->startForWait();
        QVERIFY(test::writeFileBytes(changedName, good + QByteArray(100, 'x')));
        launcher.server()->killServer();
        const pid_t second = launcher.server()->processId();
        QVERIFY(second > 0 && second != first);
        QCOMPARE(one.waitForPicture().width(), 13);
        QCOMPARE(two.waitForPicture().width(), 33);
        QCOMPARE(kept->waitForPicture().width(), 13);
        QVERIFY(changed->isFinished());
        QCOMPARE(changed->failureMessage(), QStringLiteral("Bitmap image is not valid"));
        QVERIFY(!hanging.isFinished());
        launcher.server()->killServer();
        QVERIFY(hanging.isFinished());
        QCOMPARE(hanging.failureMessage(), QStringLiteral("Bitmap image is not valid"));
    }

    // Destroying or cancelling a job ends its run at once, without an
    // event loop: its memory (still held by the decoder: not used again)
    // and a command's pipe are closed, a command's process is killed and
    // reaped.
    void endedJobsCloseTheirDescriptors()
    {
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        launcher.server()->setExtraEnvironment(probeEnvironment(0, {}, "select"));
        const QByteArray hang = "HANG" + bmpBytes(QImage::Format_RGB888);
        QString whyNot;
        QVERIFY2(launcher.server()->ensureRunning(&whyNot), qPrintable(whyNot));
        QVERIFY(launcher.server()->waitUntilReady(10000));
        DecoderStock::standard().clear();
        const int before = openDescriptors();
        {
            DecoderJob job(PictureKind::Bitmap, hang, nullptr, &launcher);
            job.startForWait();
            QCOMPARE(openDescriptors(), before + 1); // the memory
        }
        DecoderStock::standard().clear();
        QCOMPARE(openDescriptors(), before);
        DecoderJob cancelled(PictureKind::Bitmap, hang, nullptr, &launcher);
        cancelled.startForWait();
        QCOMPARE(openDescriptors(), before + 1);
        cancelled.cancel();
        DecoderStock::standard().clear();
        QCOMPARE(openDescriptors(), before);

        DecoderCommandGuard guard;
        const QString pidFile = dir_.filePath(QStringLiteral("pid"));
        QFile::remove(pidFile);
        DecoderLauncher::standard().setCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 30"), pidFile});
        DecoderStock::standard().clear();
        const int beforeCommand = openDescriptors();
        qint64 pid = 0;
        {
            DecoderJob job(PictureKind::Bitmap, QByteArray(10, 'B'));
            job.startForWait();
            QCOMPARE(openDescriptors(), beforeCommand + 3); // the memory, the answer's read end, its process
            QElapsedTimer clock;
            clock.start();
            while ((pid = readPid(pidFile)) <= 0 && clock.elapsed() < 10000)
                ::usleep(1000);
            QVERIFY(pid > 0);
        }
        QVERIFY(::kill(pid_t(pid), 0) != 0); // killed and reaped already
        DecoderStock::standard().clear();
        QCOMPARE(openDescriptors(), beforeCommand);
    }

    // A picture load thread gives for each file what loadPictureFile gives
    // (three bytes a pixel as four, as the image control draws them), taken
    // in any order; what is not taken is dropped with its decode, and no
    // descriptor stays behind.
    void loadThreadGivesWhatLoadPictureFileGives()
    {
        const QString folder = dir_.filePath(QStringLiteral("loadthread"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.bmp")));
        const QList<QPair<QString, QByteArray>> files = {
            {QStringLiteral("a.bmp"), bmpBytes(QImage::Format_RGB888)},
            {QStringLiteral("b.bmp"), bmpBytes(QImage::Format_Indexed8, QSize(1500, 1100))},
            {QStringLiteral("c.jpg"), jpegBytes()},
            {QStringLiteral("d.png"), pngBytes()},
            {QStringLiteral("e.bmp"), bmpBytes(QImage::Format_RGB888).left(40)},
            {QStringLiteral("f.jpg"), jpegBytes().left(20)},
        };
        QStringList names;
        for (const auto &[name, bytes] : files) {
            QVERIFY(test::writeFileBytes(folder + QLatin1Char('/') + name, bytes));
            names << folder + QLatin1Char('/') + name;
        }
        names << folder + QStringLiteral("/missing.png") << folder + QStringLiteral("/folder.bmp");
        const auto outcome = [](const std::function<QImage()> &load) {
            try {
                return qMakePair(load(), QString());
            } catch (const Exception &e) {
                return qMakePair(QImage(), e.message() + QLatin1Char('|') + e.reason());
            }
        };
        loadPictureFile(names[0]); // the server runs, its socket open
        DecoderStock::standard().clear();
        const int before = openDescriptors();
        {
            PictureLoadThread thread;
            std::vector<PictureLoadThread::Ticket> tickets;
            for (const QString &name : names)
                tickets.push_back(thread.ask(name));
            for (int k = int(names.size()) - 1; k >= 0; --k) {
                const auto there = outcome([&] { return thread.take(tickets[std::size_t(k)]); });
                const auto here = outcome([&] { return loadPictureFile(names[k]); });
                QCOMPARE(there.second, here.second);
                QCOMPARE(there.first.isNull(), here.first.isNull());
                if (here.first.isNull())
                    continue;
                QCOMPARE(there.first.format(), here.first.format() == QImage::Format_RGB888
                                                   ? QImage::Format_RGB32
                                                   : here.first.format());
                QCOMPARE(there.first, here.first.convertToFormat(there.first.format()));
            }
            // Asked and dropped, or never taken: gone with the thread.
            for (int round = 0; round < 3; ++round)
                for (const QString &name : names)
                    thread.drop(thread.ask(name));
            for (const QString &name : names)
                thread.ask(name);
        }
        DecoderStock::standard().clear();
        QCOMPARE(openDescriptors(), before);
    }

    // Where no thread can be started (a child test process that refuses
    // them, its decoder server too), a picture load thread loads each
    // picture when it is asked for, with the same outcome.
    void loadThreadWithoutThreads()
    {
        if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_NO_THREADS_CHILD")) {
            const test::ChildRun run =
                test::runTestFunctionsInChild({QStringLiteral("loadThreadWithoutThreads")},
                                              {{QStringLiteral("BRENNIX_TEST_NO_THREADS_CHILD"), u"1"_s}});
            QVERIFY2(run.passed, run.output.constData());
            return;
        }
        QVERIFY(test::refuseThreads());
        const QString folder = dir_.filePath(QStringLiteral("nothreads"));
        QVERIFY(QDir().mkpath(folder));
        const QList<QPair<QString, QByteArray>> files = {
            {QStringLiteral("a.bmp"), bmpBytes(QImage::Format_RGB888)},
            {QStringLiteral("c.jpg"), jpegBytes()},
            {QStringLiteral("e.bmp"), bmpBytes(QImage::Format_RGB888).left(40)},
        };
        PictureLoadThread thread;
        for (const auto &[name, bytes] : files) {
            const QString path = folder + QLatin1Char('/') + name;
            QVERIFY(test::writeFileBytes(path, bytes));
            const PictureLoadThread::Ticket ticket = thread.ask(path);
            QString there;
            QImage picture;
            try {
                picture = thread.take(ticket);
            } catch (const Exception &e) {
                there = e.message();
            }
            QString here;
            QImage expected;
            try {
                expected = loadPictureFile(path);
            } catch (const Exception &e) {
                here = e.message();
            }
            QCOMPARE(there, here);
            QCOMPARE(picture.isNull(), expected.isNull());
            if (!expected.isNull())
                QCOMPARE(picture, expected.convertToFormat(picture.format()));
        }
        thread.drop(thread.ask(folder + QStringLiteral("/a.bmp")));
    }

    // A run's memory goes back to the stock after its Ended and carries the
    // next picture, holding nothing of the one before: neither its file's
    // bytes nor its pixels, wherever they lay. A memory its decoder may
    // still hold (no Ended), or one a mapped picture froze, is not used
    // again.
    void reusedMemoryHoldsNoEarlierPicture_data()
    {
        QTest::addColumn<bool>("forked"); // a native child, not an instance
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reused");
        const QByteArray bmp = bmpBytes(QImage::Format_RGB888, QSize(40, 30));
        QTest::newRow("in an instance") << false << bmp << true;
        QTest::newRow("in a native child") << true << bmp << true;
        QTest::newRow("the reader's failure") << false << bmp.left(80) << true;
        QTest::newRow("a native child's failure") << true << bmp.left(80) << true;
        QTest::newRow("a mapped picture")
            << false << bmpBytes(QImage::Format_RGB888, QSize(300, 200)) << false;
        QTest::newRow("no Ended: the decoder hangs") << true << "HANG" + bmp << false;
    }
    void reusedMemoryHoldsNoEarlierPicture()
    {
        QFETCH(bool, forked);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reused);
        DecoderLauncher launcher;
        launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
        launcher.server()->setExtraEnvironment(forked ? probeEnvironment(0, {}, "select") : QStringList());
        DecoderStock::standard().clear();
        QString whyNot;
        std::unique_ptr<DecoderRun> run = launcher.launch(PictureKind::Bitmap, &whyNot);
        QVERIFY2(run, qPrintable(whyNot));
        struct stat first {};
        QCOMPARE(::fstat(run->memory()->descriptor(), &first), 0);
        bool over = false;
        QObject::connect(run.get(), &DecoderRun::ended, run.get(), [&] { over = true; });
        QObject::connect(run.get(), &DecoderRun::failedToStart, run.get(), [&] { over = true; });
        QVERIFY(run->memory()->putFileBytes(bytes));
        run->sendRequest(decoderwire::requestHeader(PictureKind::Bitmap, quint32(bytes.size()), true));
        QElapsedTimer clock;
        clock.start();
        while (!over && clock.elapsed() < (bytes.startsWith("HANG") ? 500 : 10000))
            run->waitForActivity(100);
        QCOMPARE(over, !bytes.startsWith("HANG"));
        DecoderAnswerParser parser;
        const QByteArray output = run->readOutput();
        parser.feed(output.constData(), output.size());
        QImage picture;
        if (parser.state() == DecoderAnswerParser::State::Picture)
            picture = parser.pictureFrom(*run->memory(), run->memoryReleased());
        if (over) {
            QImage here;
            try {
                here = decodePicture(PictureKind::Bitmap, bytes);
            } catch (const Exception &) {
            }
            QCOMPARE(picture.isNull(), here.isNull());
            if (!here.isNull())
                QCOMPARE(picture, here.convertToFormat(picture.format()));
        }
        run.reset();

        std::unique_ptr<DecoderMemory> next = DecoderStock::standard().takeMemory();
        QVERIFY(next->isValid());
        struct stat now {};
        QCOMPARE(::fstat(next->descriptor(), &now), 0);
        QCOMPARE(now.st_ino == first.st_ino, reused);
        if (!reused)
            return;
        // Nothing but zeros where the pixels and the file's bytes were, and
        // no page anywhere else.
        const int fd = next->descriptor();
        const qint64 pixels = qint64(300) * 200 * 4;
        QByteArray seen(int(pixels), 'x');
        QCOMPARE(::pread(fd, seen.data(), size_t(seen.size()), 0), ssize_t(seen.size()));
        QCOMPARE(seen, QByteArray(seen.size(), '\0'));
        seen.fill('x', bytes.size());
        QCOMPARE(::pread(fd, seen.data(), size_t(seen.size()), decoderprotocol::kFileBytesOffset),
                 ssize_t(seen.size()));
        QCOMPARE(seen, QByteArray(seen.size(), '\0'));
        const off_t past = off_t(decoderprotocol::kFileBytesOffset + 4096);
        QCOMPARE(::lseek(fd, past, SEEK_DATA), off_t(-1));
        const off_t firstData = ::lseek(fd, 4096 * 16, SEEK_DATA);
        QVERIFY(firstData == off_t(-1) || firstData == off_t(decoderprotocol::kFileBytesOffset));

        // The next picture decodes in it as in a fresh one.
        DecoderStock::standard().giveBack(std::move(next));
        const QByteArray jpeg = jpegBytes();
        DecoderJob job(PictureKind::Jpeg, jpeg, nullptr, &launcher);
        const QImage there = job.waitForPicture();
        QCOMPARE(there, decodePicture(PictureKind::Jpeg, jpeg).convertToFormat(there.format()));
        DecoderStock::standard().clear();
    }

    // Clearing a memory for the next picture leaves no page of the last one
    // anywhere in it: where the program put the file's bytes and took the
    // pixels, beyond them, and far from both, as a decoder could write;
    // a place too large to write over is freed instead. A frozen memory is
    // not cleared but refused.
    void clearedMemoryHoldsNothing_data()
    {
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<qint64>("stray"); // where a decoder wrote besides; -1: nowhere
        const qint64 end = decoderprotocol::kMemoryBytes;
        QTest::newRow("where the picture was") << qint64(3000) << qint64(-1);
        QTest::newRow("beyond the pixels") << qint64(3000) << qint64(64 << 10);
        QTest::newRow("between the places") << qint64(3000) << qint64(100) * 1024 * 1024;
        QTest::newRow("beyond the file's bytes")
            << qint64(3000) << qint64(decoderprotocol::kFileBytesOffset + 8192);
        QTest::newRow("the memory's last page") << qint64(3000) << end - 4096;
        QTest::newRow("a file too large to write over") << (qint64(1) << 20) << qint64(-1);
    }
    void clearedMemoryHoldsNothing()
    {
        QFETCH(qint64, fileBytes);
        QFETCH(qint64, stray);
        DecoderMemory memory;
        QVERIFY(memory.isValid());
        const int fd = memory.descriptor();
        for (int round = 0; round < 2; ++round) {
            QVERIFY(memory.putFileBytes(QByteArray(int(fileBytes), 'F')));
            const QByteArray pixels(32 * 32 * 4, 'P');
            QCOMPARE(::pwrite(fd, pixels.constData(), size_t(pixels.size()), 0), ssize_t(pixels.size()));
            if (stray >= 0)
                QCOMPARE(::pwrite(fd, "SSSS", 4, stray), ssize_t(4));
            QVERIFY(!memory.takePicture(32, 32, QImage::Format_RGB32, true).isNull());
            QVERIFY(memory.clearForNextPicture());
            const qint64 file = decoderprotocol::kFileBytesOffset;
            for (const qint64 at :
                 {qint64(0), qint64(pixels.size() - 4), file, file + fileBytes - 4, stray}) {
                char seen[4] = {'x', 'x', 'x', 'x'};
                if (at >= 0)
                    QCOMPARE(::pread(fd, seen, 4, at), ssize_t(4));
                QVERIFY2(at < 0 || std::memcmp(seen, "\0\0\0\0", 4) == 0, qPrintable(QString::number(at)));
            }
            struct stat info {};
            QCOMPARE(::fstat(fd, &info), 0);
            QVERIFY(qint64(info.st_blocks) * 512 <= 2 * (256 << 10));
        }
        // A large picture, mapped: the memory is frozen for it.
        QVERIFY(!memory.takePicture(300, 200, QImage::Format_RGB32, true).isNull());
        QVERIFY(!memory.clearForNextPicture());
    }

    // The server and a child that ignores its pipes are gone within a second
    // of the program's SIGKILL. The "program" is a child test process that
    // starts a server (marked through its environment) and a hanging decode.
    void decodersDieWithTheProgram()
    {
        const QString markFromParent = qEnvironmentVariable("BRENNIX_TEST_KILLED_PROGRAM");
        if (!markFromParent.isEmpty()) {
            DecoderLauncher launcher;
            launcher.setServerProgram(DecoderLauncher::standard().serverProgram());
            launcher.server()->setExtraEnvironment(probeEnvironment(0, {}, "select", markFromParent));
            launcher.setTimeout(120000);
            DecoderJob job(PictureKind::Bitmap, "HANG" + bmpBytes(QImage::Format_RGB888), nullptr, &launcher);
            job.start();
            QTest::qWait(120000); // until killed
            return;
        }
        const QString mark = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') +
                             QString::number(QCoreApplication::applicationPid());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRENNIX_TEST_KILLED_PROGRAM"), mark);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("decodersDieWithTheProgram")});
        QVERIFY(program.waitForStarted());
        QList<qint64> decoders;
        QTRY_VERIFY_WITH_TIMEOUT((decoders = processesMarked(mark)).size() == 2, 20000);
        QStringList names;
        for (qint64 pid : decoders)
            names << QString::fromLatin1(processName(pid));
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("brennix-decode"), QStringLiteral("brennix-picture")}));
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(5000));
        QElapsedTimer clock;
        clock.start();
        while (!processesMarked(mark).isEmpty() && clock.elapsed() < 1000)
            QTest::qWait(20);
        QVERIFY2(processesMarked(mark).isEmpty(), "a decoder outlived the program by a second");
    }

    // A decoder that cannot start says so, with the reason, in place of the
    // reader's "not valid", both when the program waits and when it does not.
    void decoderCannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString prefix = QStringLiteral("Picture decoder could not start: ");
        QTest::newRow("no such program") << QStringLiteral("/nonexistent/brennix") << QStringList()
                                         << prefix + QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("not a program") << QStringLiteral("/etc/hostname") << QStringList() << prefix;
        QTest::newRow("cannot confine itself")
            << QStringLiteral("/bin/sh")
            << QStringList{QStringLiteral("-c"),
                           QStringLiteral("cat >/dev/null; exit %1").arg(decoderwire::kDecoderNotConfined)}
            << prefix + QStringLiteral("it could not confine itself");
    }
    void decoderCannotStart()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        DecoderCommandGuard guard;
        DecoderLauncher::standard().setCommand(program, arguments);
        try {
            decodePictureInChild(PictureKind::Metafile, wmfText());
            QFAIL("no exception");
        } catch (const Exception &e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
            QVERIFY2(e.message().size() > QStringLiteral("Picture decoder could not start: ").size(),
                     "no reason given");
        }
        DecoderJob job(PictureKind::Bitmap, bmpBytes(QImage::Format_RGB888));
        QSignalSpy finished(&job, &DecoderJob::finished);
        job.start();
        QVERIFY(job.isFinished() || finished.wait(20000));
        QVERIFY2(job.failureMessage().startsWith(message), qPrintable(job.failureMessage()));
    }

private:
    static qint64 readPid(const QString &name)
    {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

    static int openDescriptors()
    {
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    }

    static bool isZombie(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.mid(close + 2, 1) == "Z";
    }

    QTemporaryDir dir_;
};

QTEST_MAIN(DecoderJobTest)
#include "decoderjobtest.moc"
