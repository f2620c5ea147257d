// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"

#include <QImage>
#include <QObject>

namespace brennix {

// The memory a decoder process writes its picture's pixels into, so that
// only a small header travels through its output pipe.
//
// The program makes it before it starts the decoder: a memory file
// (memfd) decoderprotocol::kMemoryBytes long (sparse), sealed against
// growing and shrinking, that
// the decoder inherits as descriptor kDecoderDescriptor. Its size never
// changes, so a mapping of its first bytes can never lose its pages. Once
// the decoder has answered and ended, pictureFromMemory() seals the file
// against writing and wraps a read-only mapping in a QImage (a small
// picture's pixels are copied out instead, after the sealing): a large
// picture is never copied, and nobody (the decoder, a process it left
// behind) can change the pixels afterwards.
//
// The same memory carries the file's bytes to the decoder: the program puts
// them at decoderprotocol::kFileBytesOffset before the request
// (putFileBytes, putFileFrom), and the decoder reads them there while it
// decodes the pixels straight into their place at the start.
//
// Layout of the picture: the rows top down, each as long as QImage makes them for that
// width and format (padded to 4 bytes), from the file's first byte.
//
// A memory nobody else holds any more (its run's decoder has ended and its
// server has said so) may carry the next picture once it holds nothing
// again (clearForNextPicture): the program's own system calls for a fresh
// memory file and its closing are most of what a small picture costs it.
class DecoderMemory : public QObject {
    Q_OBJECT
public:
    // The descriptor number the decoder finds the memory at.
    static constexpr int kDecoderDescriptor = decoderprotocol::kMemoryDescriptor;

    // Makes the memory file (close-on-exec in this process); isValid() is
    // false when it could not be made.
    explicit DecoderMemory(QObject *parent = nullptr);
    ~DecoderMemory() override;
    DecoderMemory(const DecoderMemory &) = delete;
    DecoderMemory &operator=(const DecoderMemory &) = delete;

    bool isValid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // In a child process between fork and exec (async-signal-safe): puts the
    // memory at kDecoderDescriptor, inherited across exec.
    static void inheritAsDecoderDescriptor(int fd);

    // The bytes a picture of this size and format takes in the memory; 0
    // when the size is beyond the readers' limits or the format is not one
    // the decoder sends.
    static qint64 pictureBytes(int width, int height, QImage::Format format);

    // Program side, before the decoder is asked: puts the file's bytes at
    // their place in the memory. False when they do not fit or the write
    // failed.
    bool putFileBytes(const QByteArray &bytes);
    // The same for at most `size` bytes read from the start of the open
    // file `fd` (its position untouched): a small file (at most 64 KiB)
    // read and written in one go each, a larger one copied by the kernel
    // (copy_file_range, else sendfile) without passing through this
    // process's memory. Returns how many were copied, fewer when the file
    // ends sooner; -1 when `size` is more than a picture file may have or
    // a copy failed.
    qint64 putFileFrom(int fd, qint64 size);

    // Decoder side: the file's bytes at their place in the memory at
    // descriptor `fd`, `size` of them, as a read-only mapping (no copy);
    // `*ok` false when they could not be mapped. The mapping stays until
    // unmapFileBytes().
    static QByteArray mapFileBytes(int fd, qint64 size, bool *ok);
    static void unmapFileBytes(QByteArray &bytes);

    // Decoder side: copies `picture` (in a format pictureBytes() accepts)
    // into the memory at descriptor `fd`. False when `fd` is not a memory
    // file at least that long or it could not be mapped.
    static bool writePicture(int fd, const QImage &picture);

    // Program side: the picture the memory at `fd` holds, after checking it
    // strictly: the size and format within the limits, the file sealed
    // against growing, shrinking, writing and further sealing (the write and
    // seal seals are added here; a file that refuses them is rejected), and
    // long enough for the mapping. The pages beyond the picture are freed.
    // Null when any check fails. A large picture keeps the mapping (not the
    // descriptor) until its last copy goes; a small one (at most 64 KiB of
    // pixels) is a copy of its own. With `released`, the caller knows
    // nobody else holds the memory any more: a small picture is then copied
    // out without the write and seal seals, and the memory may be used
    // again.
    static QImage pictureFromMemory(int fd, int width, int height, QImage::Format format,
                                    bool released = false);
    // The same for this memory, noting where the picture lay for
    // clearForNextPicture(); a small picture from it, `released`, is read
    // out without the checks of a memory from elsewhere (its size was fixed
    // when this program made it).
    QImage takePicture(int width, int height, QImage::Format format, bool released);

    // Program side, once nobody else holds the memory: makes it hold
    // nothing again, for the next picture. The places this program put a
    // file's bytes in and took a picture's pixels from are written over
    // with zeros, their pages kept; the memory must then have no page
    // outside them (a decoder that wrote elsewhere), else every page is
    // freed, and it must have none left. False when the memory cannot be
    // used again (sealed any further than its size, or pages left after
    // all): it is to be closed.
    bool clearForNextPicture();

private:
    int fd_ = -1;
    // The most bytes this program has put at kFileBytesOffset, and taken as
    // pixels from the start, since the memory last held nothing.
    qint64 fileExtent_ = 0;
    qint64 pixelExtent_ = 0;
};

} // namespace brennix
