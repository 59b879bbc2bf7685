# zlib: the system's on Linux; the static archive of mingw-w64 for Windows, so that
# vellox.exe needs no zlib DLL.
if(WIN32)
  find_library(VELLOX_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_path(VELLOX_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(vellox_zlib STATIC IMPORTED)
  set_target_properties(vellox_zlib PROPERTIES IMPORTED_LOCATION ${VELLOX_ZLIB_STATIC}
                                               INTERFACE_INCLUDE_DIRECTORIES ${VELLOX_ZLIB_INCLUDE})
  add_library(Vellox::zlib ALIAS vellox_zlib)
else()
  find_package(ZLIB REQUIRED)
  add_library(Vellox::zlib ALIAS ZLIB::ZLIB)
endif()
