# Installation: the shipped library (the test library is never installed), the headers
# with the generated VeskLibVersion.h, exported CMake targets with a package config and
# version file, a pkg-config file, and the licence, change log and README.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VeskLib EXPORT VeskLibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VeskLib)
install(FILES ${VESKLIB_GENERATED_INCLUDE}/VeskLibVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VeskLib)
target_include_directories(VeskLib PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/VeskLib>)
install(EXPORT VeskLibTargets NAMESPACE VeskLib:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VeskLib)
configure_package_config_file(cmake/VeskLibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VeskLib)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VeskLibConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VeskLib)

# The pkg-config file holds absolute paths: the prefix and the directories below it. It
# is written when the package is installed, from the prefix of that install (which
# `cmake --install --prefix` may choose), so that it is right for any prefix and any
# libdir, a multiarch one such as lib/x86_64-linux-gnu included. DESTDIR is honoured.
install(CODE "
  set(VESK_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/VeskLib.pc.in]])
  set(VESK_PC_OUTPUT [[${PROJECT_BINARY_DIR}/pkgconfig/VeskLib.pc]])
  set(VESK_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(VESK_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(VESK_PC_VERSION [[${PROJECT_VERSION}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/VeskPkgConfig.cmake]])")

install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
