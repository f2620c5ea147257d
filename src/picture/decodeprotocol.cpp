// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/decodeprotocol.h"

#include "picture/pictureconversion.h"
#include "picture/picturelimits.h"
#include "picture/picturememory.h"

#include <QtEndian>

#include <cstring>

namespace brennix {
namespace {

// Builds and checks the little-endian messages that a picture decoder and its caller exchange. The
// request functions pack and unpack a fixed header, while the answer functions reduce a picture to
// a carried format and announce it, or wrap a failure text. Pixels travel through the picture
// memory, so a picture's answer is a header alone. On the receiving side, feed() gathers header
// bytes, takeHeader() judges them once complete, and pictureFromMemory() or message() gives the
// result. Both directions share one format table and one size calculation, which keeps the
// announced byte count and the expected one equal.
constexpr char kRequestMagic[4] = {'B', 'X', 'q', '1'};
constexpr char kAnswerMagic[4] = {'B', 'X', 'a', '1'};

// Pixel formats on the wire.
enum WireFormat : quint32 { WireRgb32 = 1, WireArgb32 = 2, WireArgb32Premultiplied = 3, WireRgb888 = 4 };

struct FormatPair {
    WireFormat wire;
    QImage::Format qt;
};

// The order matters: carriedPicture() picks entry 0 for a converted opaque picture and entry 1 for
// one with alpha.
constexpr FormatPair kFormats[] = {
    {WireRgb32, QImage::Format_RGB32},
    {WireArgb32, QImage::Format_ARGB32},
    {WireArgb32Premultiplied, QImage::Format_ARGB32_Premultiplied},
    {WireRgb888, QImage::Format_RGB888},
};

// Gives the number sent for a kind. parseRequestHeader() inverts it by trying a list of kinds, so
// a new kind needs a case here and a place in that list. Unknown gives 0, which no listed kind
// matches, so such a request is refused.
quint32 wireKind(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return 1;
    case PictureKind::Icon: return 2;
    case PictureKind::Metafile: return 3;
    case PictureKind::Jpeg: return 4;
    case PictureKind::Png: return 5;
    case PictureKind::Unknown: break;
    }
    return 0;
}

// Goes through a byte buffer so the order on the wire doesn't depend on the host's.
void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 u32At(const char *data, int offset)
{
    return qFromLittleEndian<quint32>(data + offset);
}

} // namespace

namespace decodeprotocol {

QByteArray requestHeader(PictureKind kind, quint32 byteCount, bool inMemory)
{
    QByteArray header(kRequestMagic, 4);
    appendU32(header, wireKind(kind));
    appendU32(header, byteCount);
    appendU32(header, inMemory ? 1 : 0);
    return header;
}

// The caller must supply 16 readable bytes. On false, `kind` and `byteCount` are untouched, but
// `inMemory` may already have been written.
bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount, bool *inMemory)
{
    if (std::memcmp(header, kRequestMagic, 4) != 0 || u32At(header, 12) > 1)
        return false;
    *inMemory = u32At(header, 12) == 1;
    const quint32 size = u32At(header, 8);
    if (size > quint32(kMaxPictureFileBytes))
        return false;
    for (PictureKind k : {PictureKind::Bitmap, PictureKind::Icon, PictureKind::Metafile, PictureKind::Jpeg,
                          PictureKind::Png}) {
        if (wireKind(k) == u32At(header, 4)) {
            *kind = k;
            *byteCount = size;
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
    if (!*format) {
        // The alpha test picks both the target format and the table entry, so they agree:
        // Grayscale8 becomes RGB32 with wire value 1, RGBA8888 becomes ARGB32 with wire value 2.
        const bool alpha = image.hasAlphaChannel();
        image = convertedOnThisThread(image, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        *format = &kFormats[alpha ? 1 : 0];
    }
    // Tested after the conversion, so a null result from it is refused as well.
    if (image.isNull() || !pictureSizeAcceptable(image.width(), image.height()))
        return QImage();
    return image;
}

QByteArray headerFor(const QImage &image, const FormatPair &format)
{
    QByteArray header(kAnswerMagic, 4);
    appendU32(header, 0);
    appendU32(header, quint32(image.width()));
    appendU32(header, quint32(image.height()));
    appendU32(header, format.wire);
    appendU32(header, quint32(PictureMemory::pictureBytes(image.width(), image.height(), format.qt)));
    return header;
}

} // namespace

bool writePictureAnswer(const QImage &picture, int memoryFd, const AnswerWriter &write)
{
    const FormatPair *format = nullptr;
    const QImage image = carriedPicture(picture, &format);
    // The pixels go in before the header is sent, because the header completes the answer and the
    // receiver may then read the memory at once. If the memory can't be written, nothing is
    // announced.
    if (image.isNull() || !PictureMemory::writePicture(memoryFd, image))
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
    // The limit counts UTF-8 bytes, not characters, to match the parser's check. "abc" makes an
    // answer of 27 bytes: 24 of header and 3 of text.
    const QByteArray text = message.toUtf8().left(kMaxMessageBytes);
    QByteArray out(kAnswerMagic, 4);
    appendU32(out, 1);
    appendU32(out, 0);
    appendU32(out, 0);
    appendU32(out, 0);
    appendU32(out, quint32(text.size()));
    out.append(text);
    return out;
}

} // namespace decodeprotocol

DecodeAnswerParser::State DecodeAnswerParser::feed(const char *data, qint64 size)
{
    while (size > 0 && state_ != State::Malformed) {
        // Checked before a byte is consumed, so surplus spoils a complete answer whether it comes
        // in the same piece or a later call.
        if (isComplete()) {
            state_ = State::Malformed; // bytes after the announced payload
            break;
        }
        if (!headerDone_) {
            // Takes no more than the header lacks: with 10 bytes held and a piece of 20, it takes
            // 14 and leaves 6 for the message.
            const qint64 take = qMin<qint64>(size, decodeprotocol::kAnswerHeaderBytes - header_.size());
            header_.append(data, take);
            data += take;
            size -= take;
            if (header_.size() == decodeprotocol::kAnswerHeaderBytes && !takeHeader())
                state_ = State::Malformed;
            continue;
        }
        const qint64 take = qMin(size, expected_ - message_.size());
        message_.append(data, take);
        data += take;
        size -= take;
        if (message_.size() == expected_)
            state_ = State::Failure;
    }
    return state_;
}

// Judges the complete header; false makes feed() turn the state to Malformed.
bool DecodeAnswerParser::takeHeader()
{
    const char *h = header_.constData();
    if (std::memcmp(h, kAnswerMagic, 4) != 0)
        return false;
    const quint32 status = u32At(h, 4);
    const quint32 width = u32At(h, 8);
    const quint32 height = u32At(h, 12);
    const quint32 wire = u32At(h, 16);
    const quint32 byteCount = u32At(h, 20);
    headerDone_ = true;
    if (status == 1) {
        if (width != 0 || height != 0 || wire != 0 || byteCount > quint32(decodeprotocol::kMaxMessageBytes))
            return false;
        // An empty message is complete already. With no further byte to come, feed()'s loop would
        // end and leave the state at Reading.
        expected_ = byteCount;
        if (expected_ == 0)
            state_ = State::Failure;
        return true;
    }
    if (status != 0)
        return false;
    const FormatPair *format = nullptr;
    for (const FormatPair &f : kFormats)
        if (f.wire == wire)
            format = &f;
    // The unsigned sizes must pass the limits before they are cast to int and used to compute the
    // byte count.
    if (!format || !pictureSizeAcceptable(width, height))
        return false;
    const qint64 bytes = PictureMemory::pictureBytes(int(width), int(height), format->qt);
    if (bytes <= 0 || qint64(byteCount) != bytes)
        return false;
    width_ = int(width);
    height_ = int(height);
    format_ = format->qt;
    state_ = State::Picture; // the pixels are in the picture memory
    return true;
}

QImage DecodeAnswerParser::pictureFromMemory(int memoryFd) const
{
    // Size and format are set only once a picture header has been accepted.
    if (state_ != State::Picture)
        return QImage();
    return PictureMemory::pictureFromMemory(memoryFd, width_, height_, format_);
}

QString DecodeAnswerParser::message() const
{
    return state_ == State::Failure ? QString::fromUtf8(message_) : QString();
}

} // namespace brennix
