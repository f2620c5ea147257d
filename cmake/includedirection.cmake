# SPDX-License-Identifier: GPL-2.0-or-later
cmake_minimum_required(VERSION 3.25)
# Checks that every project include in src/ points the way src/CMakeLists.txt
# states, that record/, decoding/, picture/ and base/ include no Qt Widgets header,
# that the decoder's Qt-free files include no Qt header at all, and that only
# the files of the libraries the program loads when needed (the table
# readers, the PNG encoder) include their inner headers and their C
# libraries' headers.
#   cmake -DSOURCE_DIR=<src> -DWIDGETS_INCLUDE_DIR=<QtWidgets headers> -P includedirection.cmake
set(allowed_app panel export record decoding picture ui base)
set(allowed_decoder decoding picture base)
set(allowed_panel record decoding picture ui base)
set(allowed_export decoding picture ui base)
set(allowed_ui decoding picture base)
set(allowed_record base)
set(allowed_decoding picture base)
set(allowed_picture base)
set(allowed_base "")
set(widget_free decoder record decoding picture base)
# The one header of decoder/ that every folder may include: the wire.
set(shared_headers decoder/decoderprotocol.h)
# decoder/ files that make up the raster decoder and the wire: no Qt.
set(qt_free decoder/decoderprotocol.h decoder/decoderprotocol.cpp decoder/confinementlayers.h
    decoder/confinementlayers.cpp decoder/privateroot.h decoder/privateroot.cpp decoder/seccompprogram.h
    decoder/seccompprogram.cpp decoder/rasterchild.h decoder/rasterchild.cpp decoder/rasterserver.h
    decoder/rasterserver.cpp decoder/rastermain.cpp decoder/wasm/wasmpicturedecode.h
    decoder/wasm/wasmpicturedecode.cpp decoder/wasm/wasmreaderhost.h decoder/wasm/wasmreaderhost.cpp
    decoder/wasm/wasmreadermodule.h decoder/wasm/wasmworkbudget.h decoder/wasm/guest/wasmguest.h
    decoder/wasm/guest/wasmguest.cpp decoder/addresssanitizer.h decoder/rasteranswer.h)

# The table readers' library (brennix-tables): its files, the headers only
# they include, and the C libraries only they use.
set(table_readers record/cellformat.h record/cellformat.cpp record/datatable.cpp record/odssheet.h
    record/odssheet.cpp record/sheetcount.h record/sheetcount.cpp record/sheetrowbuilder.h
    record/sheetrowbuilder.cpp record/xlsxsheet.h record/xlsxsheet.cpp record/xmlpart.h record/xmlpart.cpp
    record/zipentry.h record/zipentry.cpp record/zippackage.h record/zippackage.cpp
    record/tablereadersentry.cpp)
set(table_readers_headers record/cellformat.h record/odssheet.h record/sheetcount.h record/sheetrowbuilder.h
    record/xlsxsheet.h record/xmlpart.h record/zipentry.h record/zippackage.h)
set(table_readers_system csv.h zip.h)
# The PNG encoder's library (brennix-png): the files that use libdeflate.
set(png_encoder export/pngencoder.cpp export/pngencoderentry.cpp)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(source ${sources})
  if(NOT source MATCHES "/")
    continue() # main.cpp may include anything
  endif()
  if(source IN_LIST qt_free)
    file(STRINGS ${SOURCE_DIR}/${source} qt_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
    foreach(line ${qt_includes})
      list(APPEND faults "${source}: ${line} (the raster decoder and the wire include no Qt)")
    endforeach()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${source}")
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(NOT source IN_LIST table_readers)
      if(line MATCHES "\"([^\"]+)\"" AND CMAKE_MATCH_1 IN_LIST table_readers_headers)
        list(APPEND faults "${source}: ${line} (only the table readers' library includes it)")
      elseif(line MATCHES "<([^>]+)>" AND CMAKE_MATCH_1 IN_LIST table_readers_system)
        list(APPEND faults "${source}: ${line} (only the table readers' library links it)")
      endif()
    endif()
    if(NOT source IN_LIST png_encoder AND line MATCHES "<libdeflate.h>")
      list(APPEND faults "${source}: ${line} (only the PNG encoder's library links it)")
    endif()
    if(line MATCHES "\"(([a-z]+)/[^\"]+)\"")
      set(target ${CMAKE_MATCH_2})
      if(NOT target STREQUAL folder AND NOT target IN_LIST allowed_${folder}
         AND NOT CMAKE_MATCH_1 IN_LIST shared_headers)
        list(APPEND faults "${source}: ${line} (${folder}/ may not include ${target}/)")
      endif()
    elseif(folder IN_LIST widget_free AND line MATCHES "<(QtWidgets/)?([A-Za-z]+)>")
      if(NOT CMAKE_MATCH_1 STREQUAL "" OR EXISTS ${WIDGETS_INCLUDE_DIR}/${CMAKE_MATCH_2})
        list(APPEND faults "${source}: ${line} (${folder}/ holds no widgets)")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the dependency direction:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files checked")
