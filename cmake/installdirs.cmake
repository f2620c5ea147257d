# SPDX-License-Identifier: GPL-2.0-or-later
# Run by `cmake --install` before any file is installed: notes in DIRS_FILE
# which of the folders in BRENNIX_INSTALL_DIRS (relative to the prefix) do
# not exist yet and are about to be made, so that uninstall.cmake removes
# those folders and no others. Folders noted by an earlier install that still
# exist are kept in the list. DESTDIR_FILE gets the install's DESTDIR: the
# manifest names the files without it.
set(noted "")
if(EXISTS "${DIRS_FILE}")
  file(STRINGS "${DIRS_FILE}" earlier)
  foreach(dir IN LISTS earlier)
    if(IS_DIRECTORY "${dir}")
      list(APPEND noted "${dir}")
    endif()
  endforeach()
endif()
foreach(rel IN LISTS BRENNIX_INSTALL_DIRS)
  if(IS_ABSOLUTE "${rel}")
    set(dir "$ENV{DESTDIR}${rel}")
  else()
    set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${rel}")
  endif()
  while(NOT IS_DIRECTORY "${dir}" AND NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
    list(APPEND noted "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES noted)
string(REPLACE ";" "\n" text "${noted}")
file(WRITE "${DIRS_FILE}" "${text}\n")
file(WRITE "${DESTDIR_FILE}" "$ENV{DESTDIR}")
