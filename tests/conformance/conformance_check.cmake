# SPDX-License-Identifier: MIT
# The conformance check (conformance_check.h), for the conformance program
# and for kcos selftest: compiled once, with the kernel's exact floating
# point (-Ofast would fold its NaN tests and reorder its sums) and its flag
# cases kept where they are written.  It calls the kernel through the
# pointers it is given, so each program links the library itself.
add_library(kcos_conformance_check STATIC ${CMAKE_CURRENT_LIST_DIR}/conformance_check.cpp)
target_include_directories(kcos_conformance_check PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kcos_conformance_check PUBLIC kcos_support_portable PRIVATE kcos_worst_cases kcos_build_options)
target_compile_options(kcos_conformance_check PRIVATE ${KCOS_FP_FLAGS} ${KCOS_FLAG_TEST_FLAGS})

# The full digest (results and flags) and the bits digest (results alone),
# both derived from a Linux build that passes the vector and MPFR tests (a
# change to either configures the build again).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/expected_digest.txt ${CMAKE_CURRENT_LIST_DIR}/expected_bits_digest.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/expected_digest.txt KCOS_EXPECTED_DIGEST REGEX "^[0-9A-F]+$" LIMIT_COUNT 1)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/expected_bits_digest.txt KCOS_EXPECTED_BITS_DIGEST
     REGEX "^[0-9A-F]+$" LIMIT_COUNT 1)
