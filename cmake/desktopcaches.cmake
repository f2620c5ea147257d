# SPDX-License-Identifier: GPL-2.0-or-later
# Run by `cmake --install` (see data/CMakeLists.txt). Installed straight into
# the system (no DESTDIR), the desktop learns of the record file type, the
# desktop entry and the icons only once its caches are refreshed; a package
# build (DESTDIR set) leaves that to the package manager's triggers.
# Needs BRENNIX_DATADIR, the data folder under CMAKE_INSTALL_PREFIX.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(IS_ABSOLUTE "${BRENNIX_DATADIR}")
  set(datadir "${BRENNIX_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${BRENNIX_DATADIR}")
endif()

# Each tool only when it is there; a missing one is said, not fatal.
function(brennix_refresh tool)
  find_program(program_${tool} ${tool})
  set(program "${program_${tool}}")
  if(NOT program)
    message(STATUS "Not refreshed (no ${tool}): ${ARGN}")
    return()
  endif()
  list(GET ARGN -1 folder)
  message(STATUS "Refreshing: ${tool} ${folder}")
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(STATUS "${tool} ${folder} failed: ${result}")
  endif()
endfunction()

brennix_refresh(update-mime-database "${datadir}/mime")
brennix_refresh(update-desktop-database -q "${datadir}/applications")
# -t: a prefix's hicolor folder need not carry the theme's index file.
brennix_refresh(gtk-update-icon-cache -q -t -f "${datadir}/icons/hicolor")
