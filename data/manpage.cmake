# SPDX-License-Identifier: GPL-2.0-or-later
# Writes OUTPUT, the man page, from PROGRAM's --help and --version with the
# awk SCRIPT. The program prints both without a display. The date is the
# release's, from SOURCE_DATE_EPOCH when set, so the page builds the same
# twice.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUTPUT}.help RESULT_VARIABLE helpResult)
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version RESULT_VARIABLE versionResult
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT helpResult EQUAL 0 OR NOT versionResult EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help / --version failed: ${helpResult} ${versionResult}")
endif()
string(REGEX REPLACE "^.* " "" version "${version}")
string(TIMESTAMP date "%B %Y" UTC)
execute_process(
  COMMAND ${AWK} -v name=Brennix -v "summary=compose a picture of a game hero's status panel"
          -v version=${version} -v "date=${date}" -f ${SCRIPT} ${OUTPUT}.help
  OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE awkResult)
file(REMOVE ${OUTPUT}.help)
if(NOT awkResult EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed: ${awkResult}")
endif()
