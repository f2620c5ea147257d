// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/decodechild.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "decoder/decoderconfinement.h"
#include "picture/decodeprotocol.h"
#include "picture/picturememory.h"
#include "picture/picturereaders.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QThread>

#include <csignal>
#include <new>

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

void runDecodeChild(const DecodeChildStart &start)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(start.lifelineWriteFd);
    if (serverGone(start.lifelineFd))
        ::_exit(kBadRequest);
    ::prctl(PR_SET_NAME, "brennix-picture");
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (!keepOnlyAnswerAndMemory(start.answerFd, start.memoryFd))
        ::_exit(kBadRequest);
    if (!leaveTerminal())
        ::_exit(decodeprotocol::kDecoderNotConfined);

    PictureKind kind = PictureKind::Unknown;
    quint32 byteCount = 0;
    bool inMemory = false;
    if (!decodeprotocol::parseRequestHeader(start.request.constData(), &kind, &byteCount, &inMemory) ||
        !inMemory)
        ::_exit(kBadRequest);
    bool mapped = false;
    QByteArray data = PictureMemory::mapFileBytes(PictureMemory::kDecoderDescriptor, byteCount, &mapped);
    if (!mapped)
        ::_exit(kBadRequest);

    DecoderConfinement confinement;
    confinement.access =
        kind == PictureKind::Metafile ? DecoderFileAccess::FontsAndPlugins : DecoderFileAccess::None;
    confinement.root = start.root;
    confinement.workerThreads = needsWorkerThreads(kind) ? QThread::idealThreadCount() : 0;
    if (!confinePictureDecoder(confinement))
        ::_exit(decodeprotocol::kDecoderNotConfined);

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

} // namespace brennix
