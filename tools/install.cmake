# What `cmake --install` puts in place of the Linux tools (GNU install
# directories, so --prefix and DESTDIR work as packagers expect): both
# programs, their manual pages and their bash completion; and the Debian
# package of the same files (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

install(TARGETS setup-pack setup-unpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool setup-pack setup-unpack)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${tool}.1.in ${CMAKE_BINARY_DIR}/man/${tool}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion/${tool}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz-polaxenor-setup-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup-pack and setup-unpack: make and check QZ Polaxenor setup files")
set(CPACK_PACKAGE_CONTACT "QZ Polaxenor setup maintainers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# What the two programs link against dynamically; stated, since
# dpkg-shlibdeps is not part of every build machine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
include(CPack)
