# The Windows build's binaries need nothing beside them but the system: VeskLib.dll is a
# PE image of the build's architecture (32-bit "pei-i386", or 64-bit "pei-x86-64" in the
# 64-bit build), and it, the test library VeskLibTest.dll and every program are of that
# architecture and import system DLLs only (the programs and the host's module VeskLib.dll
# or VeskLibTest.dll too), no mingw runtime DLL.
#
# Included by tests/CMakeLists.txt, this file registers the check; run with cmake -P it is
# the check itself:
#     cmake -DOBJDUMP=<objdump> "-DDLLS=<VeskLib.dll;VeskLibTest.dll>" "-DPROGRAMS=<exe;...>"
#           [-DFORMAT=pei-i386|pei-x86-64] -P windows_imports.cmake
# FORMAT is pei-i386 unless given.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(WIN32)
    set(_vesk_programs "")
    foreach(_vesk_source ${VESKTEST_AREAS})
      get_filename_component(_vesk_area ${_vesk_source} NAME_WE)
      list(APPEND _vesk_programs "$<TARGET_FILE:${_vesk_area}>")
    endforeach()
    if(VESKLIB_BUILD_EXAMPLES)
      list(APPEND _vesk_programs "$<TARGET_FILE:demo>")  # defined later, in examples/
    endif()
    list(APPEND _vesk_programs "$<TARGET_FILE:VeskHostModule>")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(_vesk_format pei-x86-64)
    else()
      set(_vesk_format pei-i386)
    endif()
    add_test(NAME WindowsBinaries.OnlySystemImports_Windows
      COMMAND ${CMAKE_COMMAND}
        -DOBJDUMP=${CMAKE_OBJDUMP} -DFORMAT=${_vesk_format}
        "-DDLLS=$<TARGET_FILE:VeskLib>;$<TARGET_FILE:VeskLibTest>"
        "-DPROGRAMS=${_vesk_programs}"
        -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
if(NOT FORMAT)
  set(FORMAT pei-i386)
endif()

# DLLs that every Windows system has. Compared without regard to case.
set(SYSTEM_DLLS
  kernel32.dll kernelbase.dll ntdll.dll msvcrt.dll ucrtbase.dll user32.dll gdi32.dll
  advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll ws2_32.dll version.dll
  bcrypt.dll secur32.dll crypt32.dll rpcrt4.dll psapi.dll dbghelp.dll)

# The DLL names the image imports, lower case.
function(vesk_imports file out_format out_imports)
  execute_process(COMMAND ${OBJDUMP} -p ${file}
    OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed (${rc}): ${errors}")
  endif()
  set(format "")
  if(dump MATCHES "file format ([^\n\r]+)")
    string(STRIP "${CMAKE_MATCH_1}" format)
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n\r]+" lines "${dump}")
  set(imports "")
  foreach(line ${lines})
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  set(${out_format} "${format}" PARENT_SCOPE)
  set(${out_imports} "${imports}" PARENT_SCOPE)
endfunction()

function(vesk_check_imports file allowed)
  vesk_imports(${file} format imports)
  if(NOT format STREQUAL FORMAT)
    message(SEND_ERROR "${file}: file format \"${format}\", expected ${FORMAT}")
  endif()
  if(NOT imports)
    message(SEND_ERROR "${file}: no imports found in the objdump listing")
  endif()
  foreach(name ${imports})
    if(NOT name IN_LIST allowed AND NOT name MATCHES "^api-ms-win-")
      message(SEND_ERROR "${file}: imports ${name}, which is no system DLL")
    endif()
  endforeach()
  list(JOIN imports ", " listed)
  message(STATUS "${file}: ${format}; imports ${listed}")
endfunction()

foreach(dll ${DLLS})
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "no DLL at ${dll}")
  endif()
  vesk_check_imports("${dll}" "${SYSTEM_DLLS}")
endforeach()
foreach(program ${PROGRAMS})
  vesk_check_imports("${program}" "${SYSTEM_DLLS};vesklib.dll;vesklibtest.dll")
endforeach()
