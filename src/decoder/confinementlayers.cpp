// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/confinementlayers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix::confinement {
namespace {

bool terminalOpens()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The ruleset attribute with every field the kernel has had so far; a
// kernel is given only as much of it as its ABI knows.
struct Ruleset {
    std::uint64_t handledAccessFs = 0;  // ABI 1
    std::uint64_t handledAccessNet = 0; // ABI 4
    std::uint64_t scoped = 0;           // ABI 6
};

long createRuleset(const Ruleset &ruleset, std::size_t size)
{
    return ::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0U);
}

// The bits of one field that the kernel takes, each asked on its own.
template <typename Set> std::uint64_t acceptedBits(std::size_t size, Set set)
{
    std::uint64_t accepted = 0;
    for (int bit = 0; bit < 64; ++bit) {
        Ruleset ruleset;
        set(ruleset, std::uint64_t(1) << bit);
        // A ruleset needs some file right; the first one every ABI has.
        if (ruleset.handledAccessFs == 0)
            ruleset.handledAccessFs = LANDLOCK_ACCESS_FS_EXECUTE;
        const long fd = createRuleset(ruleset, size);
        if (fd >= 0) {
            accepted |= std::uint64_t(1) << bit;
            ::close(int(fd));
        }
    }
    return accepted;
}

} // namespace

bool leaveTerminal()
{
    // Fails only for a process group leader (a decoder started by hand from
    // a shell); it can still give up the terminal unless it leads a session.
    if (::setsid() < 0 && ::getsid(0) != ::getpid()) {
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty >= 0) {
            ::ioctl(tty, TIOCNOTTY);
            ::close(tty);
        }
    }
    return !terminalOpens();
}

bool hasOtherThreads()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return true; // cannot tell: assume the worst
    int count = 0;
    while (const dirent *entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count != 1;
}

void dropBoundingSet()
{
    for (int cap = 0, in = 0; (in = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0)) >= 0; ++cap)
        if (in == 1)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

bool dropCapabilities()
{
    // The bounding set first (it needs CAP_SETPCAP, which goes last).
    dropBoundingSet();
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[0].effective == 0 && data[0].permitted == 0 && data[1].effective == 0 &&
           data[1].permitted == 0;
}

bool keepOnlyChroot()
{
    dropBoundingSet();
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = 1U << CAP_SYS_CHROOT;
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

bool inOwnUserNamespace()
{
    std::FILE *map = std::fopen("/proc/self/uid_map", "re");
    if (!map)
        return false;
    unsigned long inside = 1, outside = 1, count = 0;
    const int fields = std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count);
    std::fclose(map);
    return !(fields == 3 && inside == 0 && outside == 0 && count == 4294967295UL);
}

int landlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? int(abi) : 0;
}

LandlockRights landlockRights()
{
    LandlockRights rights;
    const int abi = landlockAbi();
    if (abi < 1)
        return rights;
    // The ruleset as far as the ABI lays it out: network rights since 4,
    // scopes since 6.
    const std::size_t size = abi >= 6   ? sizeof(Ruleset)
                             : abi >= 4 ? offsetof(Ruleset, scoped)
                                        : sizeof(std::uint64_t);
    rights.fileSystem = acceptedBits(size, [](Ruleset &r, std::uint64_t bit) { r.handledAccessFs = bit; });
    if (abi >= 4)
        rights.network = acceptedBits(size, [](Ruleset &r, std::uint64_t bit) { r.handledAccessNet = bit; });
    if (abi >= 6)
        rights.scopes = acceptedBits(size, [](Ruleset &r, std::uint64_t bit) { r.scoped = bit; });
    return rights;
}

bool restrictWithLandlock(const std::vector<std::string> &readable)
{
    return restrictWithLandlock(landlockRights(), readable);
}

bool restrictWithLandlock(const LandlockRights &rights, const std::vector<std::string> &readable)
{
    const int abi = landlockAbi();
    if (abi < 1)
        return true;
    Ruleset ruleset;
    ruleset.handledAccessFs = rights.fileSystem;
    ruleset.handledAccessNet = rights.network;
    ruleset.scoped = rights.scopes;
    const std::size_t size = abi >= 6   ? sizeof(Ruleset)
                             : abi >= 4 ? offsetof(Ruleset, scoped)
                                        : sizeof(std::uint64_t);
    const long rulesetFd = createRuleset(ruleset, size);
    if (rulesetFd < 0)
        return false;
    bool ok = true;
    for (const std::string &folder : readable) {
        const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            continue; // gone since it was listed: nothing to allow
        landlock_path_beneath_attr rule{};
        rule.allowed_access =
            (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR) & rights.fileSystem;
        rule.parent_fd = folderFd;
        ok = ok &&
             ::syscall(SYS_landlock_add_rule, int(rulesetFd), LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
        ::close(folderFd);
    }
    ok = ok && ::syscall(SYS_landlock_restrict_self, int(rulesetFd), 0U) == 0;
    ::close(int(rulesetFd));
    return ok;
}

} // namespace brennix::confinement
