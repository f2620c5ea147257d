# SPDX-License-Identifier: GPL-2.0-or-later
# The raster readers as a WebAssembly module, translated back to C with
# wasm2c and compiled into the decoder: each small picture is decoded in an
# instance of its own, with its own linear memory, a memory maximum and a
# work budget (src/decoder/wasm/).
#
# The readers (src/picture/) and the C libraries under them are compiled for
# wasm32-wasi with clang-14; libjpeg-turbo, libpng and zlib come from
# Debian's source packages, which scripts/fetch-wasm-sources unpacks into
# third_party-cache/. The module is a reactor whose one import is the host's
# failure function; wasm2c's C is compiled once per build folder, in
# bounds-check mode (no signal handlers, no address-space reservation).


set(BRENNIX_WASM_SOURCES "${PROJECT_SOURCE_DIR}/third_party-cache" CACHE PATH
    "Where scripts/fetch-wasm-sources unpacked libjpeg-turbo, libpng1.6 and zlib")
find_program(BRENNIX_WASM_CC clang-14 REQUIRED)
find_program(BRENNIX_WASM_CXX clang++-14 REQUIRED)
find_program(BRENNIX_WASM2C wasm2c REQUIRED)
find_program(BRENNIX_WAT2WASM wat2wasm REQUIRED)
find_file(BRENNIX_WASM_RT_IMPL wasm-rt-impl.c PATHS /usr/share/wabt/wasm2c /usr/src/wasm2c NO_DEFAULT_PATH REQUIRED)
get_filename_component(BRENNIX_WASM_RT_DIR "${BRENNIX_WASM_RT_IMPL}" DIRECTORY)

set(_jpeg "${BRENNIX_WASM_SOURCES}/libjpeg-turbo")
set(_png "${BRENNIX_WASM_SOURCES}/libpng1.6")
set(_zlib "${BRENNIX_WASM_SOURCES}/zlib")
foreach(dir ${_jpeg} ${_png} ${_zlib})
  if(NOT EXISTS "${dir}")
    message(FATAL_ERROR "${dir} is missing: run scripts/install-deps (make deps) first")
  endif()
endforeach()

set(BRENNIX_WASM_BUILD_DIR "${CMAKE_BINARY_DIR}/wasm" CACHE INTERNAL "Where the wasm module and its translations go")
set(_wasm "${BRENNIX_WASM_BUILD_DIR}")
set(_gen "${_wasm}/include")
file(MAKE_DIRECTORY "${_gen}" "${_wasm}/obj")

# The libraries' configuration headers, as the installed -dev packages have
# them: JPEG_LIB_VERSION 62 keeps jerror.h's message numbers libjpeg's own.
# No SIMD; no getenv (NO_GETENV needs NO_PUTENV); no stdio in libpng, and
# none of its simplified API, which needs setjmp.
find_file(BRENNIX_SYSTEM_JCONFIG jconfig.h PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} /usr/include REQUIRED
          NO_DEFAULT_PATH)
file(STRINGS "${BRENNIX_SYSTEM_JCONFIG}" _jconfig)
set(_jconfig_out "")
foreach(line IN LISTS _jconfig)
  if(line MATCHES "^#define (JPEG_LIB_VERSION|LIBJPEG_TURBO_VERSION|LIBJPEG_TURBO_VERSION_NUMBER|C_ARITH_CODING_SUPPORTED|D_ARITH_CODING_SUPPORTED|MEM_SRCDST_SUPPORTED|BITS_IN_JSAMPLE) ")
    string(APPEND _jconfig_out "${line}\n")
  endif()
endforeach()
if(NOT _jconfig_out MATCHES "JPEG_LIB_VERSION +62")
  message(FATAL_ERROR "${BRENNIX_SYSTEM_JCONFIG} is not libjpeg 6.2's interface")
endif()
file(CONFIGURE OUTPUT "${_gen}/jconfig.h" CONTENT "${_jconfig_out}")
file(CONFIGURE OUTPUT "${_gen}/jconfigint.h" CONTENT "#define BUILD \"brennix-wasm\"
#define INLINE __inline__ __attribute__((always_inline))
#define THREAD_LOCAL
#define PACKAGE_NAME \"libjpeg-turbo\"
#define VERSION \"wasm\"
#define SIZEOF_SIZE_T 4
#define HAVE_BUILTIN_CTZL
#define FALLTHROUGH __attribute__((fallthrough));
")
set(COPYRIGHT_YEAR "1991-2023")
configure_file("${_jpeg}/jversion.h.in" "${_gen}/jversion.h" @ONLY)
file(STRINGS "${_png}/scripts/pnglibconf.h.prebuilt" _pngconf)
set(_pngconf_out "")
foreach(line IN LISTS _pngconf)
  if(NOT line MATCHES "^#define PNG_(SIMPLIFIED_[A-Z_]+|STDIO|CONSOLE_IO)_SUPPORTED")
    string(APPEND _pngconf_out "${line}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT "${_gen}/pnglibconf.h" CONTENT "${_pngconf_out}")

set(_wasm_flags --target=wasm32-wasi -O2 -ffunction-sections -fdata-sections -DNO_GETENV -DNO_PUTENV
    -I${_gen} -I${PROJECT_SOURCE_DIR}/src/decoder/wasm/guest/shim -I${PROJECT_SOURCE_DIR}/src
    -I${_jpeg} -I${_png} -I${_zlib})
set(BRENNIX_WASM_OBJECTS "")
# Compiles one source of the module; the object lands in the list above.
function(brennix_wasm_object tag source compiler)
  get_filename_component(name "${source}" NAME_WE)
  set(object "${_wasm}/obj/${tag}_${name}.o")
  add_custom_command(
    OUTPUT "${object}"
    COMMAND ${compiler} ${_wasm_flags} ${ARGN} -MD -MF "${object}.d" -c "${source}" -o "${object}"
    DEPENDS "${source}"
    DEPFILE "${object}.d"
    COMMENT "wasm32: ${tag}/${name}"
    VERBATIM)
  set(BRENNIX_WASM_OBJECTS ${BRENNIX_WASM_OBJECTS} "${object}" PARENT_SCOPE)
endfunction()

foreach(name jcomapi jdapimin jdapistd jdatasrc jdcoefct jdcolor jddctmgr jdhuff jdicc jdinput jdmainct
             jdmarker jdmaster jdmerge jdphuff jdpostct jdsample jdtrans jidctflt jidctfst jidctint jidctred
             jquant1 jquant2 jutils jmemmgr jmemnobs jaricom jdarith jsimd_none)
  brennix_wasm_object(jpeg "${_jpeg}/${name}.c" ${BRENNIX_WASM_CC} -w)
endforeach()
foreach(name adler32 crc32 inffast inflate inftrees zutil)
  brennix_wasm_object(zlib "${_zlib}/${name}.c" ${BRENNIX_WASM_CC} -w)
endforeach()
foreach(name png pngerror pngget pngmem pngread pngrio pngrtran pngrutil pngset pngtrans)
  brennix_wasm_object(png "${_png}/${name}.c" ${BRENNIX_WASM_CC} -w)
endforeach()
set(_cxx_flags -std=c++17 -fexceptions -Wall -Wextra)
if(BRENNIX_WERROR)
  list(APPEND _cxx_flags -Werror)
endif()
foreach(name rasterreader bitmapreader iconreader pngreader jpegreader)
  brennix_wasm_object(readers "${PROJECT_SOURCE_DIR}/src/picture/${name}.cpp" ${BRENNIX_WASM_CXX} ${_cxx_flags})
endforeach()
brennix_wasm_object(guest "${PROJECT_SOURCE_DIR}/src/decoder/wasm/guest/wasmguest.cpp" ${BRENNIX_WASM_CXX}
                    ${_cxx_flags})

# 128 MiB at most: a picture of the crossover's size with its file and the
# libraries' scratch fits many times over. The host may set a lower one.
set(BRENNIX_WASM_MAX_MEMORY 134217728)
# The stack, first in the memory (an overflow runs below address 0 and
# traps): 64 KiB. The readers do not recurse; of the readers' tests'
# pictures that decode, the deepest used 3.2 KiB. Every instance's memory
# is cleared whole when it is made, so a smaller stack is less to clear:
# 2 pages where a stack of 256 KiB made 5 (about 4 us less a picture).
add_custom_command(
  OUTPUT "${_wasm}/readers.wasm"
  COMMAND ${BRENNIX_WASM_CXX} --target=wasm32-wasi -mexec-model=reactor -Wl,--stack-first -Wl,--gc-sections
          -Wl,-z,stack-size=65536 -Wl,--max-memory=${BRENNIX_WASM_MAX_MEMORY} -o "${_wasm}/readers.wasm"
          ${BRENNIX_WASM_OBJECTS}
  DEPENDS ${BRENNIX_WASM_OBJECTS}
  COMMENT "wasm32: linking readers.wasm"
  VERBATIM)

# Translates `wasm` into C named `module` and puts a work-budget check at the
# head of every loop; adds the translation and its module table
# (wasmmodule.cpp.in) to `target`.
function(brennix_wasm_translate target module wasm)
  set(raw "${BRENNIX_WASM_BUILD_DIR}/raw/${module}.c")
  set(out "${BRENNIX_WASM_BUILD_DIR}/${module}.c")
  file(MAKE_DIRECTORY "${BRENNIX_WASM_BUILD_DIR}/raw")
  add_custom_command(
    OUTPUT "${out}" "${BRENNIX_WASM_BUILD_DIR}/raw/${module}.h"
    COMMAND ${BRENNIX_WASM2C} "${wasm}" -n ${module} -o "${raw}"
    COMMAND ${CMAKE_COMMAND} -DIN=${raw} -DOUT=${out} -DMODULE=${module}
            -P "${PROJECT_SOURCE_DIR}/cmake/wasmbudget.cmake"
    DEPENDS "${wasm}" "${PROJECT_SOURCE_DIR}/cmake/wasmbudget.cmake"
    COMMENT "wasm2c: ${module}"
    VERBATIM)
  set(MODULE ${module})
  configure_file("${PROJECT_SOURCE_DIR}/cmake/wasmmodule.cpp.in" "${BRENNIX_WASM_BUILD_DIR}/${module}module.cpp" @ONLY)
  target_sources(${target} PRIVATE "${out}" "${BRENNIX_WASM_BUILD_DIR}/${module}module.cpp")
  # Generated code: its warnings are not this project's.
  set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w;-O2;-g0")
  target_include_directories(${target} PRIVATE "${BRENNIX_WASM_BUILD_DIR}/raw")
endfunction()

# A test module written in the text format.
function(brennix_wat_module target module wat)
  add_custom_command(
    OUTPUT "${BRENNIX_WASM_BUILD_DIR}/${module}.wasm"
    COMMAND ${BRENNIX_WAT2WASM} "${wat}" -o "${BRENNIX_WASM_BUILD_DIR}/${module}.wasm"
    DEPENDS "${wat}"
    COMMENT "wat2wasm: ${module}"
    VERBATIM)
  brennix_wasm_translate(${target} ${module} "${BRENNIX_WASM_BUILD_DIR}/${module}.wasm")
endfunction()

# wasm2c's runtime, in bounds-check mode, and the readers' translation.
add_library(brennix_wasmruntime STATIC "${BRENNIX_WASM_RT_IMPL}")
target_include_directories(brennix_wasmruntime PUBLIC "${BRENNIX_WASM_RT_DIR}")
target_compile_definitions(brennix_wasmruntime PUBLIC WASM_RT_MEMCHECK_SIGNAL_HANDLER=0)
set_source_files_properties("${BRENNIX_WASM_RT_IMPL}" PROPERTIES COMPILE_OPTIONS "-w")
set_target_properties(brennix_wasmruntime PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)

# The host that runs one instance per picture, and the readers' translation.
set(_host "${PROJECT_SOURCE_DIR}/src/decoder/wasm")
add_library(brennix_wasmreaders STATIC
  ${_host}/wasmreaderhost.h ${_host}/wasmreaderhost.cpp
  ${_host}/wasmreadermodule.h ${_host}/wasmworkbudget.h
  ${_host}/wasmpicturedecode.h ${_host}/wasmpicturedecode.cpp
  ${_host}/guest/wasmguest.h)
set_target_properties(brennix_wasmreaders PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_include_directories(brennix_wasmreaders PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(brennix_wasmreaders PUBLIC brennix_raster brennix_wasmruntime brennix_decoderprotocol)
brennix_wasm_translate(brennix_wasmreaders readers "${_wasm}/readers.wasm")
