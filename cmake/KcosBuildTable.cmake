# SPDX-License-Identifier: MIT
# The table of builds, lib/libm/src/k_cos_builds.def, as CMake variables:
# which SIMD builds to compile, with which flags (lib/libm/CMakeLists.txt),
# the data-flow check's list and the emulated CPUs (tests/), the
# benchmarks' floor loops (bench/) and the documentation's tables.
#
#   KCOS_BATCH_BUILDS              every batch build, most preferred first
#   KCOS_BATCH_<name>_<FIELD>      its fields: LABEL ARCH CHOICE FEATURES
#                                  HIGHWAY FLAGS RUNS_ON NOT_ON WHEN GLIBC_MASK
#   KCOS_KERNEL_BUILDS             the builds of __kernel_cos, most preferred first
#   KCOS_KERNEL_<name>_<FIELD>     LABEL X86_FEATURES GLIBC_MASK
#   KCOS_ARCHITECTURES             the architectures with SIMD builds
#   KCOS_ARCH_<arch>_<FIELD>       LABEL FLAGS (a list)
#   KCOS_X86_FEATURE_FLAGS         each x86 feature's id and flag, id=flag, in
#                                  the table's order (for the -mno- flags)
#   KCOS_FEATURE_<id>_LABEL        each feature's label
#
# Included by the project, or by a script (cmake -P) that needs the table:
# cmake/KcosBuildDocs.cmake.  Run as a script itself, it prints the batch
# builds, one a line, for shell scripts (scripts/test.sh's emulated rows):
#   cmake -P cmake/KcosBuildTable.cmake
#   name|architecture|choice|qemu CPU that binds it|qemu CPU that lacks it
set(KCOS_BUILD_TABLE ${CMAKE_CURRENT_LIST_DIR}/../lib/libm/src/k_cos_builds.def)
get_filename_component(KCOS_BUILD_TABLE ${KCOS_BUILD_TABLE} ABSOLUTE)
if(CMAKE_PROJECT_NAME)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KCOS_BUILD_TABLE})
endif()

# The fields of a row's argument text: quoted strings (quotes removed) or
# bare text, separated by commas.
function(kcos_table_fields arguments out)
  string(REGEX REPLACE ",[ ]*" "," arguments "${arguments}")
  string(REGEX MATCHALL "\"[^\"]*\"|[^\",]+" parts "${arguments}")
  set(fields)
  foreach(p IN LISTS parts)
    string(STRIP "${p}" p)
    if(p MATCHES "^\"(.*)\"$")
      set(p "${CMAKE_MATCH_1}")
    endif()
    # An empty field stays one element of the list.
    if(p STREQUAL "")
      set(p "-")
    endif()
    list(APPEND fields "${p}")
  endforeach()
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

# Sets the variables above, in the caller's scope, from the rows named in
# `kinds` as they read the fields (a field "-" or "" is empty).
macro(kcos_table_set prefix names)
  set(_kcos_i 1)
  foreach(_kcos_field ${names})
    list(GET _kcos_fields ${_kcos_i} _kcos_value)
    if(_kcos_value STREQUAL "-")
      set(_kcos_value "")
    endif()
    set(${prefix}_${_kcos_field} "${_kcos_value}")
    math(EXPR _kcos_i "${_kcos_i} + 1")
  endforeach()
endmacro()

set(KCOS_BATCH_BUILDS)
set(KCOS_KERNEL_BUILDS)
set(KCOS_ARCHITECTURES)
set(KCOS_X86_FEATURE_FLAGS)
file(STRINGS ${KCOS_BUILD_TABLE} _kcos_rows REGEX "^KCOS_[A-Z0-9_]+\\(.*\\)$")
foreach(_kcos_row IN LISTS _kcos_rows)
  if(NOT _kcos_row MATCHES "^(KCOS_[A-Z0-9_]+)\\((.*)\\)$")
    continue()
  endif()
  set(_kcos_kind ${CMAKE_MATCH_1})
  kcos_table_fields("${CMAKE_MATCH_2}" _kcos_fields)
  list(GET _kcos_fields 0 _kcos_name)
  if(_kcos_kind STREQUAL "KCOS_BATCH_BUILD")
    list(APPEND KCOS_BATCH_BUILDS ${_kcos_name})
    kcos_table_set(KCOS_BATCH_${_kcos_name}
                   "LABEL;ARCH;CHOICE;FEATURES;HIGHWAY;FLAGS;RUNS_ON;NOT_ON;WHEN;GLIBC_MASK")
    separate_arguments(KCOS_BATCH_${_kcos_name}_FLAGS UNIX_COMMAND "${KCOS_BATCH_${_kcos_name}_FLAGS}")
  elseif(_kcos_kind STREQUAL "KCOS_KERNEL_BUILD")
    list(APPEND KCOS_KERNEL_BUILDS ${_kcos_name})
    kcos_table_set(KCOS_KERNEL_${_kcos_name} "LABEL;X86_FEATURES;GLIBC_MASK")
  elseif(_kcos_kind STREQUAL "KCOS_ARCHITECTURE")
    list(APPEND KCOS_ARCHITECTURES ${_kcos_name})
    kcos_table_set(KCOS_ARCH_${_kcos_name} "LABEL;FLAGS")
    separate_arguments(KCOS_ARCH_${_kcos_name}_FLAGS UNIX_COMMAND "${KCOS_ARCH_${_kcos_name}_FLAGS}")
  elseif(_kcos_kind STREQUAL "KCOS_X86_OTHER_MEMBER")
    list(GET _kcos_fields 2 _kcos_flag)
    if(NOT _kcos_flag STREQUAL "-")
      list(APPEND KCOS_X86_FEATURE_FLAGS ${_kcos_name}=${_kcos_flag})
    endif()
  elseif(_kcos_kind MATCHES "^KCOS_(X86|AARCH64)_(FEATURE|CPUID_FEATURE|GLIBC_FEATURE|OTHER)$")
    list(GET _kcos_fields 1 KCOS_FEATURE_${_kcos_name}_LABEL)
    if(_kcos_kind MATCHES "^KCOS_X86_(CPUID_|GLIBC_)?FEATURE$")
      list(LENGTH _kcos_fields _kcos_n)
      math(EXPR _kcos_last "${_kcos_n} - 1")
      list(GET _kcos_fields ${_kcos_last} _kcos_flag)
      list(APPEND KCOS_X86_FEATURE_FLAGS ${_kcos_name}=${_kcos_flag})
    endif()
  endif()
endforeach()

# The features of a build for people: "SSE3, SSSE3 and AVX2".
function(kcos_features_text features out)
  string(REGEX MATCHALL "k[A-Za-z0-9]+" ids "${features}")
  set(labels)
  foreach(id IN LISTS ids)
    list(APPEND labels "${KCOS_FEATURE_${id}_LABEL}")
  endforeach()
  list(LENGTH labels n)
  if(n EQUAL 0)
    set(${out} "nothing" PARENT_SCOPE)
    return()
  endif()
  list(POP_BACK labels last)
  list(JOIN labels ", " text)
  if(text STREQUAL "")
    set(text "${last}")
  else()
    set(text "${text} and ${last}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Whether the batch build `name` is compiled on this target: its
# architecture's, and its condition holds (in a configured project only).
function(kcos_batch_build_compiled name out)
  set(${out} OFF PARENT_SCOPE)
  set(arch ${KCOS_BATCH_${name}_ARCH})
  if(arch STREQUAL "ANY" OR NOT KCOS_TARGET_${arch})
    return()
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(KCOS_TARGET_LINUX ON)
  else()
    set(KCOS_TARGET_LINUX OFF)
  endif()
  separate_arguments(condition UNIX_COMMAND "${KCOS_BATCH_${name}_WHEN}")
  if(${condition})
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# An option, on by default, for each KCOS_ name in the builds' conditions
# (KCOS_TARGET_... aside), described by the builds it leaves out when off.
function(kcos_declare_build_options)
  set(options)
  foreach(name IN LISTS KCOS_BATCH_BUILDS)
    string(REGEX MATCHALL "KCOS_[A-Z0-9_]+" words "${KCOS_BATCH_${name}_WHEN}")
    foreach(w IN LISTS words)
      if(w MATCHES "^KCOS_TARGET_")
        continue()
      endif()
      list(APPEND options ${w})
      list(APPEND labels_${w} ${KCOS_BATCH_${name}_LABEL})
      set(arch_${w} ${KCOS_ARCH_${KCOS_BATCH_${name}_ARCH}_LABEL})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES options)
  foreach(o IN LISTS options)
    list(LENGTH labels_${o} n)
    list(JOIN labels_${o} " and " labels)
    if(n GREATER 1)
      set(what "builds")
    else()
      set(what "build")
    endif()
    option(${o} "Also compile the ${labels} batch ${what} (${arch_${o}})" ON)
  endforeach()
endfunction()

# The flags of the SIMD build `name`: its architecture's, on x86 -mno- for
# each feature of the table it does not need, and its own.
function(kcos_batch_build_flags name out)
  set(arch ${KCOS_BATCH_${name}_ARCH})
  set(flags ${KCOS_ARCH_${arch}_FLAGS})
  if(arch STREQUAL "X86_64")
    string(REGEX MATCHALL "k[A-Za-z0-9]+" needs "${KCOS_BATCH_${name}_FEATURES}")
    foreach(pair IN LISTS KCOS_X86_FEATURE_FLAGS)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 id)
      list(GET pair 1 flag)
      list(FIND needs ${id} needed)
      if(needed LESS 0)
        list(APPEND flags -mno-${flag})
      endif()
    endforeach()
  endif()
  list(APPEND flags ${KCOS_BATCH_${name}_FLAGS})
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(name IN LISTS KCOS_BATCH_BUILDS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo
      "${name}|${KCOS_BATCH_${name}_ARCH}|${KCOS_BATCH_${name}_CHOICE}|${KCOS_BATCH_${name}_RUNS_ON}|${KCOS_BATCH_${name}_NOT_ON}")
  endforeach()
endif()
