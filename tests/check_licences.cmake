# SPDX-License-Identifier: MIT
# Fails naming every file of the project's own (the files in git's index:
# committed or added, never a file a build left behind) that does not start
# with an SPDX-License-Identifier line: on its first line, or on its second after a
# "#!" line.  Set aside are:
#   binary files (in their first 4 KiB, a control character other than tab,
#   newline, carriage return or form feed, or a byte UTF-8 never uses): the
#   images carry the line in a PNG text chunk (scripts/png-licence.py);
#   the Debian files whose first line their format fixes (debian/changelog,
#   debian/source/format), which carry it as a comment line at the end;
#   LICENSE (the licence itself) and debian/copyright (which states it).
# With LICENSECHECK (Debian's licensecheck), it must also find a licence in
# every file but LICENSE, the set-aside ones included.
#   cmake -DSOURCE_DIR=... -DGIT=git [-DLICENSECHECK=licensecheck] -P check_licences.cmake
cmake_minimum_required(VERSION 3.25)
set(no_head_line debian/changelog debian/copyright debian/source/format)

execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} -c core.quotePath=false
                        ls-files --cached
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" files "${listed}")
list(REMOVE_DUPLICATES files)

set(missing)
set(checked)
set(licensed)
foreach(f IN LISTS files)
  set(path ${SOURCE_DIR}/${f})
  if(f STREQUAL "" OR f STREQUAL "LICENSE" OR IS_DIRECTORY ${path} OR NOT EXISTS ${path})
    continue()  # a submodule, or a tracked file deleted in the working tree
  endif()
  list(APPEND licensed ${f})
  if(f IN_LIST no_head_line)
    continue()
  endif()
  file(READ ${path} head LIMIT 4096 HEX)
  if(head MATCHES "^(..)*(0[0-8]|0e|0f|1[0-9a-f]|7f|c0|c1|f[5-9a-f])")
    continue()  # binary
  endif()
  file(STRINGS ${path} lines LIMIT_COUNT 2)
  list(LENGTH lines n)
  set(first "")
  set(second "")
  if(n GREATER 0)
    list(GET lines 0 first)
  endif()
  if(n GREATER 1)
    list(GET lines 1 second)
  endif()
  if(first MATCHES "SPDX-License-Identifier: [A-Za-z0-9.+-]+" OR
     (first MATCHES "^#!" AND second MATCHES "SPDX-License-Identifier: [A-Za-z0-9.+-]+"))
    list(APPEND checked ${f})
  else()
    list(APPEND missing ${f})
  endif()
endforeach()

if(missing)
  list(JOIN missing "\n  " names)
  message(FATAL_ERROR "no SPDX-License-Identifier line at the head of:\n  ${names}\n"
                      "(start each with a comment '… SPDX-License-Identifier: MIT', after the #! line in a script)")
endif()
list(LENGTH checked count)

if(LICENSECHECK)
  # --check .: every file named, whatever its suffix.
  execute_process(COMMAND ${LICENSECHECK} --machine --check . ${licensed}
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE found RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "licensecheck failed (${rc})")
  endif()
  string(REGEX MATCHALL "[^\n]*\tUNKNOWN(\t[^\n]*)?" unknown "${found}")
  if(unknown)
    list(JOIN unknown "\n  " names)
    message(FATAL_ERROR "licensecheck finds no licence in:\n  ${names}")
  endif()
  list(LENGTH licensed licensed_count)
  message(STATUS "licensecheck finds a licence in each of the ${licensed_count} files")
endif()
message(STATUS "${count} files start with their SPDX line")
