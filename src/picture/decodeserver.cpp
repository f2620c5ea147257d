// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decodeserver.h"

#include "base/exception.h"
#include "base/filewrite.h"
#include "picture/decodeprotocol.h"
#include "picture/decoderconfinement.h"
#include "picture/decoderlauncher.h"
#include "picture/picturememory.h"
#include "picture/picturereaders.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <new>

#include <poll.h>
#include <unistd.h>

namespace brennix {
namespace {

// Exit codes when no answer could be sent; the program only tells "answered"
// from "did not".
// kDecoderNotConfined (decodeserver.h) tells the program the decoder never
// got as far as decoding.
enum ExitCode { kAnswered = 0, kBadRequest = 2, kNoMemory = 4, kWriteFailed = 5 };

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

} // namespace

void servePictureDecoderIfAsked(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kPictureDecoderArgument) == 0)
        runPictureDecoder();
    DecoderLauncher::standard().serveFromOwnProgram();
}

void runPictureDecoder()
{
    closeInheritedDescriptors();
    if (!leaveTerminal())
        ::_exit(kDecoderNotConfined);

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
    if (!confinePictureDecoder(kind == PictureKind::Metafile ? DecoderFileAccess::FontsAndPlugins
                                                             : DecoderFileAccess::None))
        ::_exit(kDecoderNotConfined);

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
