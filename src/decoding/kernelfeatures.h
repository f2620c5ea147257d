// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace brennix {

// The Landlock ABI version the running kernel offers; 0 when it has none
// (too old, or Landlock is not enabled).
int landlockAbi();

} // namespace brennix
