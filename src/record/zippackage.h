// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

struct zip;

namespace brennix {

class ZipEntry;

// A zip package held in memory (a workbook), read through libzip with
// limits, so a crafted package cannot make its reader unpack without end.

// A part is refused when it unpacks to more than this ... The sheets'
// own bounds (kMaxTableRows, kMaxSheetText) end the reading of a real sheet
// long before: a 100,000-row sheet a spreadsheet program writes is about
// 200 MiB of markup. This bounds the time markup that holds no cells can
// take (a minute or so), as the ratio bounds what a small file can unpack to.
constexpr qint64 kMaxPackagePartBytes = qint64(1) << 30;
// ... or, when it unpacks to more than kPackRatioFloor bytes, when it
// unpacks to more than this many times its packed size.
constexpr qint64 kMaxPackRatio = 500;
constexpr qint64 kPackRatioFloor = qint64(1) << 20;

class ZipPackage {
public:
    // Whether `bytes` begin as a zip file does (a local file header).
    static bool hasZipSignature(QByteArrayView bytes);

    // Opens the package in `bytes`, which must outlive it. isOpen() is false
    // when libzip cannot read it as a zip file.
    explicit ZipPackage(const QByteArray &bytes);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    bool isOpen() const { return archive_ != nullptr; }

    // A reader of the same bytes of its own, for another thread: one
    // archive is never read from two threads at once.
    std::unique_ptr<ZipPackage> another() const { return std::make_unique<ZipPackage>(bytes_); }

    // Whether the package holds the part `name` (letter case ignored, as
    // packages name their parts in any case).
    bool contains(const QString &name) const;

    // Unpacks the part `name` and hands it to `take` piece by piece, in
    // order, until it ends or `take` returns false. Throws Exception "The
    // table's part NAME ..." when the part is missing, unpacks to more than
    // `limit` bytes or kMaxPackagePartBytes, is packed more tightly than
    // kMaxPackRatio, or cannot be unpacked (libzip's reason, e.g. a CRC
    // error or an encrypted part).
    void read(const QString &name, qint64 limit, const std::function<bool(QByteArrayView)> &take) const;

    // The part `name` as a device that unpacks it as it is read (see
    // ZipEntry), with the limits and refusals of read().
    std::unique_ptr<ZipEntry> open(const QString &name, qint64 limit) const;

    // The whole part, at most `limit` bytes (see read()).
    QByteArray readAll(const QString &name, qint64 limit) const;

private:
    QByteArray bytes_; // shared, not copied
    zip *archive_ = nullptr;
};

} // namespace brennix
