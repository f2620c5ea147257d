// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <initializer_list>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix::test {

// Takes the capabilities `capabilities` (CAP_CHOWN, ...) out of this
// thread's effective set, so that a process running as root meets the
// refusal a user would; they come back when the guard goes.
class CapabilityDropped {
public:
    explicit CapabilityDropped(std::initializer_list<int> capabilities)
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int capability : capabilities)
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        ok_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    explicit CapabilityDropped(int capability) : CapabilityDropped({capability}) {}
    ~CapabilityDropped()
    {
        if (ok_)
            syscall(SYS_capset, &header_, saved_);
    }
    CapabilityDropped(const CapabilityDropped &) = delete;
    CapabilityDropped &operator=(const CapabilityDropped &) = delete;
    // Whether the capabilities were taken.
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

} // namespace brennix::test
