# Installation: headers, the library, exported CMake targets with a package config and
# version file, and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VeskLib EXPORT VeskLibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VeskLib)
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
configure_file(cmake/VeskLib.pc.in ${CMAKE_CURRENT_BINARY_DIR}/VeskLib.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VeskLib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
