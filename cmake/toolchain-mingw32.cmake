# Cross build of VeskLib.dll: 32-bit Windows (i686) with the mingw-w64 toolchain of the
# POSIX thread model (Debian's g++-mingw-w64-i686-posix), so that std::thread and
# std::mutex work. The test programs run under 32-bit wine through
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/wine-run.sh), with a wine prefix of their own
# inside the build tree, so that ctest works unchanged.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VESKLIB_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VESKLIB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKLIB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKLIB_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${VESKLIB_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the toolchain")

# Look for libraries and headers of the target only, programs of the build machine only.
set(CMAKE_FIND_ROOT_PATH /usr/${VESKLIB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine with the prefix <build>/wineprefix (see wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
