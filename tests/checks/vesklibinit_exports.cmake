# VeskLibInit is exported by its plain, undecorated name: in the dynamic symbol table of
# libVeskLib.so (nm -D) natively, in the export table of VeskLib.dll (objdump -p) on
# Windows, where a decorated name such as "VeskLibInit@0" or "_VeskLibInit" would not do.
#
# Included by tests/CMakeLists.txt, this file registers the check; run with cmake -P it is
# the check itself:
#     cmake -DTOOL=<nm|objdump> -DKIND=<elf|pe> -DLIBRARY=<file> -P vesklibinit_exports.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(WIN32)
    add_test(NAME Exports.VeskLibInitUndecoratedInTheDll_Windows
      COMMAND ${CMAKE_COMMAND} -DTOOL=${CMAKE_OBJDUMP} -DKIND=pe
        -DLIBRARY=$<TARGET_FILE:VeskLib> -P ${CMAKE_CURRENT_LIST_FILE})
  else()
    find_program(VESKLIB_NM NAMES nm REQUIRED)
    add_test(NAME Exports.VeskLibInitUndecoratedInTheSharedLibrary
      COMMAND ${CMAKE_COMMAND} -DTOOL=${VESKLIB_NM} -DKIND=elf
        -DLIBRARY=$<TARGET_FILE:VeskLib> -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

if(KIND STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY}
    OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
  # The name pointer table lists one export per line: "\t[   0] VeskLibInit".
  set(pattern "\\[ *[0-9]+\\] (_?VeskLibInit[^\n\r]*)")
else()
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
  # One symbol per line: "<address> T VeskLibInit".
  set(pattern "[0-9a-fA-F]+ [A-Za-z] (_?VeskLibInit[^\n\r]*)")
endif()
if(rc)
  message(FATAL_ERROR "${TOOL} on ${LIBRARY} failed (${rc}): ${errors}")
endif()
string(REGEX MATCHALL "${pattern}" lines "${dump}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "${pattern}" "\\1" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "VeskLibInit")
  message(FATAL_ERROR "${LIBRARY}: expected one export named exactly VeskLibInit, found: \"${names}\"")
endif()
message(STATUS "${LIBRARY}: exports VeskLibInit")
