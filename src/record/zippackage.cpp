// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/zippackage.h"

#include "base/exception.h"

#include <zip.h>

#include <memory>

namespace brennix {
namespace {

Exception partError(const QString &name, const QString &what)
{
    return Exception(QStringLiteral("The table's part %1 %2").arg(name, what));
}

} // namespace

bool ZipPackage::hasZipSignature(QByteArrayView bytes)
{
    return bytes.startsWith("PK\x03\x04");
}

ZipPackage::ZipPackage(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive_)
            zip_source_free(source);
    }
    zip_error_fini(&error);
}

ZipPackage::~ZipPackage()
{
    if (archive_)
        zip_discard(archive_);
}

bool ZipPackage::contains(const QString &name) const
{
    return archive_ && zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

void ZipPackage::read(const QString &name, qint64 limit,
                      const std::function<bool(QByteArrayView)> &take) const
{
    limit = qMin(limit, kMaxPackagePartBytes);
    const zip_int64_t index =
        archive_ ? zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_NOCASE) : -1;
    if (index < 0)
        throw partError(name, QStringLiteral("is missing."));
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &info) != 0)
        throw partError(name,
                        QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_strerror(archive_))));
    const auto tooLarge = [&] {
        return partError(name,
                         QStringLiteral("unpacks to more than %1 MiB.").arg(limit >> 20 ? limit >> 20 : 1));
    };
    const auto tooTight = [&] {
        return partError(name, QStringLiteral("is packed more tightly than %1 to 1.").arg(kMaxPackRatio));
    };
    // The sizes the package states first; then, while unpacking, what comes.
    if ((info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(limit))
        throw tooLarge();
    // The packed size is the package's claim too: held below what the ratio
    // can multiply without overflow (and far above any part's limit).
    const qint64 packed =
        (info.valid & ZIP_STAT_COMP_SIZE) ? qint64(qMin<zip_uint64_t>(info.comp_size, 1ull << 40)) : 0;
    const qint64 ratioCap = qMax(kPackRatioFloor, packed * kMaxPackRatio);
    if ((info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(ratioCap))
        throw tooTight();

    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(archive_, zip_uint64_t(index), 0),
                                                            zip_fclose);
    if (!file)
        throw partError(name,
                        QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_strerror(archive_))));
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (got < 0)
            throw partError(
                name,
                QStringLiteral("cannot be read: %1").arg(QString::fromUtf8(zip_file_strerror(file.get()))));
        if (got == 0)
            return;
        total += got;
        if (total > limit)
            throw tooLarge();
        if (total > ratioCap)
            throw tooTight();
        if (!take(QByteArrayView(buffer.constData(), qsizetype(got))))
            return;
    }
}

QByteArray ZipPackage::readAll(const QString &name, qint64 limit) const
{
    QByteArray bytes;
    read(name, limit, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

} // namespace brennix
