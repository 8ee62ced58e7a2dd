# The checks of the release packages (included by cmake/VeskPackage.cmake in the package
# presets' builds): `make test-package` makes the packages with `make package`, then runs
# these with `ctest --preset package` and `ctest --preset package-windows`.
#   Package.DebianPackages  debian.sh: installs the .deb files into this machine (as root)
#                           and builds and runs the README's hosts against /usr
#   Package.WindowsZip      windows.sh: unpacks the zip of this build (win32 or win64) and
#                           builds the README's hosts against it, run under wine
#   Package.Lintian         lintian.sh: lintian on the Debian packages, no error or warning
#   Package.InstallInsidePrefix(_Windows)  install_prefix.cmake: the build installed with
#                           --prefix (whole, and each part by name) writes nothing outside it
enable_testing()
find_program(VESKLIB_BASH NAMES bash REQUIRED)
set(_vesk_package_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  # The emulator is the wrapper, then its options (--win64), then the prefix.
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _vesk_wine_run)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 _vesk_wine_prefix)
  add_test(NAME Package.WindowsZip
    COMMAND ${VESKLIB_BASH} ${_vesk_package_dir}/windows.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/package-check ${PROJECT_VERSION}
      ${_vesk_wine_run} ${_vesk_wine_prefix} ${CMAKE_OBJDUMP} ${CPACK_SYSTEM_NAME})
  set_tests_properties(Package.WindowsZip PROPERTIES TIMEOUT 1200)
else()
  add_test(NAME Package.DebianPackages
    COMMAND ${VESKLIB_BASH} ${_vesk_package_dir}/debian.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/package-check ${PROJECT_VERSION}
      ${CMAKE_INSTALL_LIBDIR})
  # Long enough to wait for dpkg's lock and for another checkout's run of this check.
  set_tests_properties(Package.DebianPackages PROPERTIES TIMEOUT 2400
    RESOURCE_LOCK vesklib_install_of_the_build)
  add_test(NAME Package.Lintian
    COMMAND ${VESKLIB_BASH} ${_vesk_package_dir}/lintian.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_VERSION})
  set_tests_properties(Package.Lintian PROPERTIES TIMEOUT 600)
endif()
if(WIN32)
  set(_vesk_prefix_test Package.InstallInsidePrefix_Windows)
else()
  set(_vesk_prefix_test Package.InstallInsidePrefix)
endif()
add_test(NAME ${_vesk_prefix_test}
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/prefix-check "-DCOMPONENTS=${CPACK_COMPONENTS_ALL}"
    -P ${_vesk_package_dir}/install_prefix.cmake)
# Every check that installs this build writes its install manifest: one at a time.
set_tests_properties(${_vesk_prefix_test} PROPERTIES RESOURCE_LOCK vesklib_install_of_the_build)
