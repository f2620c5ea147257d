// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

struct zip;
struct zip_file;

namespace brennix {

// One part of a zip package, unpacked as it is read (zip_fread), within
// the limits of ZipPackage::read. A failure (a limit passed, a CRC error)
// ends the part early, as if it ended there; failure() then says why, so
// a reader that pulls through Qt code throws only once it has returned.
// A large part is unpacked a few pieces ahead on a thread of its own while
// its reader reads the piece before: on two cores, reading a sheet then
// costs little more than the longer of the two.
class ZipEntry : public QIODevice {
public:
    // Opens the part `name` of `archive` for reading at most `limit` bytes.
    // Throws Exception "The table's part NAME ..." when the part is missing,
    // cannot be opened, or states a size over the limits (see
    // ZipPackage::read).
    ZipEntry(zip *archive, const QString &name, qint64 limit);
    ~ZipEntry() override;

    bool isSequential() const override { return true; }

    // Why the reading ended early ("The table's part NAME unpacks to more
    // than ..."); empty while nothing failed.
    const QString &failure() const { return failure_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    class Ahead;
    // The next bytes of the part: from the thread ahead when there is one.
    qint64 unpack(char *data, qint64 maxSize);

    QString name_;
    std::unique_ptr<zip_file, int (*)(zip_file *)> file_;
    std::unique_ptr<Ahead> ahead_; // ends before file_ is closed
    qint64 limit_ = 0;
    qint64 ratioCap_ = 0;
    qint64 total_ = 0;
    QString failure_;
};

} // namespace brennix
