// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// BRENNIX_ADDRESS_SANITIZER is defined in a build with AddressSanitizer,
// whose runtime needs what a confined decoder otherwise goes without
// (address space, a few more calls), with GCC or with clang.
#if defined(__SANITIZE_ADDRESS__)
#define BRENNIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENNIX_ADDRESS_SANITIZER 1
#endif
#endif
