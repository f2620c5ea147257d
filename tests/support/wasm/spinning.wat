;; SPDX-License-Identifier: GPL-2.0-or-later
;; A reader that never ends its decode.
(module
  (import "brennix" "fail" (func $fail (param i32 i32)))
  (memory (export "memory") 1 16)
  (func (export "_initialize"))
  (func (export "input") (param i32) (result i32) (i32.const 4096))
  (func (export "decode") (param i32 i32 i32 i32) (result i32)
    (loop $again (br $again))
    (i32.const 0)))
