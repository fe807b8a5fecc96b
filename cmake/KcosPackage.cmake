# Installation: the libraries and header, a CMake package (find_package(kcos)
# gives kcos::kcos and kcos::kcos_static) and a pkg-config file.
include(CMakePackageConfigHelpers)

set_target_properties(kcos_shared PROPERTIES EXPORT_NAME kcos)
set_target_properties(kcos_static PROPERTIES EXPORT_NAME kcos_static)

install(TARGETS kcos_shared kcos_static
  EXPORT kcosTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KCOS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kcos)
install(EXPORT kcosTargets NAMESPACE kcos:: DESTINATION ${KCOS_CMAKE_DIR})
configure_package_config_file(cmake/kcosConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfig.cmake
  INSTALL_DESTINATION ${KCOS_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kcosConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/kcosConfigVersion.cmake
  DESTINATION ${KCOS_CMAKE_DIR})

# Relocatable: the prefix is found from where the .pc file is installed.
file(RELATIVE_PATH KCOS_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/kcos.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kcos.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kcos.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
