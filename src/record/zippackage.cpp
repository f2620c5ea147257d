// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/zippackage.h"

#include "base/exception.h"
#include "record/zipentry.h"

#include <zip.h>

#include <memory>

namespace brennix {

// Opens a zip archive over bytes in memory and unpacks its parts through ZipEntry, which applies
// the size and ratio limits. readAll() gathers the pieces read() hands out, and read() pulls them
// from the device open() makes.
bool ZipPackage::hasZipSignature(QByteArrayView bytes)
{
    return bytes.startsWith("PK\x03\x04");
}

ZipPackage::ZipPackage(const QByteArray &bytes) : bytes_(bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 keeps libzip from freeing the buffer; it reads the bytes in place, so they must stay
    // put while archive_ is open.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // Only a successful open takes over the source.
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

std::unique_ptr<ZipEntry> ZipPackage::open(const QString &name, qint64 limit) const
{
    // With a null archive_, ZipEntry's constructor throws that the part is missing.
    return std::make_unique<ZipEntry>(archive_, name, limit);
}

void ZipPackage::read(const QString &name, qint64 limit,
                      const std::function<bool(QByteArrayView)> &take) const
{
    const std::unique_ptr<ZipEntry> entry = open(name, limit);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = entry->read(buffer.data(), buffer.size());
        // Tested before got, since ZipEntry turns a failure into 0 bytes: a part cut short would
        // otherwise pass for a complete one.
        if (!entry->failure().isEmpty())
            throw Exception(entry->failure());
        if (got == 0 || !take(QByteArrayView(buffer.constData(), qsizetype(got))))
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
