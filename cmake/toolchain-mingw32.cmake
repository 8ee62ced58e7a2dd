# Cross build for 32-bit Windows (i686) with the mingw-w64 toolchain of the POSIX thread
# model (Debian's g++-mingw-w64-i686-posix), so that std::thread and std::mutex work: the
# toolchain VeskLib.dll is built with, and the one a C++ host of it must use.
#
# Used by this project's Windows presets, and installed with the Windows package
# (lib/cmake/VeskLib/toolchain-mingw32.cmake) for hosts:
#     cmake -S . -B build-win32 --toolchain <prefix>/lib/cmake/VeskLib/toolchain-mingw32.cmake
#           -DCMAKE_PREFIX_PATH=<prefix>

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VESKLIB_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VESKLIB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKLIB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKLIB_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${VESKLIB_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the toolchain")

# Libraries and headers of the target only, programs of the build machine only. CMake
# packages are looked for below the target's root and then where CMAKE_PREFIX_PATH says,
# so that an unpacked Windows package such as VeskLib's zip is found by its prefix alone.
# (VeskLib's version file refuses a package built for another pointer size, such as a
# native one.)
set(CMAKE_FIND_ROOT_PATH /usr/${VESKLIB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
