# SPDX-License-Identifier: MIT
# Installation: the libraries and header, a CMake package (find_package(kcos)
# gives kcos::kcos and kcos::kcos_static), a pkg-config file and the
# functions' man pages.  Components split it as the Debian packages do
# (debian/*.install): "runtime" is the shared library, "development"
# everything a build needs (header, static library, libkcos.so link, CMake
# and pkg-config files, man pages); tools/kcos adds "command".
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
configure_file(cmake/kcos.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kcos.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kcos.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# __kernel_cos(3) and __kernel_cos_array(3), with the version filled in.
foreach(page IN ITEMS __kernel_cos.3 __kernel_cos_array.3)
  configure_file(lib/libm/man/${page}.in ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endforeach()
