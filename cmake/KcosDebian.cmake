# SPDX-License-Identifier: MIT
# Debian packages with CPack, one per install component (scripts/package.sh
# configures with CMAKE_INSTALL_PREFIX=/usr, so that the libraries go to the
# multiarch directory /usr/lib/<triplet>, and runs cpack):
#   libkcos1     runtime      the shared library; the SONAME's major in the name
#   libkcos-dev  development  header, static library, CMake and pkg-config files
#   kcos         command      the kcos command and its man page
set(KCOS_DEB_RUNTIME libkcos${PROJECT_VERSION_MAJOR})
set(KCOS_DEB_RELEASE 1)
set(KCOS_DEB_VERSION ${PROJECT_VERSION}-${KCOS_DEB_RELEASE})
set(KCOS_PACKAGE_CONTACT "kcos maintainers <maintainers@kcos.invalid>"
    CACHE STRING "Maintainer of the Debian packages, as 'Name <address>'")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kcos)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KCOS_PACKAGE_CONTACT})
# Each package's description starts with its own synopsis; none in common.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET kcos_cli)
  list(APPEND CPACK_COMPONENTS_ALL command)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KCOS_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Depends from the ELF files' NEEDED entries, as Debian's own packages get them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KCOS_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against libkcos.so.1 depend on this one.
# (It applies to every package with a shared library: here, this one.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/ldconfig-trigger.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"double-precision cosine kernel for reduced arguments
__kernel_cos(x, y) returns cos(x + y) within one ulp for an argument reduced
to [-pi/4, pi/4] as a head x and a tail y, with the same bits and the same
exception flags on every compiler, optimisation level and CPU.
__kernel_cos_array is its batch form: exactly the same bits, with SIMD.

This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkcos-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KCOS_DEB_RUNTIME} (= ${KCOS_DEB_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"double-precision cosine kernel for reduced arguments (development files)
__kernel_cos(x, y) returns cos(x + y) within one ulp for an argument reduced
to [-pi/4, pi/4] as a head x and a tail y; __kernel_cos_array is its batch
form.

This package contains the header kcos.h, the static library, the CMake
package (find_package(kcos)) and the pkg-config file.  C programs link with
-lkcos -lm.")

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME kcos)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION math)
# gnuplot draws the plots of kcos accuracy --plot; everything else works without.
set(CPACK_DEBIAN_COMMAND_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
set(CPACK_COMPONENT_COMMAND_DESCRIPTION
"evaluate and audit the cosine kernel __kernel_cos against MPFR
kcos eval prints the kernel's result for given arguments with MPFR's
correctly rounded cosine, the error in ulps, the branch and the exception
flags; kcos accuracy sweeps the kernel's contract against MPFR and can plot
the error; kcos worst searches for the largest error.

The command carries its own copy of the kernel.")

# /usr/share/doc/<package>/: the copyright file and a changelog, in the
# packages only (EXCLUDE_FROM_ALL: cpack installs each component by name,
# cmake --install without a component skips them).
find_program(KCOS_GZIP gzip REQUIRED)
string(TIMESTAMP KCOS_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} c)
  set(package ${CPACK_DEBIAN_${c}_PACKAGE_NAME})
  set(doc ${CMAKE_CURRENT_BINARY_DIR}/debian/${package})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  # -n: no name or time stamp in the gzip header.
  execute_process(COMMAND ${KCOS_GZIP} -9nc ${doc}/changelog.Debian
                  OUTPUT_FILE ${doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
