/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The work budget of the running reader instance, which the translated
 * modules' loops count down (cmake/wasmbudget.cmake puts the check at the
 * head of each loop). C and C++: the translations are C. One instance runs
 * at a time, on one thread. */
#ifndef BRENNIX_WASM_WORK_BUDGET_H
#define BRENNIX_WASM_WORK_BUDGET_H

#include <stdint.h>

#include "wasm-rt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loop iterations the running instance may still make. */
extern int64_t brennix_wasm_work_left;

#ifdef __cplusplus
}
#endif

#define BRENNIX_WASM_TICK()                                                                                  \
    do {                                                                                                     \
        if (__builtin_expect(--brennix_wasm_work_left < 0, 0))                                               \
            wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);                                                           \
    } while (0)

#endif
