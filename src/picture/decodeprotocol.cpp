#include "picture/decodeprotocol.h"

#include "picture/picturelimits.h"

#include <QtEndian>

#include <cstring>

namespace brennix {
namespace {

constexpr char kRequestMagic[4] = {'B', 'X', 'q', '1'};
constexpr char kAnswerMagic[4] = {'B', 'X', 'a', '1'};

// Pixel formats on the wire.
enum WireFormat : quint32 { WireRgb32 = 1, WireArgb32 = 2, WireArgb32Premultiplied = 3, WireRgb888 = 4 };

struct FormatPair {
    WireFormat wire;
    QImage::Format qt;
    int bytesPerPixel;
};

constexpr FormatPair kFormats[] = {
    {WireRgb32, QImage::Format_RGB32, 4},
    {WireArgb32, QImage::Format_ARGB32, 4},
    {WireArgb32Premultiplied, QImage::Format_ARGB32_Premultiplied, 4},
    {WireRgb888, QImage::Format_RGB888, 3},
};

quint32 wireKind(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return 1;
    case PictureKind::Icon: return 2;
    case PictureKind::Metafile: return 3;
    case PictureKind::Jpeg: return 4;
    case PictureKind::Unknown: break;
    }
    return 0;
}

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

QByteArray requestHeader(PictureKind kind, quint32 byteCount)
{
    QByteArray header(kRequestMagic, 4);
    appendU32(header, wireKind(kind));
    appendU32(header, byteCount);
    appendU32(header, 0);
    return header;
}

bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount)
{
    if (std::memcmp(header, kRequestMagic, 4) != 0 || u32At(header, 12) != 0)
        return false;
    const quint32 size = u32At(header, 8);
    if (size > quint32(kMaxPictureFileBytes))
        return false;
    for (PictureKind k : {PictureKind::Bitmap, PictureKind::Icon, PictureKind::Metafile, PictureKind::Jpeg}) {
        if (wireKind(k) == u32At(header, 4)) {
            *kind = k;
            *byteCount = size;
            return true;
        }
    }
    return false;
}

bool writePictureAnswer(const QImage &picture, const AnswerWriter &write)
{
    QImage image = picture;
    const FormatPair *format = nullptr;
    for (const FormatPair &f : kFormats)
        if (f.qt == image.format())
            format = &f;
    if (!format) {
        const bool alpha = image.hasAlphaChannel();
        image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        format = &kFormats[alpha ? 1 : 0];
    }
    if (image.isNull() || !pictureSizeAcceptable(image.width(), image.height()))
        return false;
    const qint64 rowBytes = qint64(image.width()) * format->bytesPerPixel;
    QByteArray header(kAnswerMagic, 4);
    appendU32(header, 0);
    appendU32(header, quint32(image.width()));
    appendU32(header, quint32(image.height()));
    appendU32(header, format->wire);
    appendU32(header, quint32(rowBytes * image.height()));
    if (!write(header.constData(), header.size()))
        return false;
    for (int y = 0; y < image.height(); ++y)
        if (!write(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes))
            return false;
    return true;
}

QByteArray pictureAnswer(const QImage &picture)
{
    QByteArray out;
    const bool written = writePictureAnswer(picture, [&out](const char *data, qint64 size) {
        out.append(data, size);
        return true;
    });
    return written ? out : QByteArray();
}

QByteArray failureAnswer(const QString &message)
{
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
        if (isComplete()) {
            state_ = State::Malformed; // bytes after the announced payload
            break;
        }
        if (!headerDone_) {
            const qint64 take = qMin<qint64>(size, decodeprotocol::kAnswerHeaderBytes - header_.size());
            header_.append(data, take);
            data += take;
            size -= take;
            if (header_.size() == decodeprotocol::kAnswerHeaderBytes && !takeHeader())
                state_ = State::Malformed;
            continue;
        }
        const qint64 take = qMin(size, expected_ - received_);
        takePayload(data, take);
        data += take;
        size -= take;
    }
    return state_;
}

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
        failure_ = true;
        expected_ = byteCount;
    } else if (status == 0) {
        const FormatPair *format = nullptr;
        for (const FormatPair &f : kFormats)
            if (f.wire == wire)
                format = &f;
        if (!format || !pictureSizeAcceptable(width, height))
            return false;
        if (qint64(byteCount) != qint64(width) * height * format->bytesPerPixel)
            return false;
        picture_ = QImage(int(width), int(height), format->qt);
        if (picture_.isNull())
            return false;
        bytesPerPixel_ = format->bytesPerPixel;
        expected_ = byteCount;
    } else {
        return false;
    }
    if (expected_ == 0)
        state_ = failure_ ? State::Failure : State::Malformed; // a picture has pixels
    return true;
}

void DecodeAnswerParser::takePayload(const char *data, qint64 size)
{
    if (failure_) {
        message_.append(data, size);
    } else {
        // The payload is packed rows; the picture's rows may be padded.
        const qint64 rowBytes = qint64(picture_.width()) * bytesPerPixel_;
        while (size > 0) {
            const int row = int(received_ / rowBytes);
            const qint64 column = received_ % rowBytes;
            const qint64 take = qMin(size, rowBytes - column);
            std::memcpy(picture_.scanLine(row) + column, data, size_t(take));
            data += take;
            size -= take;
            received_ += take;
        }
        if (received_ == expected_)
            state_ = State::Picture;
        return;
    }
    received_ += size;
    if (received_ == expected_)
        state_ = State::Failure;
}

QString DecodeAnswerParser::message() const
{
    return state_ == State::Failure ? QString::fromUtf8(message_) : QString();
}

} // namespace brennix
