# Script behind VeskLogInstall.InstallsTheReader: installs the build into a prefix of its
# own and runs the installed vesklog from there (through wine for the Windows build), which
# needs nothing beside it.
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(program ${PREFIX}/bin/${PROGRAM_NAME})
if(NOT EXISTS ${program})
  message(FATAL_ERROR "vesklog is not installed: no ${program}")
endif()
# A copy alone in a directory of its own: it must not need the library or anything else.
file(MAKE_DIRECTORY ${WORK_DIR}/alone)
file(COPY ${program} DESTINATION ${WORK_DIR}/alone)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${WORK_DIR}/alone/${PROGRAM_NAME} --version
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(rc OR NOT out STREQUAL "vesklog 0.1.0\n")
  message(FATAL_ERROR "the installed vesklog does not run: status ${rc}, output '${out}'")
endif()
