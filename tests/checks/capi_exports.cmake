# The C interface is exported by its plain names: every function that include/VeskLibC.h
# declares (the UTF-8 forms natively only) is in the export table of VeskLib.dll (objdump
# -p) or the dynamic symbol table of libVeskLib.so (nm -D) under exactly its name, and no
# other name of the interface is there: no decorated form ("VeskLogCreateW@12",
# "_VeskLogCreateW"), no UTF-8 form on Windows. The DLL still exports the C++ classes.
#
# Included by tests/CMakeLists.txt, this file registers the check; run with cmake -P it is
# the check itself:
#     cmake -DTOOL=<nm|objdump> -DKIND=<elf|pe> -DLIBRARY=<file> -DHEADER=<VeskLibC.h>
#           -P capi_exports.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(WIN32)
    add_test(NAME Exports.CInterfaceUndecoratedInTheDll_Windows
      COMMAND ${CMAKE_COMMAND} -DTOOL=${CMAKE_OBJDUMP} -DKIND=pe
        -DLIBRARY=$<TARGET_FILE:VeskLib> -DHEADER=${PROJECT_SOURCE_DIR}/include/VeskLibC.h
        -P ${CMAKE_CURRENT_LIST_FILE})
  else()
    find_program(VESKLIB_NM NAMES nm REQUIRED)
    add_test(NAME Exports.CInterfaceInTheSharedLibrary
      COMMAND ${CMAKE_COMMAND} -DTOOL=${VESKLIB_NM} -DKIND=elf
        -DLIBRARY=$<TARGET_FILE:VeskLib> -DHEADER=${PROJECT_SOURCE_DIR}/include/VeskLibC.h
        -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

# The names the header declares: "VESKLOG_API int VESKLOG_CALL <name>(".
file(READ ${HEADER} header)
string(REGEX MATCHALL "VESKLOG_CALL[ \n]+VeskLog[A-Za-z0-9]+\\(" declarations "${header}")
set(expected "")
foreach(declaration ${declarations})
  string(REGEX REPLACE "VESKLOG_CALL[ \n]+(VeskLog[A-Za-z0-9]+)\\(" "\\1" name "${declaration}")
  if(KIND STREQUAL "pe" AND name MATCHES "U8$")
    continue()  # the UTF-8 forms are native only
  endif()
  list(APPEND expected ${name})
endforeach()
list(SORT expected)
if(NOT "VeskLogCreateW" IN_LIST expected OR NOT "VeskLogDestroy" IN_LIST expected)
  message(FATAL_ERROR "no declarations found in ${HEADER}: \"${expected}\"")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/exports/exported_names.cmake)
vesk_exported_names(exported ${TOOL} ${KIND} ${LIBRARY})
set(found "")
set(classes FALSE)
foreach(name IN LISTS exported)
  if(name MATCHES "^_*VeskLog")
    list(APPEND found "${name}")
  elseif(name MATCHES "8CLogFile")
    set(classes TRUE)
  endif()
endforeach()
list(SORT found)

set(missing ${expected})
if(found)
  list(REMOVE_ITEM missing ${found})
endif()
set(extra ${found})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "${LIBRARY}: the C interface is not exported by its plain names.\n"
    "missing: ${missing}\nnot declared (or decorated): ${extra}")
endif()
if(NOT classes)
  message(FATAL_ERROR "${LIBRARY}: CLogFile is no longer exported")
endif()
list(LENGTH found count)
message(STATUS "${LIBRARY}: exports the ${count} functions of the C interface by their names")
