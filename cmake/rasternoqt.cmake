# SPDX-License-Identifier: GPL-2.0-or-later
cmake_minimum_required(VERSION 3.25)
# Checks that the raster readers' library holds nothing of Qt: its sources
# include no Qt header and no project header outside the library, its
# objects need no Qt symbol, and a program linking only it needs no Qt
# library and decodes a picture.
#   cmake -DSOURCES=<a|b|...> -DLIBRARY=<libbrennix_raster.a> -DPROGRAM=<rasteronly> -P rasternoqt.cmake
string(REPLACE "|" ";" sources "${SOURCES}")
set(faults "")
set(names "")
foreach(source ${sources})
  get_filename_component(name ${source} NAME)
  list(APPEND names ${name})
endforeach()
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "<(Q|qt)[^>]*>")
      list(APPEND faults "${source}: ${line} (a Qt header)")
    elseif(line MATCHES "\"[a-z]+/([^\"]+)\"" AND NOT CMAKE_MATCH_1 IN_LIST names)
      list(APPEND faults "${source}: ${line} (not part of the library)")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND nm -u -C ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*(Q[A-Z][A-Za-z]+::|qt_|QString|QImage|QByteArray)[^\n]*" qt_symbols "${undefined}")
foreach(symbol ${qt_symbols})
  list(APPEND faults "${LIBRARY} needs ${symbol}")
endforeach()

execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "NEEDED[^\n]*" needed "${dynamic}")
foreach(library ${needed})
  if(library MATCHES "Qt")
    list(APPEND faults "${PROGRAM}: ${library}")
  endif()
endforeach()

execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE output RESULT_VARIABLE run_result)
if(NOT run_result EQUAL 0 OR NOT output STREQUAL "2x1 102030\n")
  list(APPEND faults "${PROGRAM} gave '${output}' (status ${run_result}), expected '2x1 102030'")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The raster readers are not free of Qt:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files checked; ${PROGRAM} needs: ${needed}")
