/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WebAssembly (as this toolchain builds it) has no setjmp. Inside a reader
 * instance a fatal error of libjpeg or libpng never returns: longjmp tells
 * the host that the reader failed and traps, and the host discards the
 * whole instance. setjmp therefore only ever returns 0. */
#ifndef BRENNIX_WASM_SETJMP_H
#define BRENNIX_WASM_SETJMP_H

typedef int jmp_buf[1];

#ifdef __cplusplus
extern "C" {
#endif
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);
#ifdef __cplusplus
}
#endif

#define setjmp(env) ((void)(env), 0)

#endif
