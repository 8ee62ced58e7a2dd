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

include(${CMAKE_CURRENT_LIST_DIR}/exports/exported_names.cmake)
vesk_exported_names(exported ${TOOL} ${KIND} ${LIBRARY})
# Every export that is a form of the name: decorated ("VeskLibInit@0"), with a leading
# underscore, or plain.
set(names "")
foreach(name IN LISTS exported)
  if(name MATCHES "^_?VeskLibInit")
    list(APPEND names "${name}")
  endif()
endforeach()
if(NOT names STREQUAL "VeskLibInit")
  message(FATAL_ERROR "${LIBRARY}: expected one export named exactly VeskLibInit, found: \"${names}\"")
endif()
message(STATUS "${LIBRARY}: exports VeskLibInit")
