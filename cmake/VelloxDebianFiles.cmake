# Run by CPack after it has staged the install and before it builds the .deb: adds the
# copyright file and the changelog that every Debian package carries, and compresses the
# manual page and the changelog as Debian's policy asks (gzip -9n: no name, no time).
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/vellox.1")
list(LENGTH staged_pages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged vellox.1, found: ${staged_pages}")
endif()
cmake_path(GET staged_pages PARENT_PATH man1)
cmake_path(ABSOLUTE_PATH man1 NORMALIZE)
set(doc "${man1}/../../doc/vellox")
cmake_path(NORMAL_PATH doc)

function(vellox_gzip source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

vellox_gzip("${man1}/vellox.1" "${man1}/vellox.1.gz")
file(REMOVE "${man1}/vellox.1")
vellox_gzip("${CPACK_VELLOX_SOURCE_DIR}/dist/debian/changelog" "${doc}/changelog.gz")

file(READ "${CPACK_VELLOX_SOURCE_DIR}/LICENSE" licence)
file(WRITE "${doc}/copyright"
     "vellox, packaged by its developers.\n\nLicense: Zlib (the licence of zlib itself)\n\n"
     "${licence}")
