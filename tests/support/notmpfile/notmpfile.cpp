// SPDX-License-Identifier: GPL-2.0-or-later
// notmpfile PROGRAM [ARGUMENT...]: runs PROGRAM where no unnamed file can be
// made, as on a file system without O_TMPFILE: every open or openat that
// asks for one fails with EOPNOTSUPP. Ends with 125 when that cannot be set
// up, or when the refusal is not seen to work.
#include <seccomp.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: notmpfile PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return 125;
    const scmp_datum_t tmpfile = O_TMPFILE;
    bool ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(open), 1,
                               SCMP_A1(SCMP_CMP_MASKED_EQ, tmpfile, tmpfile)) == 0 &&
              seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(openat), 1,
                               SCMP_A2(SCMP_CMP_MASKED_EQ, tmpfile, tmpfile)) == 0 &&
              seccomp_load(filter) == 0;
    seccomp_release(filter);
    if (!ok) {
        std::fprintf(stderr, "notmpfile: the filter cannot be set\n");
        return 125;
    }
    const int probe = ::openat(AT_FDCWD, ".", O_TMPFILE | O_WRONLY, 0600);
    if (probe >= 0 || errno != EOPNOTSUPP) {
        std::fprintf(stderr, "notmpfile: unnamed files are still made\n");
        return 125;
    }
    ::execvp(argv[1], argv + 1);
    std::perror("notmpfile");
    return 125;
}
