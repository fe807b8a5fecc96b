# SPDX-License-Identifier: MIT
# Installation: the libraries and header, a CMake package (find_package(kcos)
# gives kcos::kcos and kcos::kcos_static), a pkg-config file and the
# functions' man pages.  Components split it as the Debian packages do
# (debian/*.install): "runtime" is the shared library, "development"
# everything a build needs (header, static library, libkcos.so link, CMake
# and pkg-config files, man pages); tools/kcos adds "command".
#
# The build tree is usable as such a prefix too: kcos.pc, kcosConfig.cmake
# and kcosTargets.cmake at its top name the build's libraries and the
# source's header (PKG_CONFIG_PATH=BUILD, -Dkcos_DIR=BUILD).
include(CMakePackageConfigHelpers)

set_target_properties(kcos_shared PROPERTIES EXPORT_NAME kcos)
set_target_properties(kcos_static PROPERTIES EXPORT_NAME kcos_static)

install(TARGETS kcos_shared kcos_static
  EXPORT kcosTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(KCOS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kcos)
install(EXPORT kcosTargets NAMESPACE kcos:: DESTINATION ${KCOS_CMAKE_DIR} COMPONENT development)
export(EXPORT kcosTargets NAMESPACE kcos:: FILE ${CMAKE_CURRENT_BINARY_DIR}/kcosTargets.cmake)
configure_package_config_file(cmake/kcosConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfig.cmake
  INSTALL_DESTINATION ${KCOS_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kcosConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfigVersion.cmake
  DESTINATION ${KCOS_CMAKE_DIR} COMPONENT development)

# Installed into /usr (the Debian packages), the file names /usr, so that
# pkg-config knows the system directories and leaves them out of the flags
# (a copy elsewhere is used with --define-variable=prefix=...).  Any other
# prefix is relocatable: it is found from where the .pc file is installed.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KCOS_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH KCOS_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" KCOS_PC_PREFIX "\${pcfiledir}/${KCOS_PC_PREFIX}")
endif()
set(KCOS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(KCOS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
set(KCOS_PC_RPATH "")
configure_file(cmake/kcos.pc.in ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/install/kcos.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/install/kcos.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
# The build tree's: the libraries where the build wrote them, the header in
# the source, and a run path, since no loader looks in a build tree.
set(KCOS_PC_PREFIX ${CMAKE_CURRENT_BINARY_DIR})
set(KCOS_PC_LIBDIR "$<TARGET_LINKER_FILE_DIR:kcos_shared>")
set(KCOS_PC_INCLUDEDIR ${CMAKE_CURRENT_SOURCE_DIR}/lib/libm/include)
set(KCOS_PC_RPATH " -Wl,-rpath,\${libdir}")
configure_file(cmake/kcos.pc.in ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/kcos.pc.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/kcos.pc
  INPUT ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/kcos.pc.in)

# kcos installed in a private prefix finds libkcos.so.1 from where it
# lies, $ORIGIN/../lib, wherever the prefix is moved; installed where the
# loader looks by itself (/usr: the Debian packages) it carries no run path.
if(TARGET kcos_cli AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}"
   AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES
   AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  file(RELATIVE_PATH kcos_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(kcos_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${kcos_bin_to_lib}")
endif()

# __kernel_cos(3) and __kernel_cos_array(3), written at build time with the
# version, the bounds they quote from the data files and the builds of the
# table of builds: a new bound in proofs/proved_bounds.txt, worst case in
# tests/worst_cases.txt or build in lib/libm/src/k_cos_builds.def gives new
# pages at the next build.
set(kcos_bounds ${CMAKE_CURRENT_SOURCE_DIR}/proofs/proved_bounds.txt)
set(kcos_worst_cases ${CMAKE_CURRENT_SOURCE_DIR}/tests/worst_cases.txt)
set(kcos_man_script ${CMAKE_CURRENT_SOURCE_DIR}/cmake/KcosLibraryManPages.cmake)
set(kcos_man_pages)
foreach(page IN ITEMS __kernel_cos.3 __kernel_cos_array.3)
  set(in ${CMAKE_CURRENT_SOURCE_DIR}/lib/libm/man/${page}.in)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${in} -DOUTPUT=${out}
            -DBOUNDS=${kcos_bounds} -DWORST_CASES=${kcos_worst_cases}
            -DPROJECT_VERSION=${PROJECT_VERSION} -P ${kcos_man_script}
    DEPENDS ${in} ${kcos_bounds} ${kcos_worst_cases} ${kcos_man_script} ${KCOS_BUILD_TABLE}
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/KcosBuildDocs.cmake ${CMAKE_CURRENT_SOURCE_DIR}/cmake/KcosBuildTable.cmake
    COMMENT "Writing the ${page} man page")
  list(APPEND kcos_man_pages ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endforeach()
add_custom_target(kcos_library_man_pages ALL DEPENDS ${kcos_man_pages})
