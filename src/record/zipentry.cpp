// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/zipentry.h"

#include "base/exception.h"
#include "record/zippackage.h"

#include <zip.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace brennix {
namespace {

// Parts that unpack to less than this are read as they are asked for: a
// thread would cost more than it saves.
constexpr qint64 kAheadFromBytes = qint64(4) << 20;

QString partMessage(const QString &name, const QString &what)
{
    return QStringLiteral("The table's part %1 %2").arg(name, what);
}

} // namespace

// Unpacks the part into a ring of pieces, on a thread of its own, at most
// kPieces ahead of the reader and no further than `stopAfter` bytes (the
// part's limits: what comes after would be refused).
class ZipEntry::Ahead {
public:
    Ahead(zip_file *file, qint64 stopAfter) : file_(file), stopAfter_(stopAfter)
    {
        for (Piece &piece : pieces_)
            piece.bytes.resize(std::size_t(kPieceBytes));
        thread_ = std::thread([this] { run(); });
    }

    ~Ahead()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Up to `maxSize` of the next bytes; 0 at the end, -1 when libzip
    // failed (errorText() then says why).
    qint64 read(char *data, qint64 maxSize)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return produced_ > consumed_ || done_; });
        if (produced_ == consumed_)
            return failed_ ? -1 : 0;
        Piece &piece = pieces_[consumed_ % kPieces];
        lock.unlock();
        // The thread does not touch a piece it has handed over until it is
        // given back.
        const qint64 n = qMin(maxSize, piece.size - offset_);
        std::memcpy(data, piece.bytes.data() + offset_, std::size_t(n));
        offset_ += n;
        if (offset_ == piece.size) {
            offset_ = 0;
            lock.lock();
            ++consumed_;
            lock.unlock();
            changed_.notify_all();
        }
        return n;
    }

    QString errorText() const { return error_; }

private:
    static constexpr int kPieces = 4;
    static constexpr qint64 kPieceBytes = qint64(1) << 20;
    struct Piece {
        std::vector<char> bytes;
        qint64 size = 0;
    };

    void run()
    {
        qint64 total = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return produced_ - consumed_ < kPieces || stop_; });
            if (stop_)
                return;
            Piece &piece = pieces_[produced_ % kPieces];
            lock.unlock();
            const zip_int64_t got = zip_fread(file_, piece.bytes.data(), zip_uint64_t(kPieceBytes));
            const QString error = got < 0 ? QString::fromUtf8(zip_file_strerror(file_)) : QString();
            lock.lock();
            if (got > 0) {
                piece.size = qint64(got);
                ++produced_;
                total += qint64(got);
            }
            failed_ = got < 0;
            error_ = error;
            done_ = got <= 0 || total > stopAfter_;
            lock.unlock();
            changed_.notify_all();
            if (done_)
                return;
        }
    }

    zip_file *file_;
    const qint64 stopAfter_;
    Piece pieces_[kPieces];
    qint64 offset_ = 0; // the reader's, in the piece it reads

    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 produced_ = 0;
    qint64 consumed_ = 0;
    bool done_ = false;
    bool failed_ = false;
    bool stop_ = false;
    QString error_;
    std::thread thread_;
};

ZipEntry::ZipEntry(zip *archive, const QString &name, qint64 limit)
    : name_(name), file_(nullptr, zip_fclose), limit_(qMin(limit, kMaxPackagePartBytes))
{
    const zip_int64_t index =
        archive ? zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_NOCASE) : -1;
    if (index < 0)
        throw Exception(partMessage(name, QStringLiteral("is missing.")));
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &info) != 0)
        throw Exception(partMessage(
            name, QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_strerror(archive)))));
    // The packed size is the package's claim too: held below what the ratio
    // can multiply without overflow (and far above any part's limit).
    const qint64 packed =
        (info.valid & ZIP_STAT_COMP_SIZE) ? qint64(qMin<zip_uint64_t>(info.comp_size, 1ull << 40)) : 0;
    ratioCap_ = qMax(kPackRatioFloor, packed * kMaxPackRatio);
    // The sizes the package states first; then, while unpacking, what comes.
    if ((info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(limit_))
        throw Exception(partMessage(
            name, QStringLiteral("unpacks to more than %1 MiB.").arg(limit_ >> 20 ? limit_ >> 20 : 1)));
    if ((info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(ratioCap_))
        throw Exception(
            partMessage(name, QStringLiteral("is packed more tightly than %1 to 1.").arg(kMaxPackRatio)));
    file_.reset(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file_)
        throw Exception(partMessage(
            name, QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_strerror(archive)))));
    if ((info.valid & ZIP_STAT_SIZE) && info.size >= zip_uint64_t(kAheadFromBytes)) {
        try {
            ahead_ = std::make_unique<Ahead>(file_.get(), qMin(limit_, ratioCap_));
        } catch (const std::system_error &) {
            // No thread to be had: the part is unpacked as it is read.
        }
    }
    // Unbuffered: the reader asks for large pieces, which go straight to
    // zip_fread.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZipEntry::~ZipEntry() = default;

qint64 ZipEntry::unpack(char *data, qint64 maxSize)
{
    if (ahead_)
        return ahead_->read(data, maxSize);
    return zip_fread(file_.get(), data, zip_uint64_t(qMax<qint64>(maxSize, 0)));
}

qint64 ZipEntry::readData(char *data, qint64 maxSize)
{
    // Qt's XML reader takes a failed read as the end of the part: the
    // failure is kept for the reader to throw once it has returned.
    if (!failure_.isEmpty() || !file_)
        return 0;
    const qint64 got = unpack(data, maxSize);
    if (got < 0) {
        failure_ = partMessage(name_, QStringLiteral("cannot be read: %1")
                                          .arg(ahead_ ? ahead_->errorText()
                                                      : QString::fromUtf8(zip_file_strerror(file_.get()))));
        return 0;
    }
    total_ += got;
    if (total_ > limit_)
        failure_ = partMessage(
            name_, QStringLiteral("unpacks to more than %1 MiB.").arg(limit_ >> 20 ? limit_ >> 20 : 1));
    else if (total_ > ratioCap_)
        failure_ =
            partMessage(name_, QStringLiteral("is packed more tightly than %1 to 1.").arg(kMaxPackRatio));
    return failure_.isEmpty() ? qint64(got) : 0;
}

} // namespace brennix
