// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/record.h"

#include <array>

class QLineEdit;

namespace brennix {

// The sixteen fields Edit1 ... Edit16 in record order: value k is field k+1
// and line k of the text buffer.
constexpr int kFieldCount = kRecordValueCount;
using FieldControls = std::array<QLineEdit *, kFieldCount>;

} // namespace brennix
