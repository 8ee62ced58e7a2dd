# Installs the library into a prefix of the build tree and builds a small host against
# the installed package, once through find_package(VeskLib) and once through pkg-config,
# then runs it. Native builds only: the Windows package is the same files cross-built.
if(NOT WIN32 AND NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
  add_test(NAME InstalledPackage.BuildsAndRunsAHost
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-check
      -DCXX=${CMAKE_CXX_COMPILER}
      -P ${CMAKE_CURRENT_LIST_DIR}/consumer/run.cmake)
endif()
