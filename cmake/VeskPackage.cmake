# The release packages, made by CPack from what the install rules install
# (VeskInstall.cmake, apps/vesklog): `make package` runs both.
#
# Natively three Debian packages, split as Debian splits a library:
#   libvesklib<major>  the shared library with its soname link; Depends from dpkg-shlibdeps,
#                      shlibs and symbols files for the packages built against it, the
#                      ldconfig trigger and no maintainer scripts
#   libvesklib-dev     headers, libVeskLib.so, the CMake package and VeskLib.pc, README
#   vesklog            the reader (which does not link the library) and its files; what it
#                      installs below /etc (its lnav format) is the package's conffiles
# each with its copyright file (the licence) and the change log (in Debian's format, and
# CHANGELOG.md) in share/doc/<package>, all three from the source package vesklib.
#
# For Windows one zip of the whole install, unpacked into a directory of the user's choice:
# bin/VeskLib.dll, bin/vesklog.exe, lib/VeskLib.lib, the headers, the CMake package with
# the toolchain file, VeskLib.pc, and share/doc/VeskLib: VeskLib-<version>-win32.zip from
# the 32-bit build, VeskLib-<version>-win64.zip, laid out the same, from the 64-bit build.
#
# With VESKLIB_PACKAGE_CHECKS (the package presets) this build also registers the checks
# that install the packages made from it and build and run hosts as README.md says
# (tests/checks/package/).

set(CPACK_PACKAGE_NAME VeskLib)
set(CPACK_PACKAGE_VENDOR "VeskLib developers")
set(CPACK_PACKAGE_CONTACT "${VESKLIB_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The binaries as the tests know them, without their debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  # The zip holds bin/, include/, lib/ and share/ at its top, to be unpacked into the
  # directory that becomes the prefix.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime Development vesklog)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_SOURCE ${VESKLIB_DEB_SOURCE})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(VESKLIB_DEB_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian-control)
  # Once CPack has installed the parts (VeskDebianStage.cmake): what they install below
  # <prefix>/etc moves to /etc, the .comment sections go, and the control files made from
  # what is staged are written: vesklog's conffiles (its lnav format) and the runtime's
  # symbols file.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VeskDebianStage.cmake)
  set(CPACK_VESKLIB_SYSCONFDIR ${CMAKE_INSTALL_SYSCONFDIR})
  set(CPACK_VESKLIB_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_VESKLIB_NM ${CMAKE_NM})
  set(CPACK_VESKLIB_LIBRARY
    ${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}VeskLib${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION})
  set(CPACK_VESKLIB_SONAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}VeskLib${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
  set(CPACK_VESKLIB_CONFFILES ${VESKLIB_DEB_CONTROL_DIR}/vesklog/conffiles)
  set(CPACK_VESKLIB_SYMBOLS ${VESKLIB_DEB_CONTROL_DIR}/symbols)
  set(CPACK_DEBIAN_VESKLOG_PACKAGE_CONTROL_EXTRA ${CPACK_VESKLIB_CONFFILES})
  # After the packages are made (VeskDebianScripts.cmake): the maintainer scripts that
  # CPack writes into a library's package to call ldconfig are taken out again, since the
  # ldconfig trigger does that.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VeskDebianScripts.cmake)

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VESKLIB_DEB_PACKAGE_Runtime})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"logging library with MFC-style loggers - shared library
VeskLib gives applications written against MFC's names logger objects with
one call per severity, printf-style wide formats, one shared size-limited log
file, a fallback to the debugger output, numbered components and function
tracers.
.
This package holds the shared library.")
  # The loader's cache is brought up to date by dpkg's ldconfig trigger alone: the package
  # has no maintainer scripts.
  file(MAKE_DIRECTORY ${VESKLIB_DEB_CONTROL_DIR})
  file(WRITE ${VESKLIB_DEB_CONTROL_DIR}/triggers "activate-noawait ldconfig\n")
  file(CHMOD ${VESKLIB_DEB_CONTROL_DIR}/triggers
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${VESKLIB_DEB_CONTROL_DIR}/triggers ${CPACK_VESKLIB_SYMBOLS})

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VESKLIB_DEB_PACKAGE_Development})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${VESKLIB_DEB_PACKAGE_Runtime} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS ${VESKLIB_DEB_PACKAGE_vesklog})
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"logging library with MFC-style loggers - development files
VeskLib gives applications written against MFC's names logger objects with
one call per severity, printf-style wide formats, one shared size-limited log
file, a fallback to the debugger output, numbered components and function
tracers.
.
This package holds the headers (C++ classes and the C interface), the CMake
package (find_package(VeskLib)) and the pkg-config file (VeskLib).")

  set(CPACK_DEBIAN_VESKLOG_PACKAGE_NAME ${VESKLIB_DEB_PACKAGE_vesklog})
  set(CPACK_DEBIAN_VESKLOG_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_VESKLOG_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_VESKLOG_DESCRIPTION
"reader of VeskLib log files
vesklog reads, filters and follows the logs that VeskLib writes: by level,
prefix, time and expression, through the library's trims of the file, with
JSON output and figures per level, prefix and minute.")
endif()

include(CPack)

if(VESKLIB_PACKAGE_CHECKS)
  include(${PROJECT_SOURCE_DIR}/tests/checks/package/package_checks.cmake)
endif()
