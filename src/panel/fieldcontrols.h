// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>

class QLineEdit;

namespace brennix {

// The sixteen fields Edit1 ... Edit16 in record order: value k is field k+1
// and line k of the text buffer.
constexpr int kFieldCount = 16;
using FieldControls = std::array<QLineEdit *, kFieldCount>;

} // namespace brennix
