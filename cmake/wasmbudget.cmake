# SPDX-License-Identifier: GPL-2.0-or-later
# Puts the work-budget check (src/decoder/wasm/wasmworkbudget.h) at the head
# of every loop of wasm2c's output: each loop label is where one iteration
# begins, so a module that spins runs out of budget and traps.
file(READ "${IN}" text)
string(REGEX REPLACE "\n( *)(w2c_L[0-9]+): *\n" "\n\\1\\2: BRENNIX_WASM_TICK();\n" text "${text}")
# A label directly after another one is matched only once per pass.
string(REGEX REPLACE "\n( *)(w2c_L[0-9]+): *\n" "\n\\1\\2: BRENNIX_WASM_TICK();\n" text "${text}")
string(REGEX MATCHALL "BRENNIX_WASM_TICK" ticks "${text}")
string(REGEX MATCHALL "\n *w2c_L[0-9]+:" loops "${text}")
list(LENGTH ticks tickCount)
list(LENGTH loops loopCount)
if(NOT tickCount EQUAL loopCount)
  message(FATAL_ERROR "${MODULE}: ${loopCount} loops but ${tickCount} budget checks")
endif()
file(WRITE "${OUT}" "#include \"decoder/wasm/wasmworkbudget.h\"\n${text}")
