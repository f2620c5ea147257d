#pragma once

#include "picture/picturefile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace brennix {

// The byte protocol between the program and its picture decoder process.
//
// Request (program -> decoder, on the decoder's standard input):
//   "BXq1", kind (u32), byte count (u32), 0 (u32), then the file's bytes.
// Answer (decoder -> program, on its standard output), one of:
//   "BXa1", 0 (u32), width, height, pixel format, byte count (u32 each),
//           then the pixels, rows top down, tightly packed;
//   "BXa1", 1 (u32), 0, 0, 0, message length (u32), then the reader's
//           message in UTF-8.
// All numbers are little-endian. Nothing may follow the payload.
namespace decodeprotocol {

constexpr int kRequestHeaderBytes = 16;
constexpr int kAnswerHeaderBytes = 24;
constexpr int kMaxMessageBytes = 256;

// The request header for `byteCount` bytes of a file of `kind`.
QByteArray requestHeader(PictureKind kind, quint32 byteCount);

// Reads a request header; false when it is not one (wrong magic, an unknown
// kind, or more bytes than a picture file may have).
bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount);

// Writes bytes somewhere; false when they could not all be written.
using AnswerWriter = std::function<bool(const char *data, qint64 size)>;

// Writes the answer for a decoded picture through `write`, header first and
// then one row at a time (no copy of the whole picture). Pictures in other
// pixel formats are converted to the nearest one the protocol carries
// (32-bit RGB, ARGB, premultiplied ARGB or 24-bit RGB). False when the
// picture is empty or beyond the readers' limits, or a write failed.
bool writePictureAnswer(const QImage &picture, const AnswerWriter &write);

// The same answer as one block of bytes (empty for an unusable picture).
QByteArray pictureAnswer(const QImage &picture);

// The whole answer for a failure with the reader's message (cut to
// kMaxMessageBytes).
QByteArray failureAnswer(const QString &message);

} // namespace decodeprotocol

// Reads the decoder's answer as it arrives, in pieces of any size, and checks
// it strictly: the magic, the status, the picture's size against the
// readers' limits, the pixel format, and a byte count that matches them
// exactly. The pixels go straight into the picture as they come; nothing
// more than the header announced is ever kept.
class DecodeAnswerParser {
public:
    enum class State { Reading, Picture, Failure, Malformed };

    // Takes the next piece of the answer. Returns the state after it; once
    // the state is Malformed it stays so.
    State feed(const char *data, qint64 size);

    State state() const { return state_; }
    // Picture or Failure: the answer is complete; any further byte makes it
    // Malformed.
    bool isComplete() const { return state_ == State::Picture || state_ == State::Failure; }
    QImage picture() const { return state_ == State::Picture ? picture_ : QImage(); }
    // The failure's message as the decoder sent it (not yet checked).
    QString message() const;

private:
    bool takeHeader();
    void takePayload(const char *data, qint64 size);

    State state_ = State::Reading;
    QByteArray header_;
    bool headerDone_ = false;
    bool failure_ = false;
    int bytesPerPixel_ = 0;
    qint64 expected_ = 0; // payload bytes announced
    qint64 received_ = 0; // payload bytes taken so far
    QImage picture_;
    QByteArray message_;
};

} // namespace brennix
