// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "support/capabilitydropped.h"

namespace brennix::test {

// Makes this thread obey file permissions even when it runs as root, by
// taking CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of its effective
// capabilities; they come back when the guard goes.
class PermissionsEnforced : public CapabilityDropped {
public:
    PermissionsEnforced() : CapabilityDropped({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {}
};

} // namespace brennix::test
