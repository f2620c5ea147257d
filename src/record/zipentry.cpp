// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/zipentry.h"

#include "base/exception.h"
#include "record/zippackage.h"

#include <zip.h>

namespace brennix {
namespace {

QString partMessage(const QString &name, const QString &what)
{
    return QStringLiteral("The table's part %1 %2").arg(name, what);
}

} // namespace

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
    // Unbuffered: the reader asks for large pieces, which go straight to
    // zip_fread.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZipEntry::~ZipEntry() = default;

qint64 ZipEntry::readData(char *data, qint64 maxSize)
{
    // Qt's XML reader takes a failed read as the end of the part: the
    // failure is kept for the reader to throw once it has returned.
    if (!failure_.isEmpty() || !file_)
        return 0;
    const zip_int64_t got = zip_fread(file_.get(), data, zip_uint64_t(qMax<qint64>(maxSize, 0)));
    if (got < 0) {
        failure_ = partMessage(
            name_,
            QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_file_strerror(file_.get()))));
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
