;; SPDX-License-Identifier: GPL-2.0-or-later
;; A reader that takes memory until there is none, then touches past it.
(module
  (import "brennix" "fail" (func $fail (param i32 i32)))
  (memory (export "memory") 1 16)
  (func (export "_initialize"))
  (func (export "input") (param i32) (result i32) (i32.const 4096))
  (func (export "decode") (param i32 i32 i32 i32) (result i32)
    (block $full
      (loop $more
        (br_if $full (i32.eq (memory.grow (i32.const 1)) (i32.const -1)))
        (br $more)))
    (i32.store (i32.mul (memory.size) (i32.const 65536)) (i32.const 1))
    (i32.const 0)))
