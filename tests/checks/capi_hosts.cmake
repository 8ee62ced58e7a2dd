# Hosts of the C interface against the installed package, on both targets: see
# capi/CMakeLists.txt for what they are and capi/run.cmake for how they are built and run;
# natively also a Python script that loads the library with ctypes. Not in the sanitizer
# builds, whose library a host built apart from them cannot load.
if(NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
  set(_vesk_capi_args
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/capi
    -DWORK_DIR=${PROJECT_BINARY_DIR}/capi-hosts)
  if(WIN32)
    set(_vesk_capi_test CApiHosts.InstalledPackage_Windows)
    # The emulator is a list (the script, its options, then the wine prefix): passed joined
    # by "|".
    string(REPLACE ";" "|" _vesk_capi_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    list(APPEND _vesk_capi_args -DEMULATOR=${_vesk_capi_emulator}
      -DTOOLCHAIN=${VESKLIB_HOST_TOOLCHAIN})
  else()
    set(_vesk_capi_test CApiHosts.InstalledPackage)
    list(APPEND _vesk_capi_args -DCXX_COMPILER=${CMAKE_CXX_COMPILER})
  endif()
  add_test(NAME ${_vesk_capi_test}
    COMMAND ${CMAKE_COMMAND} ${_vesk_capi_args} -P ${CMAKE_CURRENT_LIST_DIR}/capi/run.cmake)
  # Every check that installs this build writes the build's install manifest: one at a
  # time.
  set_tests_properties(${_vesk_capi_test} PROPERTIES TIMEOUT 600
    RESOURCE_LOCK vesklib_install_of_the_build)

  if(NOT WIN32)
    find_program(VESKLIB_PYTHON3 NAMES python3 REQUIRED)
    add_test(NAME CApiHosts.PythonCtypes
      COMMAND ${VESKLIB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/capi/capi_ctypes.py
        $<TARGET_FILE:VeskLib> ${CMAKE_CURRENT_BINARY_DIR}/capi-ctypes)
  endif()
endif()
