# Installation: the shipped library (the test library is never installed), the headers
# with the generated VeskLibVersion.h, exported CMake targets with a package config and
# version file, a pkg-config file, on Windows the toolchain file a mingw host builds with,
# and the licence, change log and README.
#
# Every rule names its part (component), which the packages follow (VeskPackage.cmake):
#   Runtime      the shared library: libVeskLib.so.<major> natively, VeskLib.dll on Windows
#   Development  headers, the link-time library (libVeskLib.so, VeskLib.lib), CMake package,
#                pkg-config file, toolchain file
#   vesklog      the reader and its files (apps/vesklog installs them)
#   Documentation  licence, change log and README in share/doc/VeskLib; the Debian packages
#                carry them in their own documentation directories instead (below)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VESKLIB_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeskLib)

install(TARGETS VeskLib EXPORT VeskLibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VeskLib
  COMPONENT Development)
install(FILES ${VESKLIB_GENERATED_INCLUDE}/VeskLibVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VeskLib COMPONENT Development)
# Hosts of the installed package include "VeskLib.h": the one include directory.
target_include_directories(VeskLib PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/VeskLib>)
install(EXPORT VeskLibTargets NAMESPACE VeskLib:: DESTINATION ${VESKLIB_CMAKE_INSTALL_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/VeskLibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfig.cmake
  INSTALL_DESTINATION ${VESKLIB_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfigVersion.cmake
  DESTINATION ${VESKLIB_CMAKE_INSTALL_DIR} COMPONENT Development)
if(WIN32)
  # A mingw host is configured with this file (--toolchain) and finds the package through
  # CMAKE_PREFIX_PATH alone: the toolchain of the DLL's own pointer size.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VESKLIB_HOST_TOOLCHAIN toolchain-mingw64.cmake)
  else()
    set(VESKLIB_HOST_TOOLCHAIN toolchain-mingw32.cmake)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/${VESKLIB_HOST_TOOLCHAIN}
    DESTINATION ${VESKLIB_CMAKE_INSTALL_DIR} COMPONENT Development)
endif()

# The pkg-config file is written when the package is installed, from the prefix of that
# install (which `cmake --install --prefix` may choose), so that it is right for any prefix
# and any libdir, a multiarch one such as lib/x86_64-linux-gnu included. DESTDIR is
# honoured. The Windows file names its directories relative to its own place
# (${pcfiledir}), since a Windows install is unpacked or copied anywhere.
if(WIN32)
  set(VESK_PC_RELOCATABLE ON)
else()
  set(VESK_PC_RELOCATABLE OFF)
endif()
install(CODE "
  set(VESK_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/VeskLib.pc.in]])
  set(VESK_PC_OUTPUT [[${PROJECT_BINARY_DIR}/pkgconfig/VeskLib.pc]])
  set(VESK_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(VESK_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(VESK_PC_VERSION [[${PROJECT_VERSION}]])
  set(VESK_PC_RELOCATABLE ${VESK_PC_RELOCATABLE})
  include([[${PROJECT_SOURCE_DIR}/cmake/VeskPkgConfig.cmake]])" COMPONENT Development)

install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Documentation)

# The Debian packages: one documentation directory per package, with the licence as its
# copyright file, the change log in Debian's format (changelog.gz, written from
# CHANGELOG.md) and CHANGELOG.md itself, compressed (README.md too, in the development
# package). Installed only when a part is installed by name, as the packages do; a plain
# `cmake --install` leaves them out. The three packages come from one source package.
set(VESKLIB_DEB_SOURCE vesklib)
set(VESKLIB_DEB_PACKAGE_Runtime libvesklib${PROJECT_VERSION_MAJOR})
set(VESKLIB_DEB_PACKAGE_Development libvesklib-dev)
set(VESKLIB_DEB_PACKAGE_vesklog vesklog)
set(VESKLIB_PACKAGE_CONTACT "VeskLib developers <vesklib@example.org>" CACHE STRING
  "The maintainer named in the Debian packages and their change log")
if(NOT WIN32)
  find_program(VESKLIB_PYTHON3 NAMES python3)
  foreach(component Runtime Development vesklog)
    set(package ${VESKLIB_DEB_PACKAGE_${component}})
    set(docs CHANGELOG.md)
    if(component STREQUAL "Development")
      list(APPEND docs README.md)
    endif()
    install(CODE "
      set(VESK_DOC_PACKAGE [[${package}]])
      set(VESK_DOC_SOURCE [[${VESKLIB_DEB_SOURCE}]])
      set(VESK_DOC_MAINTAINER [[${VESKLIB_PACKAGE_CONTACT}]])
      set(VESK_DOC_PYTHON [[${VESKLIB_PYTHON3}]])
      set(VESK_DOC_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
      set(VESK_DOC_WORK_DIR [[${PROJECT_BINARY_DIR}/debian-doc/${package}]])
      set(VESK_DOC_COMPRESSED [[${docs}]])
      include([[${PROJECT_SOURCE_DIR}/cmake/VeskDebianDoc.cmake]])"
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()
