// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decoderwire.h"

#include "decoding/decodermemory.h"
#include "picture/pictureconversion.h"
#include "picture/picturelimits.h"

#include <cstring>
#include <string>
#include <utility>

namespace brennix {
namespace {

using decoderprotocol::WireFormat;
using decoderprotocol::WireKind;

// Translates between the program's Qt types and the wire's own, and reads answers back. To answer
// with a picture, the image is brought into a carried format, its pixels go to the picture memory
// and only the header through the writer; a failure carries its text in the answer itself. On the
// reading side feed collects the header and takeHeader checks it; the state that leaves decides
// whether pixels may be taken from the memory or message bytes are still awaited.
struct FormatPair {
    WireFormat wire;
    QImage::Format qt;
};

// The order matters: carriedPicture falls back to entry 0 for opaque pictures and to entry 1 for
// those with alpha.
constexpr FormatPair kFormats[] = {
    {WireFormat::Rgb32, QImage::Format_RGB32},
    {WireFormat::Argb32, QImage::Format_ARGB32},
    {WireFormat::Argb32Premultiplied, QImage::Format_ARGB32_Premultiplied},
    {WireFormat::Rgb888, QImage::Format_RGB888},
};

constexpr std::pair<PictureKind, WireKind> kKinds[] = {
    {PictureKind::Bitmap, WireKind::Bitmap},     {PictureKind::Icon, WireKind::Icon},
    {PictureKind::Metafile, WireKind::Metafile}, {PictureKind::Jpeg, WireKind::Jpeg},
    {PictureKind::Png, WireKind::Png},
};

// Handed to parseAnswer as its size check, so an answer is held to the same limits that
// carriedPicture applies when sending.
bool sizeAcceptable(std::int64_t width, std::int64_t height)
{
    return pictureSizeAcceptable(width, height);
}

} // namespace

namespace decoderwire {

QByteArray requestHeader(PictureKind kind, quint32 byteCount, bool inMemory)
{
    decoderprotocol::Request request;
    for (const auto &[k, wire] : kKinds)
        if (k == kind)
            request.kind = wire;
    request.byteCount = byteCount;
    request.inMemory = inMemory;
    const decoderprotocol::RequestHeader header = decoderprotocol::packRequest(request);
    return QByteArray(header.data(), kRequestHeaderBytes);
}

bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount, bool *inMemory)
{
    decoderprotocol::Request request;
    if (!decoderprotocol::parseRequest(header, &request))
        return false;
    // A kind the wire accepts but the table lacks is refused too; the outputs are written only on
    // a match.
    for (const auto &[k, wire] : kKinds) {
        if (wire == request.kind) {
            *kind = k;
            *byteCount = request.byteCount;
            *inMemory = request.inMemory;
            return true;
        }
    }
    return false;
}

namespace {

// The picture in a format the protocol carries, and that format; null when
// it is empty or beyond the readers' limits.
QImage carriedPicture(const QImage &picture, const FormatPair **format)
{
    QImage image = picture;
    *format = nullptr;
    for (const FormatPair &f : kFormats)
        if (f.qt == image.format())
            *format = &f;
    // A format outside the table, such as Format_Grayscale8, becomes RGB32, or ARGB32 when it has
    // an alpha channel, so the format is never null from here on.
    if (!*format) {
        const bool alpha = image.hasAlphaChannel();
        image = convertedOnThisThread(image, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        *format = &kFormats[alpha ? 1 : 0];
    }
    // Checked after the conversion, so a conversion that gave a null image is caught as well.
    if (image.isNull() || !pictureSizeAcceptable(image.width(), image.height()))
        return QImage();
    return image;
}

QByteArray headerFor(const QImage &image, const FormatPair &format)
{
    const decoderprotocol::AnswerHeader header =
        decoderprotocol::packPictureAnswer(quint32(image.width()), quint32(image.height()), format.wire);
    return QByteArray(header.data(), kAnswerHeaderBytes);
}

} // namespace

bool writePictureAnswer(const QImage &picture, int memoryFd, const AnswerWriter &write)
{
    const FormatPair *format = nullptr;
    const QImage image = carriedPicture(picture, &format);
    // The pixels go first: once the header has arrived, the reader takes the picture as complete
    // and may read the memory.
    if (image.isNull() || !DecoderMemory::writePicture(memoryFd, image))
        return false;
    const QByteArray header = headerFor(image, *format);
    return write(header.constData(), header.size());
}

QByteArray pictureAnswer(const QImage &picture)
{
    const FormatPair *format = nullptr;
    const QImage image = carriedPicture(picture, &format);
    return image.isNull() ? QByteArray() : headerFor(image, *format);
}

QByteArray failureAnswer(const QString &message)
{
    const QByteArray text = message.toUtf8();
    const std::string answer =
        decoderprotocol::packFailureAnswer(std::string(text.constData(), size_t(text.size())));
    return QByteArray(answer.data(), qsizetype(answer.size()));
}

} // namespace decoderwire

// Each pass consumes bytes for the header or for the message, so one piece may hold both. With 10
// message bytes announced, pieces of 6 and 7 leave 3 over: the second fills the message, and the
// next pass finds the answer complete and turns it Malformed.
DecoderAnswerParser::State DecoderAnswerParser::feed(const char *data, qint64 size)
{
    while (size > 0 && state_ != State::Malformed) {
        if (isComplete()) {
            state_ = State::Malformed; // bytes after the announced payload
            break;
        }
        if (!headerDone_) {
            const qint64 take = qMin<qint64>(size, decoderwire::kAnswerHeaderBytes - header_.size());
            header_.append(data, take);
            data += take;
            size -= take;
            if (header_.size() == decoderwire::kAnswerHeaderBytes && !takeHeader())
                state_ = State::Malformed;
            continue;
        }
        // Above 0 here, since an empty message has already completed the answer in takeHeader.
        const qint64 take = qMin(size, expected_ - message_.size());
        message_.append(data, take);
        data += take;
        size -= take;
        if (message_.size() == expected_)
            state_ = State::Failure;
    }
    return state_;
}

bool DecoderAnswerParser::takeHeader()
{
    decoderprotocol::Answer answer;
    headerDone_ = true;
    if (!decoderprotocol::parseAnswer(header_.constData(), &answer, sizeAcceptable))
        return false;
    if (answer.failed) {
        expected_ = answer.byteCount;
        // No byte will follow to complete an empty message in feed, so it is completed here.
        if (expected_ == 0)
            state_ = State::Failure;
        return true;
    }
    const FormatPair *format = nullptr;
    for (const FormatPair &f : kFormats)
        if (f.wire == answer.format)
            format = &f;
    if (!format)
        return false;
    // The memory's own count, which must agree with the wire's.
    const qint64 bytes = DecoderMemory::pictureBytes(int(answer.width), int(answer.height), format->qt);
    // The size and format fields are set only after this check, so no picture is taken with a size
    // whose byte count disagrees.
    if (bytes <= 0 || qint64(answer.byteCount) != bytes)
        return false;
    width_ = int(answer.width);
    height_ = int(answer.height);
    format_ = format->qt;
    state_ = State::Picture; // the pixels are in the picture memory
    return true;
}

QImage DecoderAnswerParser::pictureFromMemory(int memoryFd) const
{
    if (state_ != State::Picture)
        return QImage();
    return DecoderMemory::pictureFromMemory(memoryFd, width_, height_, format_);
}

QImage DecoderAnswerParser::pictureFrom(DecoderMemory &memory, bool released) const
{
    if (state_ != State::Picture)
        return QImage();
    return memory.takePicture(width_, height_, format_, released);
}

QString DecoderAnswerParser::message() const
{
    return state_ == State::Failure ? QString::fromUtf8(message_) : QString();
}

} // namespace brennix
