;; SPDX-License-Identifier: GPL-2.0-or-later
;; A reader whose answer is well formed but names rows past its memory.
(module
  (import "brennix" "fail" (func $fail (param i32 i32)))
  (memory (export "memory") 1 16)
  (func (export "_initialize"))
  (func (export "input") (param i32) (result i32) (i32.const 4096))
  (func (export "decode") (param i32 i32 i32 i32) (result i32)
    (i32.store (i32.const 1024) (i32.const 4))        ;; width
    (i32.store (i32.const 1028) (i32.const 4))        ;; height
    (i32.store (i32.const 1032) (i32.const 1))        ;; Rgb32
    (i32.store (i32.const 1036) (i32.const 16))       ;; bytes per line
    (i32.store (i32.const 1040) (i32.const 65500))    ;; rows: 64 bytes from 65500 end past the page
    (i32.const 1024)))
