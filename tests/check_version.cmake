# SPDX-License-Identifier: MIT
# Fails unless every place that states the library's version agrees with
# the one kcos.h defines (KCOS_VERSION_MAJOR/MINOR/PATCH); each is checked
# when given (the build's, or the source tree's alone):
#   PROJECT_VERSION   CMake's project version
#   LIBRARY           the shared library: SONAME libkcos.so.MAJOR, file
#                     libkcos.so.MAJOR.MINOR.PATCH, version nodes KCOS_MAJOR.*
#   PC_FILE           the pkg-config file's Version
#   CONFIG_VERSION    kcosConfigVersion.cmake's PACKAGE_VERSION
#   DEBIAN            debian/: the changelog's version (the upstream part),
#                     the runtime package named libkcosMAJOR, its symbols file
#   KCOS              the kcos command's --version (when built)
# READELF is the target's readelf.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
set(problems)
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    string(APPEND problems "  ${what}: '${got}', expected '${want}'\n")
  endif()
endmacro()

file(STRINGS ${HEADER} defines REGEX "^#define KCOS_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part IN ITEMS MAJOR MINOR PATCH)
  if(NOT defines MATCHES "KCOS_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "${HEADER}: no KCOS_VERSION_${part}")
  endif()
  set(${part} ${CMAKE_MATCH_1})
endforeach()
set(version ${MAJOR}.${MINOR}.${PATCH})

if(DEFINED PROJECT_VERSION)
  expect("CMake project version" "${PROJECT_VERSION}" "${version}")
endif()

if(LIBRARY)
  kcos_tool_output(elf READELF ${LIBRARY} -d -V -W)
  string(REGEX MATCH "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]" _ "${elf}")
  expect("SONAME of ${LIBRARY}" "${CMAKE_MATCH_1}" "libkcos.so.${MAJOR}")
  file(REAL_PATH ${LIBRARY} library_file)
  get_filename_component(library_file ${library_file} NAME)
  expect("shared library file" "${library_file}" "libkcos.so.${version}")
  string(REGEX MATCHALL "Name: KCOS_[0-9.]+" nodes "${elf}")
  foreach(node IN LISTS nodes)
    string(REGEX REPLACE "^Name: KCOS_([0-9]+)\\..*" "\\1" node_major "${node}")
    expect("major of version node ${node}" "${node_major}" "${MAJOR}")
  endforeach()
  if(NOT nodes)
    string(APPEND problems "  ${LIBRARY} defines no KCOS_* version node\n")
  endif()

  file(STRINGS ${PC_FILE} pc_version REGEX "^Version: ")
  expect("${PC_FILE}" "${pc_version}" "Version: ${version}")

  file(STRINGS ${CONFIG_VERSION} config_version REGEX "^set\\(PACKAGE_VERSION ")
  expect("${CONFIG_VERSION}" "${config_version}" "set(PACKAGE_VERSION \"${version}\")")
endif()

if(DEBIAN)
  # The changelog's newest entry: kcos (VERSION) or kcos (VERSION-REVISION).
  file(STRINGS ${DEBIAN}/changelog head LIMIT_COUNT 1)
  string(REGEX REPLACE "^kcos \\(([^)-]+)(-[^)]*)?\\).*" "\\1" debian_version "${head}")
  expect("debian/changelog version" "${debian_version}" "${version}")
  file(READ ${DEBIAN}/control control)
  string(REGEX MATCH "\nPackage: libkcos[0-9]+\n" runtime "${control}")
  expect("debian/control runtime package" "${runtime}" "\nPackage: libkcos${MAJOR}\n")
  if(NOT control MATCHES "\nDepends: libkcos${MAJOR} \\(= \\\${binary:Version}\\)")
    string(APPEND problems "  debian/control: libkcos-dev does not depend on libkcos${MAJOR} of its own version\n")
  endif()
  file(STRINGS ${DEBIAN}/libkcos${MAJOR}.symbols symbols_head REGEX "^libkcos")
  expect("debian/libkcos${MAJOR}.symbols" "${symbols_head}" "libkcos.so.${MAJOR} libkcos${MAJOR} #MINVER#")
endif()

if(KCOS)
  execute_process(COMMAND ${KCOS} --version OUTPUT_VARIABLE tool OUTPUT_STRIP_TRAILING_WHITESPACE)
  expect("kcos --version" "${tool}" "kcos ${version}")
endif()

if(problems)
  message(FATAL_ERROR "the version is ${version} (${HEADER}), but:\n${problems}")
endif()
message(STATUS "version ${version} in every place checked")
