# What `cmake --install` puts where, and the packages CPack makes of it: a .deb of the
# command line on Linux, a .zip of vellox.exe and vellox-cli.exe on Windows.
set(CPACK_PACKAGE_NAME vellox)
set(CPACK_PACKAGE_VENDOR "The Vellox developers")
set(CPACK_PACKAGE_CONTACT "The Vellox developers <vellox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pull zlib streams out of files, and put files into them")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS vellox vellox_cli RUNTIME DESTINATION .)
  install(FILES dist/windows/README.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vellox-${PROJECT_VERSION}-windows-i686)
else()
  install(TARGETS vellox_cli RUNTIME DESTINATION bin)
  install(FILES docs/vellox.1 DESTINATION share/man/man1)
  install(FILES dist/bash-completion/vellox DESTINATION share/bash-completion/completions)
  install(FILES README.md LICENSE DESTINATION share/doc/vellox)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The extended description; CPack puts the summary before it as the synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "vellox inflates the zlib stream that starts at a given byte offset of a file,\n"
      "deflates a whole file into one zlib stream, and lists or writes out every zlib\n"
      "stream that a file holds (archives, game files, firmware images, save files).\n"
      "It is released under the zlib licence.")
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Debian's own files: the copyright file, the changelog and a compressed manual page.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VelloxDebianFiles.cmake)
  set(CPACK_VELLOX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()

include(CPack)
