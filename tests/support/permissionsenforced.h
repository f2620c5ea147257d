// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix::test {

// Makes this thread obey file permissions even when it runs as root, by
// taking CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of its effective
// capabilities; they come back when the guard goes.
class PermissionsEnforced {
public:
    PermissionsEnforced()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsEnforced()
    {
        if (ok_)
            syscall(SYS_capset, &header_, saved_);
    }
    PermissionsEnforced(const PermissionsEnforced &) = delete;
    PermissionsEnforced &operator=(const PermissionsEnforced &) = delete;
    // Whether the capabilities were taken.
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

} // namespace brennix::test
