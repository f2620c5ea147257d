// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/metafilechild.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "decoder/decoderconfinement.h"
#include "decoding/decodermemory.h"
#include "decoding/decodermessages.h"
#include "decoding/decoderwire.h"
#include "picture/picturereaders.h"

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
    static_assert(DecoderMemory::kDecoderDescriptor == 3, "the memory follows standard error");
    // Out of the way first, so that neither lands on the other's number.
    const int answer = ::fcntl(answerFd, F_DUPFD, 10);
    const int memory = ::fcntl(memoryFd, F_DUPFD, 10);
    if (answer < 0 || memory < 0 || ::dup2(answer, 1) != 1 ||
        ::dup2(memory, DecoderMemory::kDecoderDescriptor) != DecoderMemory::kDecoderDescriptor)
        return false;
    ::close(0);
    ::close(2);
    return ::close_range(4, ~0U, 0) == 0;
}

// How a metafile's child is confined: its fonts may be read, and QPainter
// may hand work to Qt's thread pool, whose threads are made before the
// filter.
DecoderConfinement metafileConfinement(const QByteArray &root)
{
    DecoderConfinement confinement;
    confinement.access = DecoderFileAccess::FontsAndPlugins;
    confinement.root = root;
    confinement.workerThreads = QThread::idealThreadCount();
    return confinement;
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
    if (!decoderwire::parseRequestHeader(request.constData(), kind, &byteCount, &inMemory) || !inMemory ||
        *kind != PictureKind::Metafile)
        ::_exit(kBadRequest);
    bool mapped = false;
    QByteArray data = DecoderMemory::mapFileBytes(DecoderMemory::kDecoderDescriptor, byteCount, &mapped);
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
        // The file's bytes are not needed any more.
        DecoderMemory::unmapFileBytes(data);
        written = decoderwire::writePictureAnswer(picture, DecoderMemory::kDecoderDescriptor, write);
        if (!written) {
            const QByteArray answer = decoderwire::failureAnswer(pictureFailureMessage(kind));
            written = write(answer.constData(), answer.size());
        }
    } catch (const Exception &e) {
        const QByteArray answer = decoderwire::failureAnswer(e.message());
        written = write(answer.constData(), answer.size());
    } catch (const std::bad_alloc &) {
        ::_exit(kNoMemory);
    }
    // The answer's end: the program takes it now, not once this process
    // has been taken down. No other clean-up: the process owns nothing
    // anyone else will see.
    ::close(1);
    ::_exit(written ? kAnswered : kWriteFailed);
}

// The small metafile a spare decodes, made by the server from nothing
// outside (prepareSpareChildren()).
QByteArray &sample()
{
    static QByteArray made;
    return made;
}

void putU16(QByteArray &bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}
void putU32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// A placeable metafile of 60 x 20 units that writes a word with the default
// font: drawing it loads the font and renders its glyphs.
QByteArray makeSampleMetafile()
{
    constexpr quint16 kWidth = 60;
    constexpr quint16 kHeight = 20;
    const QByteArray text("Ag 12");
    const QByteArray padded = text + QByteArray(text.size() % 2, '\0');
    const quint32 textOutWords = 3 + 1 + quint32(padded.size()) / 2 + 2;
    QByteArray records;
    putU32(records, 5); // SETWINDOWORG 0, 0
    for (quint16 word : {quint16(0x020B), quint16(0), quint16(0)})
        putU16(records, word);
    putU32(records, 5); // SETWINDOWEXT
    for (quint16 word : {quint16(0x020C), kHeight, kWidth})
        putU16(records, word);
    putU32(records, textOutWords); // TEXTOUT at (4, 15)
    putU16(records, 0x0521);
    putU16(records, quint16(text.size()));
    records.append(padded);
    putU16(records, 15);
    putU16(records, 4);
    putU32(records, 3); // EOF
    putU16(records, 0);

    QByteArray bytes;
    putU32(bytes, 0x9AC6CDD7);
    for (quint16 word : {quint16(0), quint16(0), quint16(0), kWidth, kHeight, quint16(96)})
        putU16(bytes, word);
    putU32(bytes, 0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    putU16(bytes, checksum);
    putU16(bytes, 1);
    putU16(bytes, 9);
    putU16(bytes, 0x0300);
    putU32(bytes, quint32(18 + records.size()) / 2);
    putU16(bytes, 0);
    putU32(bytes, textOutWords);
    putU16(bytes, 0);
    return bytes + records;
}

// The code and the heap a decode uses, brought in while the spare waits:
// the sample, decoded and dropped. A picture's decode then finds them in
// place, instead of faulting them in while the program waits.
void warmUp()
{
    try {
        const QImage picture = decodePicture(PictureKind::Metafile, sample());
        decoderwire::writePictureAnswer(picture, -1, [](const char *, qint64) { return true; });
    } catch (const Exception &) {
    }
}

} // namespace

void prepareSpareChildren()
{
    if (sample().isEmpty())
        sample() = makeSampleMetafile();
}

void runMetafileChild(const MetafileChildStart &start)
{
    beginChild(start.lifelineFd, start.lifelineWriteFd);
    if (!keepOnlyAnswerAndMemory(start.answerFd, start.memoryFd))
        ::_exit(kBadRequest);
    if (!leaveTerminal())
        ::_exit(decoderwire::kDecoderNotConfined);

    PictureKind kind = PictureKind::Unknown;
    QByteArray data = requestedBytes(start.request, &kind);

    if (!confinePictureDecoder(metafileConfinement(start.root)))
        ::_exit(decoderwire::kDecoderNotConfined);
    decodeAndAnswer(kind, std::move(data));
}

void runSpareChild(const SpareChildStart &start)
{
    beginChild(start.lifelineFd, start.lifelineWriteFd);
    // The socket on 0, the answer pipe on 1, the lifeline's read end (where
    // nothing can be written) on 2, and on 3 until the request comes, so
    // that the worker threads and the samples' decode take other numbers.
    // Then the memory arrives as 3, where every child has it. (The server's
    // descriptors are all above 2, so none of these lands on another.)
    if (::dup2(start.socketFd, 0) != 0 || ::dup2(start.answerFd, 1) != 1 ||
        ::dup2(start.lifelineFd, 2) != 2 || ::close_range(3, ~0U, 0) != 0 || ::dup2(2, 3) != 3)
        ::_exit(kBadRequest);
    if (!leaveTerminal())
        ::_exit(decoderwire::kDecoderNotConfined);

    DecoderConfinement confinement = metafileConfinement(start.root);
    confinement.requestSocket = 0;
    if (!confinePictureDecoder(confinement))
        ::_exit(decoderwire::kDecoderNotConfined);
    warmUp();
    ::close(3);

    decodermessages::Message message;
    int fds[decodermessages::kMaxDescriptors];
    if (decodermessages::receiveMessage(0, &message, fds, false, true) !=
            decodermessages::Received::Message ||
        message.type != decodermessages::Type::Start || fds[0] != DecoderMemory::kDecoderDescriptor)
        ::_exit(kBadRequest);
    // The server sends one request and hangs up; the socket goes.
    ::close(0);
    ::close(2);
    PictureKind kind = PictureKind::Unknown;
    QByteArray data = requestedBytes(message.request, &kind);
    decodeAndAnswer(kind, std::move(data));
}

} // namespace brennix
