# zopfli: Debian's static library natively; for Windows its C files from Debian's source
# package of the same version (scripts/fetch-zopfli-source.sh unpacks it), built with the
# cross compiler, so both builds deflate alike.
if(WIN32)
  set(VELLOX_ZOPFLI_SOURCE ${PROJECT_SOURCE_DIR}/.cache/zopfli/source/src
      CACHE PATH "The src folder of zopfli's sources")
  if(NOT EXISTS ${VELLOX_ZOPFLI_SOURCE}/zopfli/zopfli.h)
    message(FATAL_ERROR "zopfli's sources are missing: run scripts/fetch-zopfli-source.sh")
  endif()
  set(zopfli_files blocksplitter cache deflate hash katajainen lz77 squeeze tree util
                   zlib_container gzip_container zopfli_lib)
  list(TRANSFORM zopfli_files PREPEND ${VELLOX_ZOPFLI_SOURCE}/zopfli/)
  list(TRANSFORM zopfli_files APPEND .c)
  add_library(vellox_zopfli STATIC ${zopfli_files})
  target_include_directories(vellox_zopfli SYSTEM PUBLIC ${VELLOX_ZOPFLI_SOURCE})
  add_library(Vellox::zopfli ALIAS vellox_zopfli)
else()
  find_library(VELLOX_ZOPFLI_LIBRARY NAMES libzopfli.a REQUIRED)
  find_path(VELLOX_ZOPFLI_INCLUDE zopfli/zopfli.h REQUIRED)
  add_library(vellox_zopfli STATIC IMPORTED)
  set_target_properties(vellox_zopfli PROPERTIES IMPORTED_LOCATION ${VELLOX_ZOPFLI_LIBRARY}
                                                 INTERFACE_INCLUDE_DIRECTORIES ${VELLOX_ZOPFLI_INCLUDE})
  add_library(Vellox::zopfli ALIAS vellox_zopfli)
endif()
