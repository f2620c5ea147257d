// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/privateroot.h"

#include <cerrno>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace brennix {
namespace {

// Covers /tmp with a small tmpfs, makes a root folder in it, binds each given folder below that
// root, and only then makes the tmpfs read-only. The first step that fails ends the work with an
// empty string.
constexpr char kBase[] = "/tmp";

// Makes one level at a time, since mkdir creates no parents: "/tmp/root" gives "/tmp", then
// "/tmp/root". A level that exists is fine, so folders may share parents.
bool makeFolders(const std::string &path)
{
    std::string sofar;
    std::size_t from = 0;
    while (from < path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        // Skips the empty parts that a leading or doubled slash leaves.
        if (slash > from) {
            sofar += '/' + path.substr(from, slash - from);
            if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        from = slash + 1;
    }
    return true;
}

// The flags a bind mount of `source` must keep when it is made read-only:
// a mount's locked flags cannot be dropped in a user namespace.
unsigned long lockedFlags(const std::string &source)
{
    struct statvfs info {};
    if (::statvfs(source.c_str(), &info) != 0)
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

// Takes two mounts, because the first bind ignores MS_RDONLY; only the remount applies it.
bool bindReadOnly(const std::string &source, const std::string &target)
{
    return makeFolders(target) && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, target.c_str(), nullptr,
                   MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | lockedFlags(source),
                   nullptr) == 0;
}

} // namespace

std::string buildPrivateRoot(const std::vector<std::string> &folders)
{
    // Nothing done here may show outside this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string();
    const unsigned long tmpfsFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (::mount("brennix-decode", kBase, "tmpfs", tmpfsFlags, "size=64k,mode=0755") != 0)
        return std::string();
    const std::string root = std::string(kBase) + "/root";
    if (!makeFolders(root))
        return std::string();
    // Each folder must begin with a slash: "/usr/lib" lands at "/tmp/root/usr/lib".
    for (const std::string &folder : folders)
        if (!bindReadOnly(folder, root + folder))
            return std::string();
    // Last, because makeFolders() needs a writable tmpfs. The flags are repeated since a remount
    // replaces the old ones.
    if (::mount(nullptr, kBase, nullptr, MS_REMOUNT | MS_RDONLY | tmpfsFlags, nullptr) != 0)
        return std::string();
    return root;
}

} // namespace brennix
