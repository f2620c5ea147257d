// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

namespace brennix::test {

// From here on, this process starts no thread, as when a user is out of
// processes: clone3 is refused as an old kernel refuses it, and a clone
// that makes a thread fails with EAGAIN. Processes can still be started (a
// decoder server, which keeps the filter). Whether it took: a thread tried
// after it fails to start.
inline bool refuseThreads()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    try {
        std::thread([] {}).join();
        return false; // a thread started after all: a check would prove nothing
    } catch (const std::system_error &) {
    }
    return true;
}

// Whether `check` holds in a child process that starts no thread (see
// refuseThreads). The child is forked: only what holds no process of its
// own (a decoder server) may be checked so.
inline bool holdsWithoutThreads(const std::function<bool()> &check)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!refuseThreads())
            _exit(2);
        try {
            _exit(check() ? 0 : 1);
        } catch (...) {
            _exit(4); // never back into the test runner's loop in a child
        }
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace brennix::test
