# SPDX-License-Identifier: MIT
# CPack post-build script: CPack's .deb of a shared library runs ldconfig from
# postinst and postrm; Debian packages activate libc's ldconfig trigger
# instead.  Repacks every lib*.deb that has those scripts with the trigger.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "/lib[^/]*\\.deb$")
    continue()
  endif()
  set(dir ${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${dir} COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${dir}/DEBIAN/postinst)
    file(REMOVE ${dir}/DEBIAN/postinst ${dir}/DEBIAN/postrm)
    file(WRITE ${dir}/DEBIAN/triggers "activate-noawait ldconfig\n")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${dir} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
