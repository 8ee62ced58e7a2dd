# Cross build for 64-bit Windows (x86-64) with the mingw-w64 toolchain of the POSIX thread
# model (Debian's g++-mingw-w64-x86-64-posix), so that std::thread and std::mutex work: the
# toolchain the 64-bit VeskLib.dll is built with, and the one a C++ host of it must use.
#
# Used by this project's 64-bit Windows presets, and installed with the 64-bit Windows
# package (lib/cmake/VeskLib/toolchain-mingw64.cmake) for hosts:
#     cmake -S . -B build-win64 --toolchain <prefix>/lib/cmake/VeskLib/toolchain-mingw64.cmake
#           -DCMAKE_PREFIX_PATH=<prefix>

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESKLIB_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESKLIB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKLIB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKLIB_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${VESKLIB_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the toolchain")

# Libraries and headers of the target only, programs of the build machine only. CMake
# packages are looked for below the target's root and then where CMAKE_PREFIX_PATH says,
# so that an unpacked Windows package such as VeskLib's win64 zip is found by its prefix
# alone. (VeskLib's version file refuses a package built for another pointer size, such as
# the 32-bit zip.)
set(CMAKE_FIND_ROOT_PATH /usr/${VESKLIB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
