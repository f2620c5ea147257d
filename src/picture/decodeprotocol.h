// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "picture/picturekind.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace brennix {

// The byte protocol between the program and its picture decoder process.
//
// Request (program -> decoder, on the decoder's standard input):
//   "BXq1", kind (u32), byte count (u32), where (u32): where 0, the file's
//   bytes follow; where 1, they are at the start of the picture memory
//   (picturememory.h) and nothing follows.
// Answer (decoder -> program, on its standard output), one of:
//   "BXa1", 0 (u32), width, height, pixel format, byte count (u32 each):
//           the pixels are in the picture memory (picturememory.h), the
//           byte count is what they take there; nothing follows;
//   "BXa1", 1 (u32), 0, 0, 0, message length (u32), then the reader's
//           message in UTF-8.
// All numbers are little-endian. Nothing may follow the payload.
namespace decodeprotocol {

// A decoder's exit code when it could not put its confinement on and so
// never decoded: to the program, a decoder that could not start.
constexpr int kDecoderNotConfined = 3;

constexpr int kRequestHeaderBytes = 16;
constexpr int kAnswerHeaderBytes = 24;
constexpr int kMaxMessageBytes = 256;

// The request header for `byteCount` bytes of a file of `kind`, sent after
// it or, with `inMemory`, put in the picture memory.
QByteArray requestHeader(PictureKind kind, quint32 byteCount, bool inMemory = false);

// Reads a request header; false when it is not one (wrong magic, an unknown
// kind, more bytes than a picture file may have, or an unknown place).
bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount, bool *inMemory);

// Writes bytes somewhere; false when they could not all be written.
using AnswerWriter = std::function<bool(const char *data, qint64 size)>;

// Answers with a decoded picture: its pixels go into the picture memory at
// descriptor `memoryFd` (PictureMemory::writePicture), then its header
// through `write`. Pictures in other pixel formats are converted to the
// nearest one the protocol carries (32-bit RGB, ARGB, premultiplied ARGB or
// 24-bit RGB). False when the picture is empty or beyond the readers'
// limits, or the memory or the header could not be written.
bool writePictureAnswer(const QImage &picture, int memoryFd, const AnswerWriter &write);

// The header that announces `picture` (empty for an unusable picture); its
// pixels are not part of it.
QByteArray pictureAnswer(const QImage &picture);

// The whole answer for a failure with the reader's message (cut to
// kMaxMessageBytes).
QByteArray failureAnswer(const QString &message);

} // namespace decodeprotocol

// Reads the decoder's answer as it arrives, in pieces of any size, and checks
// it strictly: the magic, the status, the picture's size against the
// readers' limits, the pixel format, and a byte count that matches them
// exactly. Nothing more than the header announced is ever kept.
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
    // Picture: the announced picture, from the picture memory at `memoryFd`
    // (PictureMemory::pictureFromMemory, which checks the memory); null in
    // any other state or when the memory does not hold it.
    QImage pictureFromMemory(int memoryFd) const;
    // The failure's message as the decoder sent it (not yet checked).
    QString message() const;

private:
    bool takeHeader();

    State state_ = State::Reading;
    QByteArray header_;
    bool headerDone_ = false;
    int width_ = 0;
    int height_ = 0;
    QImage::Format format_ = QImage::Format_Invalid;
    qint64 expected_ = 0; // message bytes announced
    QByteArray message_;
};

} // namespace brennix
