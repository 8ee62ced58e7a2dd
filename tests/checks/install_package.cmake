# Hosts built against the installed package, on each target: the build is installed into
# a prefix of the build tree, and a small host (consumer/) is built against it once
# through find_package(VeskLib) and once with the flags of pkg-config, then run (under
# wine on the Windows target, with the DLL beside it). Natively a second check installs
# a build configured for the prefix /usr and the multiarch libdir lib/<triplet> into a
# DESTDIR of the build tree, and checks what pkg-config gives for it. The script is
# consumer/run.cmake. Not in sanitizer builds: what is installed is the plain library.
if(NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
  find_program(VESKLIB_PKG_CONFIG NAMES pkg-config REQUIRED)
  set(_vesk_consumer_args
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
    -DVERSION=${PROJECT_VERSION}
    -DPKG_CONFIG=${VESKLIB_PKG_CONFIG}
    -DCXX=${CMAKE_CXX_COMPILER}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR})
  if(WIN32)
    string(REPLACE ";" "|" _vesk_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    add_test(NAME InstalledPackage.BuildsAndRunsAHost_Windows
      COMMAND ${CMAKE_COMMAND} -DMODE=windows ${_vesk_consumer_args}
        -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-check "-DEMULATOR=${_vesk_emulator}"
        -DTOOLCHAIN=${VESKLIB_HOST_TOOLCHAIN}
        -P ${CMAKE_CURRENT_LIST_DIR}/consumer/run.cmake)
    # Every check that installs this build writes its install manifest: one at a time.
    set_tests_properties(InstalledPackage.BuildsAndRunsAHost_Windows PROPERTIES
      RESOURCE_LOCK vesklib_install_of_the_build)
  else()
    add_test(NAME InstalledPackage.BuildsAndRunsAHost
      COMMAND ${CMAKE_COMMAND} -DMODE=prefix ${_vesk_consumer_args}
        -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-check
        -P ${CMAKE_CURRENT_LIST_DIR}/consumer/run.cmake)
    set_tests_properties(InstalledPackage.BuildsAndRunsAHost PROPERTIES
      RESOURCE_LOCK vesklib_install_of_the_build)
    if(CMAKE_LIBRARY_ARCHITECTURE)
      set(_vesk_multiarch lib/${CMAKE_LIBRARY_ARCHITECTURE})
    else()
      set(_vesk_multiarch lib/x86_64-linux-gnu)
    endif()
    add_test(NAME InstalledPackage.PkgConfigOfAMultiarchInstallToUsr
      COMMAND ${CMAKE_COMMAND} -DMODE=multiarch ${_vesk_consumer_args}
        -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-multiarch
        -DPROJECT_SOURCE=${PROJECT_SOURCE_DIR} -DMULTIARCH_LIBDIR=${_vesk_multiarch}
        "-DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
        -P ${CMAKE_CURRENT_LIST_DIR}/consumer/run.cmake)
  endif()
endif()
