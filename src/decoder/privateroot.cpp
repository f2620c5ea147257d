// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/privateroot.h"

#include <QFile>

#include <cerrno>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace brennix {
namespace {

// Builds two root folders on a small tmpfs mounted over /tmp: one left empty, one where the
// metafile folders appear through read-only bind mounts. The tmpfs must stay writable until the
// last mount point is made, so it turns read-only at the very end. The first failing step ends the
// build, and the caller gets the paths only when all steps have worked.
constexpr char kBase[] = "/tmp";

// Makes each prefix in turn: /tmp/metafile/usr takes three mkdir calls, and a folder that exists
// already, such as /tmp, counts as made.
bool makeFolders(const QByteArray &path)
{
    QByteArray sofar;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        sofar += '/' + part;
        if (::mkdir(sofar.constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The flags a bind mount of `source` must keep when it is made read-only:
// a mount's locked flags cannot be dropped in a user namespace.
unsigned long lockedFlags(const QByteArray &source)
{
    struct statvfs info {};
    if (::statvfs(source.constData(), &info) != 0)
        return 0;
    unsigned long flags = 0;
    if (info.f_flag & ST_NOSUID)
        flags |= MS_NOSUID;
    if (info.f_flag & ST_NODEV)
        flags |= MS_NODEV;
    if (info.f_flag & ST_NOEXEC)
        flags |= MS_NOEXEC;
    if (info.f_flag & ST_NOATIME)
        flags |= MS_NOATIME;
    if (info.f_flag & ST_NODIRATIME)
        flags |= MS_NODIRATIME;
    if (info.f_flag & ST_RELATIME)
        flags |= MS_RELATIME;
    return flags;
}

bool bindReadOnly(const QByteArray &source, const QByteArray &target)
{
    // Linux ignores MS_RDONLY on the call that creates a bind mount, so a second call remounts it
    // read-only.
    return makeFolders(target) &&
           ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, target.constData(), nullptr,
                   MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | lockedFlags(source),
                   nullptr) == 0;
}

} // namespace

bool buildPrivateRoots(const QStringList &metafileFolders, PrivateRoots *roots)
{
    // Nothing done here may show outside this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const unsigned long tmpfsFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (::mount("brennix-decode", kBase, "tmpfs", tmpfsFlags, "size=64k,mode=0755") != 0)
        return false;
    const QByteArray raster = QByteArray(kBase) + "/raster";
    const QByteArray metafile = QByteArray(kBase) + "/metafile";
    if (!makeFolders(raster) || !makeFolders(metafile))
        return false;
    for (const QString &folder : metafileFolders) {
        const QByteArray source = QFile::encodeName(folder);
        // Joining the paths keeps the folder's own path below the root: /usr/share/fonts lands at
        // /tmp/metafile/usr/share/fonts.
        if (!bindReadOnly(source, metafile + source))
            return false;
    }
    // A remount replaces the mount's flags, so those of the first mount are given again.
    if (::mount(nullptr, kBase, nullptr, MS_REMOUNT | MS_RDONLY | tmpfsFlags, nullptr) != 0)
        return false;
    roots->raster = raster;
    roots->metafile = metafile;
    return true;
}

} // namespace brennix
