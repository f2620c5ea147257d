// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/decodechild.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "decoder/decoderconfinement.h"
#include "picture/decodeprotocol.h"
#include "picture/jpegcodec.h"
#include "picture/picturememory.h"
#include "picture/picturereaders.h"
#include "picture/serverprotocol.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <new>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace brennix {
namespace {

// Exit codes when no answer could be sent; the program only tells "answered"
// from "did not".
enum ExitCode { kAnswered = 0, kBadRequest = 2, kNoMemory = 4, kWriteFailed = 5 };

bool serverGone(int lifelineFd)
{
    pollfd lifeline{lifelineFd, POLLIN, 0};
    return ::poll(&lifeline, 1, 0) != 0;
}

// Standard output becomes the answer pipe and descriptor 3 the memory;
// nothing else of the server's stays open.
bool keepOnlyAnswerAndMemory(int answerFd, int memoryFd)
{
    static_assert(PictureMemory::kDecoderDescriptor == 3, "the memory follows standard error");
    // Out of the way first, so that neither lands on the other's number.
    const int answer = ::fcntl(answerFd, F_DUPFD, 10);
    const int memory = ::fcntl(memoryFd, F_DUPFD, 10);
    if (answer < 0 || memory < 0 || ::dup2(answer, 1) != 1 ||
        ::dup2(memory, PictureMemory::kDecoderDescriptor) != PictureMemory::kDecoderDescriptor)
        return false;
    ::close(0);
    ::close(2);
    return ::close_range(4, ~0U, 0) == 0;
}

// Bitmaps and JPEG images are read and converted on the decoding thread
// alone (pictureconversion.h), so their children start no thread: making
// and ending threads costs a small picture's child more than its decode. Icons
// (through Qt's PNG reader) and metafiles (through QPainter) may hand work
// to Qt's thread pool, and get its threads.
bool needsWorkerThreads(PictureKind kind)
{
    return kind == PictureKind::Icon || kind == PictureKind::Metafile;
}

} // namespace

void prepareTextDrawing()
{
    if (QGuiApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "brennix-decode";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives until the process ends
    QFontDatabase::families();
}

namespace {

// The start every child shares: dies with the server, takes its name, and
// leaves the server's signal handling behind.
void beginChild(int lifelineFd, int lifelineWriteFd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(lifelineWriteFd);
    if (serverGone(lifelineFd))
        ::_exit(kBadRequest);
    ::prctl(PR_SET_NAME, "brennix-picture");
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
}

// The file's bytes, as the request header describes them in the memory.
QByteArray requestedBytes(const QByteArray &request, PictureKind *kind)
{
    quint32 byteCount = 0;
    bool inMemory = false;
    if (!decodeprotocol::parseRequestHeader(request.constData(), kind, &byteCount, &inMemory) || !inMemory)
        ::_exit(kBadRequest);
    bool mapped = false;
    QByteArray data = PictureMemory::mapFileBytes(PictureMemory::kDecoderDescriptor, byteCount, &mapped);
    if (!mapped)
        ::_exit(kBadRequest);
    return data;
}

// Decodes `data` in the confined child and answers: the picture in the
// memory and its header down standard output, or the reader's message.
[[noreturn]] void decodeAndAnswer(PictureKind kind, QByteArray data)
{
    const auto write = [](const char *bytes, qint64 size) { return writeAllBytes(1, bytes, size); };
    bool written = false;
    try {
        QImage picture = decodePicture(kind, data);
        // The picture goes where the file's bytes were.
        PictureMemory::unmapFileBytes(data);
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

// Small pictures of each kind a spare decodes, made by the server from
// nothing outside (prepareSpareChildren()).
QByteArray &sampleBitmap()
{
    static QByteArray bytes;
    return bytes;
}
QByteArray &sampleJpeg()
{
    static QByteArray bytes;
    return bytes;
}

// A 4 x 4 bitmap of 24 bits a pixel, in grey.
QByteArray makeSampleBitmap()
{
    constexpr int kSide = 4;
    constexpr int kPixelBytes = kSide * kSide * 3;
    QByteArray bytes(54 + kPixelBytes, char(0x80));
    char *b = bytes.data();
    const auto u16 = [b](int at, quint16 v) { qToLittleEndian(v, b + at); };
    const auto u32 = [b](int at, quint32 v) { qToLittleEndian(v, b + at); };
    b[0] = 'B';
    b[1] = 'M';
    u32(2, quint32(bytes.size()));
    u32(6, 0);
    u32(10, 54);
    u32(14, 40);
    u32(18, kSide);
    u32(22, kSide);
    u16(26, 1);
    u16(28, 24);
    u32(30, 0);
    u32(34, kPixelBytes);
    u32(38, 2835);
    u32(42, 2835);
    u32(46, 0);
    u32(50, 0);
    return bytes;
}

// The code and the heap a decode uses, brought in while the spare waits:
// each sample decoded and dropped. A picture's decode then finds them in
// place, instead of faulting them in while the program waits.
void warmUp()
{
    for (const auto &[kind, bytes] :
         {std::pair{PictureKind::Bitmap, sampleBitmap()}, std::pair{PictureKind::Jpeg, sampleJpeg()}}) {
        try {
            const QImage picture = decodePicture(kind, bytes);
            decodeprotocol::writePictureAnswer(picture, -1, [](const char *, qint64) { return true; });
        } catch (const Exception &) {
        }
    }
}

} // namespace

void prepareSpareChildren()
{
    if (sampleBitmap().isEmpty())
        sampleBitmap() = makeSampleBitmap();
    if (sampleJpeg().isEmpty()) {
        QImage grey(8, 8, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        sampleJpeg() = encodeJpeg(grey);
    }
}

bool decodedBySpareChild(PictureKind kind)
{
    return !needsWorkerThreads(kind) && kind != PictureKind::Unknown;
}

void runDecodeChild(const DecodeChildStart &start)
{
    beginChild(start.lifelineFd, start.lifelineWriteFd);
    if (!keepOnlyAnswerAndMemory(start.answerFd, start.memoryFd))
        ::_exit(kBadRequest);
    if (!leaveTerminal())
        ::_exit(decodeprotocol::kDecoderNotConfined);

    PictureKind kind = PictureKind::Unknown;
    QByteArray data = requestedBytes(start.request, &kind);

    DecoderConfinement confinement;
    confinement.access =
        kind == PictureKind::Metafile ? DecoderFileAccess::FontsAndPlugins : DecoderFileAccess::None;
    confinement.root = start.root;
    confinement.workerThreads = needsWorkerThreads(kind) ? QThread::idealThreadCount() : 0;
    if (!confinePictureDecoder(confinement))
        ::_exit(decodeprotocol::kDecoderNotConfined);
    decodeAndAnswer(kind, std::move(data));
}

void runSpareChild(const SpareChildStart &start)
{
    beginChild(start.lifelineFd, start.lifelineWriteFd);
    // The socket on 0 and 2, nothing on 1 and 3: the answer pipe and the
    // memory, sent in that order, arrive as 1 and 3, where every child has
    // them.
    if (::dup2(start.socketFd, 0) != 0 || ::dup2(start.socketFd, 2) != 2 || ::close(1) != 0 ||
        ::close_range(3, ~0U, 0) != 0)
        ::_exit(kBadRequest);
    if (!leaveTerminal())
        ::_exit(decodeprotocol::kDecoderNotConfined);

    DecoderConfinement confinement;
    confinement.access = DecoderFileAccess::None;
    confinement.root = start.root;
    confinement.requestSocket = 0;
    if (!confinePictureDecoder(confinement))
        ::_exit(decodeprotocol::kDecoderNotConfined);
    warmUp();

    serverprotocol::Message message;
    int fds[serverprotocol::kMaxDescriptors];
    if (serverprotocol::receiveMessage(0, &message, fds, false, true) != serverprotocol::Received::Message ||
        message.type != serverprotocol::Type::Start || fds[0] != 1 ||
        fds[1] != PictureMemory::kDecoderDescriptor)
        ::_exit(kBadRequest);
    // The server sends one request and hangs up; the socket goes.
    ::close(0);
    ::close(2);
    PictureKind kind = PictureKind::Unknown;
    QByteArray data = requestedBytes(message.request, &kind);
    if (!decodedBySpareChild(kind))
        ::_exit(kBadRequest);
    decodeAndAnswer(kind, std::move(data));
}

} // namespace brennix
