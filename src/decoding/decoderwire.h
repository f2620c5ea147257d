// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"
#include "picture/picturekind.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace brennix {

class DecoderMemory;

// The program's side of the byte protocol between it and a picture decoder
// (decoder/decoderprotocol.h holds the wire), in Qt's types.
namespace decoderwire {

using decoderprotocol::kAnswerHeaderBytes;
using decoderprotocol::kDecoderNotConfined;
using decoderprotocol::kMaxMessageBytes;
using decoderprotocol::kRequestHeaderBytes;

// The request header for `byteCount` bytes of a file of `kind`, sent after
// it or, with `inMemory`, put in the picture memory.
QByteArray requestHeader(PictureKind kind, quint32 byteCount, bool inMemory = false);

// Reads a request header; false when it is not one (wrong magic, a kind
// the program does not know, more bytes than a picture file may have, or an
// unknown place).
bool parseRequestHeader(const char *header, PictureKind *kind, quint32 *byteCount, bool *inMemory);

// Writes bytes somewhere; false when they could not all be written.
using AnswerWriter = std::function<bool(const char *data, qint64 size)>;

// Answers with a decoded picture: its pixels go into the picture memory at
// descriptor `memoryFd` (DecoderMemory::writePicture), then its header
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

} // namespace decoderwire

// Reads the decoder's answer as it arrives, in pieces of any size, and checks
// it strictly: the magic, the status, the picture's size against the
// readers' limits, the pixel format, and a byte count that matches them
// exactly. Nothing more than the header announced is ever kept.
class DecoderAnswerParser {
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
    // (DecoderMemory::pictureFromMemory, which checks the memory); null in
    // any other state or when the memory does not hold it.
    QImage pictureFromMemory(int memoryFd) const;
    // The same from `memory` (DecoderMemory::takePicture), which nobody
    // else holds any more when `released`.
    QImage pictureFrom(DecoderMemory &memory, bool released) const;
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
