// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/decodermemory.h"

#include "picture/picturelimits.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix {
namespace {

constexpr qint64 kFileOffset = decoderprotocol::kFileBytesOffset;

constexpr int kSizeSeals = F_SEAL_GROW | F_SEAL_SHRINK;
// The seal some systems put on every memory file they make (its mode
// fixed), which changes nothing here.
#ifdef F_SEAL_EXEC
constexpr int kExecSeal = F_SEAL_EXEC;
#else
constexpr int kExecSeal = 0x0020;
#endif
constexpr int kAllSeals = kSizeSeals | F_SEAL_WRITE | F_SEAL_SEAL;

// Pictures up to this many bytes are copied out of the memory rather than
// mapped (a 128 x 128 one of 32 bits a pixel).
constexpr qint64 kCopiedPictureBytes = qint64(64) << 10;

// Files up to this many bytes are copied into the memory through a buffer
// of this process: two calls, where the kernel's copy between two file
// systems (the file's and the memory's) takes more.
constexpr qint64 kBufferedFileBytes = qint64(64) << 10;

// A memory used again has at most this many bytes in each of its two places
// written over with zeros; beyond that its pages are freed instead.
constexpr qint64 kZeroedBytes = qint64(256) << 10;

// Zeros to write over a place with.
constexpr qint64 kZeroBytes = qint64(64) << 10;
const char kZeros[kZeroBytes] = {};

qint64 rowBytes(int width, QImage::Format format)
{
    int depth = 0;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: depth = 32; break;
    case QImage::Format_RGB888: depth = 24; break;
    default: return 0;
    }
    return ((qint64(width) * depth + 31) >> 5) << 2; // QImage's own row length
}

qint64 pageRounded(qint64 bytes)
{
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page * page;
}

// Unmaps a picture's pixels when the last QImage over them goes.
struct Mapping {
    void *address;
    size_t length;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

// The picture at the start of the memory at `fd`, `bytes` long, read into
// an image of its own; null when it could not be read whole.
QImage copiedPicture(int fd, int width, int height, QImage::Format format, qint64 bytes)
{
    QImage picture(width, height, format);
    if (picture.isNull() || picture.bytesPerLine() != rowBytes(width, format) ||
        picture.sizeInBytes() != bytes)
        return QImage();
    auto *to = reinterpret_cast<char *>(picture.bits());
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, to + done, size_t(bytes - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return QImage();
        done += got;
    }
    return picture;
}

} // namespace

DecoderMemory::DecoderMemory(QObject *parent) : QObject(parent)
{
    const int fd = ::memfd_create("brennix-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return;
    // Sparse: only the pages the decoder writes take memory.
    if (::ftruncate(fd, decoderprotocol::kMemoryBytes) != 0 || ::fcntl(fd, F_ADD_SEALS, kSizeSeals) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

DecoderMemory::~DecoderMemory()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DecoderMemory::inheritAsDecoderDescriptor(int fd)
{
    if (fd == kDecoderDescriptor)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, kDecoderDescriptor); // the copy is inherited
}

namespace {

// Writes all `size` bytes at `offset` of `fd`; false when a write failed.
bool writeAllAt(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size_t(size - done), offset + done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// Writes zeros over `size` bytes at `offset` of `fd`.
bool zeroAt(int fd, qint64 offset, qint64 size)
{
    while (size > 0) {
        const qint64 take = qMin(size, kZeroBytes);
        if (!writeAllAt(fd, kZeros, take, offset))
            return false;
        offset += take;
        size -= take;
    }
    return true;
}

} // namespace

bool DecoderMemory::putFileBytes(const QByteArray &bytes)
{
    if (fd_ < 0 || bytes.size() > kMaxPictureFileBytes)
        return false;
    // Noted first: a write that fails part way has written some.
    fileExtent_ = qMax(fileExtent_, qint64(bytes.size()));
    return writeAllAt(fd_, bytes.constData(), bytes.size(), kFileOffset);
}

qint64 DecoderMemory::putFileFrom(int fd, qint64 size)
{
    if (fd_ < 0 || fd < 0 || size < 0 || size > kMaxPictureFileBytes)
        return -1;
    fileExtent_ = qMax(fileExtent_, size);
    if (size <= kBufferedFileBytes) {
        char buffer[kBufferedFileBytes];
        qint64 got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, buffer + got, size_t(size - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1; // a read error
            if (n == 0)
                break; // the file is shorter than it was
            got += n;
        }
        return writeAllAt(fd_, buffer, got, kFileOffset) ? got : -1;
    }
    loff_t from = 0;
    loff_t to = kFileOffset;
    bool kernelCopies = true;
    bool failed = false;
    while (from < size) {
        ssize_t copied = -1;
        if (kernelCopies) {
            copied = ::copy_file_range(fd, &from, fd_, &to, size_t(size - from), 0);
            // Files on some file systems, or on two different ones, cannot
            // be copied so.
            if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
                kernelCopies = false;
                if (::lseek(fd_, to, SEEK_SET) != to)
                    return -1;
                continue;
            }
        } else {
            off_t offset = from;
            copied = ::sendfile(fd_, fd, &offset, size_t(size - from));
            if (copied > 0)
                from = offset;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        failed = copied < 0; // a read error
        if (copied <= 0)
            break; // or the file is shorter than it was
    }
    // The memory's position back where a decoder that writes its pixels
    // (a named command's) expects it.
    if (!kernelCopies && ::lseek(fd_, 0, SEEK_SET) != 0)
        return -1;
    return failed ? -1 : qint64(from);
}

QByteArray DecoderMemory::mapFileBytes(int fd, qint64 size, bool *ok)
{
    *ok = size == 0;
    if (size <= 0 || size > kMaxPictureFileBytes)
        return QByteArray();
    // Populated at once: the pages exist already, the program wrote them.
    void *address = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, kFileOffset);
    if (address == MAP_FAILED)
        return QByteArray();
    *ok = true;
    return QByteArray::fromRawData(static_cast<const char *>(address), qsizetype(size));
}

void DecoderMemory::unmapFileBytes(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    void *address = const_cast<char *>(bytes.constData());
    const size_t length = size_t(bytes.size());
    bytes = QByteArray();
    ::munmap(address, length);
}

qint64 DecoderMemory::pictureBytes(int width, int height, QImage::Format format)
{
    if (!pictureSizeAcceptable(width, height))
        return 0;
    return rowBytes(width, format) * height;
}

bool DecoderMemory::writePicture(int fd, const QImage &picture)
{
    const qint64 bytes = pictureBytes(picture.width(), picture.height(), picture.format());
    struct stat info {};
    if (bytes <= 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < bytes)
        return false;
    // Populated at once: mostly the pages the file's bytes came in.
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED)
        return false;
    auto *out = static_cast<uchar *>(address);
    const qint64 row = rowBytes(picture.width(), picture.format());
    if (picture.bytesPerLine() == row) {
        std::memcpy(out, picture.constBits(), size_t(bytes));
    } else {
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(out + y * row, picture.constScanLine(y), size_t(row));
    }
    return ::munmap(address, size_t(bytes)) == 0;
}

QImage DecoderMemory::takePicture(int width, int height, QImage::Format format, bool released)
{
    const qint64 bytes = pictureBytes(width, height, format);
    pixelExtent_ = qMax(pixelExtent_, bytes);
    // This memory's size is fixed since it was made, and nobody else holds
    // it: a small picture is read out at once.
    if (released && fd_ >= 0 && bytes > 0 && bytes <= kCopiedPictureBytes)
        return copiedPicture(fd_, width, height, format, bytes);
    return pictureFromMemory(fd_, width, height, format, released);
}

bool DecoderMemory::clearForNextPicture()
{
    // Sealed any further (frozen for a mapped picture, or by a decoder): a
    // later picture could not be frozen in it.
    const int seals = fd_ >= 0 ? ::fcntl(fd_, F_GET_SEALS) : -1;
    if (seals < 0 || (seals & ~kExecSeal) != kSizeSeals)
        return false;
    // The two places, whole pages, written over: every page in them is
    // there afterwards, so a count of the pages tells whether any lies
    // elsewhere.
    const qint64 pixels = pageRounded(pixelExtent_);
    const qint64 file = pageRounded(fileExtent_);
    struct stat info {};
    if (pixels <= kZeroedBytes && file <= kZeroedBytes && zeroAt(fd_, 0, pixels) &&
        zeroAt(fd_, kFileOffset, file) && ::fstat(fd_, &info) == 0 &&
        qint64(info.st_blocks) * 512 == pixels + file)
        return true;
    // Too much to write over, or pages elsewhere: all of them go.
    pixelExtent_ = fileExtent_ = 0;
    return ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, decoderprotocol::kMemoryBytes) ==
               0 &&
           ::fstat(fd_, &info) == 0 && info.st_blocks == 0;
}

QImage DecoderMemory::pictureFromMemory(int fd, int width, int height, QImage::Format format, bool released)
{
    const qint64 bytes = pictureBytes(width, height, format);
    if (bytes <= 0 || fd < 0)
        return QImage();
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSizeSeals) != kSizeSeals)
        return QImage(); // not a memory file whose size is fixed
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < bytes)
        return QImage(); // shorter than the picture: a mapping would fault
    // A small picture is copied out: one read costs less than a mapping's
    // set-up, its page faults and its unmapping, and the memory goes as
    // soon as its descriptor is closed.
    const bool copied = bytes <= kCopiedPictureBytes;
    // Whatever the decoder wrote beyond the picture is dropped before the
    // file is frozen (a file without room beyond keeps what it has).
    const qint64 kept = pageRounded(bytes);
    if (!copied && info.st_size > kept)
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kept, info.st_size - kept);
    // Refused while anyone still has it mapped for writing; a file someone
    // else has already sealed completely is as good. A copy from a memory
    // nobody else holds needs no seal: nobody can write it meanwhile.
    if (!(copied && released)) {
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL);
        const int sealed = ::fcntl(fd, F_GET_SEALS);
        if (sealed < 0 || (sealed & kAllSeals) != kAllSeals)
            return QImage();
    }
    if (copied)
        return copiedPicture(fd, width, height, format, bytes);
    void *address = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return QImage();
    auto *mapping = new Mapping{address, size_t(bytes)};
    // Read-only pixels: any change to the picture works on a copy.
    QImage picture(static_cast<const uchar *>(address), width, height, rowBytes(width, format), format, unmap,
                   mapping);
    if (picture.isNull())
        unmap(mapping);
    return picture;
}

} // namespace brennix
