# The Windows build's shipped images, VeskLib.dll and vesklog.exe, are hardened: their
# DllCharacteristics (objdump -p) have DYNAMIC_BASE (address space layout randomisation)
# and NX_COMPAT (data execution prevention), and a 64-bit image HIGH_ENTROPY_VA too; with
# VESKLIB_HARDEN their code is stack protected, which the symbols of the unstripped build
# show (the guard __stack_chk_guard, linked in from libssp). That libssp came in as a
# library of the image and not as libssp-0.dll beside it is the imports check's
# (windows_imports.cmake). The paths of the images come from the build, so the check runs
# in every Windows build of the suite, whatever its pointer size.
#
# Included by tests/CMakeLists.txt, this file registers the check; run with cmake -P it is
# the check itself (the Windows package's check runs it on the zip's stripped images,
# with STACK_PROTECTOR off):
#     cmake -DOBJDUMP=<objdump> -DNM=<nm> -DPOINTER_SIZE=<4|8> -DSTACK_PROTECTOR=<ON|OFF>
#           "-DIMAGES=<VeskLib.dll;vesklog.exe>" -P windows_hardening.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(WIN32 AND NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
    set(_vesk_images "$<TARGET_FILE:VeskLib>")
    if(TARGET vesklog)
      list(APPEND _vesk_images "$<TARGET_FILE:vesklog>")
    endif()
    add_test(NAME WindowsBinaries.HardenedImages_Windows
      COMMAND ${CMAKE_COMMAND}
        -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DPOINTER_SIZE=${CMAKE_SIZEOF_VOID_P}
        -DSTACK_PROTECTOR=${VESKLIB_HARDEN} "-DIMAGES=${_vesk_images}"
        -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

set(wanted DYNAMIC_BASE NX_COMPAT)
if(POINTER_SIZE EQUAL 8)
  list(APPEND wanted HIGH_ENTROPY_VA)
endif()

# Sets out to what the command prints; stops the check when it fails.
function(vesk_output out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failed FALSE)
foreach(image ${IMAGES})
  if(NOT EXISTS "${image}")
    message(FATAL_ERROR "no image at ${image}")
  endif()
  vesk_output(dump ${OBJDUMP} -p ${image})
  # "DllCharacteristics\t00000160" followed by one line per bit set, each a name alone.
  if(NOT dump MATCHES "\nDllCharacteristics[ \t]+([0-9a-fA-F]+)\n(([ \t]+[A-Z_]+\n)*)")
    message(FATAL_ERROR "${image}: no DllCharacteristics in the objdump listing")
  endif()
  set(value ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "[A-Z_]+" bits "${CMAKE_MATCH_2}")
  foreach(bit ${wanted})
    if(NOT bit IN_LIST bits)
      message(SEND_ERROR "${image}: DllCharacteristics ${value} (${bits}) lacks ${bit}")
      set(failed TRUE)
    endif()
  endforeach()
  set(protected "")
  if(STACK_PROTECTOR)
    vesk_output(symbols ${NM} ${image})
    if(NOT symbols MATCHES "[ \t]_?__stack_chk_guard\n")
      message(SEND_ERROR "${image}: built without the stack protector (no __stack_chk_guard)")
      set(failed TRUE)
    endif()
    set(protected "; stack protected")
  endif()
  list(JOIN bits " " listed)
  message(STATUS "${image}: DllCharacteristics ${value}: ${listed}${protected}")
endforeach()
if(failed)
  message(FATAL_ERROR "the images above are not hardened as they should be")
endif()
