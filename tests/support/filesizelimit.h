// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace brennix::test {

// Lets no file of the process grow past `bytes` while it lives: a write past
// the limit fails (SIGXFSZ is ignored meanwhile, so it does not end the
// process). The limit and the signal's disposition are restored on every way
// out of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = active_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit is in force.
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
    void (*previousHandler_)(int) = SIG_DFL;
};

} // namespace brennix::test
