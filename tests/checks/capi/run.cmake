# Script behind CApiHosts.InstalledPackage: installs the library into a prefix of its own,
# builds the hosts of this folder against it as README.md says (found by CMAKE_PREFIX_PATH;
# on Windows with the installed toolchain file), and runs them (under the emulator on
# Windows, with VeskLib.dll copied beside them as a user would).
#     cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... [-DCXX_COMPILER=...]
#           [-DEMULATOR=<wine-run.sh|prefix> -DTOOLCHAIN=<toolchain-mingw32.cmake>]
#           -P run.cmake
# EMULATOR is the command that runs a Windows program, its words joined by "|"; TOOLCHAIN
# the name of the installed toolchain file (that of the DLL's pointer size).
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

file(GLOB_RECURSE config ${PREFIX}/*/VeskLibConfig.cmake)
if(NOT config)
  message(FATAL_ERROR "no VeskLibConfig.cmake installed under ${PREFIX}")
endif()
get_filename_component(config_dir ${config} DIRECTORY)
set(configure_args -DCMAKE_PREFIX_PATH=${PREFIX})
if(EMULATOR)
  list(APPEND configure_args --toolchain ${config_dir}/${TOOLCHAIN})
endif()
if(C_COMPILER)
  list(APPEND configure_args -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
if(CXX_COMPILER)
  list(APPEND configure_args -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
set(build ${WORK_DIR}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${configure_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "configuring the C hosts failed: ${rc}\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "building the C hosts failed: ${rc}\n${out}")
endif()

if(EMULATOR)
  file(GLOB dll ${PREFIX}/bin/VeskLib.dll)
  if(NOT dll)
    message(FATAL_ERROR "no VeskLib.dll installed in ${PREFIX}/bin")
  endif()
  file(COPY ${dll} DESTINATION ${build})
  set(host ${build}/capi_host.exe)
  set(dynamic ${build}/capi_dynamic.exe)
  set(library VeskLib.dll)
else()
  file(GLOB library ${PREFIX}/lib*/libVeskLib.so)
  if(NOT library)
    message(FATAL_ERROR "no libVeskLib.so installed under ${PREFIX}")
  endif()
  set(host ${build}/capi_host)
  set(dynamic ${build}/capi_dynamic)
endif()

# The log files are named relative to the working directory, which both targets map.
execute_process(COMMAND ${EMULATOR} ${host} capi_host.log WORKING_DIRECTORY ${build}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "the C host failed: ${rc}")
endif()
execute_process(COMMAND ${EMULATOR} ${dynamic} ${library} capi_dynamic.log
  WORKING_DIRECTORY ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "the host that binds by name failed: ${rc}")
endif()
