# Cross-build for 32-bit Windows with mingw-w64; tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELLOX_MINGW_PREFIX i686-w64-mingw32)
# The "posix" threading model: its runtime has std::thread (on winpthreads, linked in
# statically), which the "win32" model of this compiler lacks.
find_program(VELLOX_MINGW_CXX NAMES ${VELLOX_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(VELLOX_MINGW_CC NAMES ${VELLOX_MINGW_PREFIX}-gcc-posix REQUIRED)
set(CMAKE_C_COMPILER ${VELLOX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VELLOX_MINGW_CXX})
set(CMAKE_RC_COMPILER ${VELLOX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELLOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VELLOX_WINE NAMES wine)
if(VELLOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELLOX_WINE})
endif()
