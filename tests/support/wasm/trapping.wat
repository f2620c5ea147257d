;; SPDX-License-Identifier: GPL-2.0-or-later
;; A reader that faults: a load far outside its memory.
(module
  (import "brennix" "fail" (func $fail (param i32 i32)))
  (memory (export "memory") 1 16)
  (func (export "_initialize"))
  (func (export "input") (param i32) (result i32) (i32.const 4096))
  (func (export "decode") (param i32 i32 i32 i32) (result i32)
    (i32.load (i32.const -16))))
