// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding/kernelfeatures.h"

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix {

// The null attribute and size 0 ask for the version only; an error result becomes 0.
int landlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? int(abi) : 0;
}

} // namespace brennix
