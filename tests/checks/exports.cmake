# The names that the shipped library exports are the committed lists: natively the
# dynamic symbols that libVeskLib.so defines (nm -D --defined-only), on Windows the export
# table of VeskLib.dll (objdump -p; one list for the 32-bit DLL, one for the 64-bit DLL),
# all demangled, one name a line, sorted. A change of the interface is a change of the list
# and shows as its diff; `make export-lists` rewrites the lists from the built libraries.
#
# On Windows the list also holds the type information of a few classes that are not part
# of the interface (CException, CFileException, std::bad_alloc ...): mingw's g++ marks for
# export the type information of every class that a translation unit uses (in a throw or
# a catch) after a header has defined an exported class with virtual functions. It is data
# that the host's own copies stand in for, and no code.
#
# Included by tests/CMakeLists.txt, this file registers the check and the target
# export-lists that rewrites this build's list; run with cmake -P it is the check itself:
#     cmake -DTOOL=<nm|objdump> -DKIND=<elf|pe> -DCXXFILT=<c++filt> -DLIBRARY=<file>
#           -DLIST=<committed list> -DACTUAL=<list written here> [-DUPDATE=ON]
#           -P exports.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # The shipped library is built without sanitizers; so is the list.
  if(NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
    find_program(VESKLIB_CXXFILT NAMES c++filt REQUIRED)
    if(WIN32)
      set(_vesk_tool ${CMAKE_OBJDUMP})
      set(_vesk_kind pe)
      # Each DLL has its own list: the 64-bit one is VeskLib.dll.x64.txt.
      if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(_vesk_list ${CMAKE_CURRENT_LIST_DIR}/exports/VeskLib.dll.x64.txt)
      else()
        set(_vesk_list ${CMAKE_CURRENT_LIST_DIR}/exports/VeskLib.dll.txt)
      endif()
      set(_vesk_test Exports.DllExportsTheCommittedList_Windows)
    else()
      find_program(VESKLIB_NM NAMES nm REQUIRED)
      set(_vesk_tool ${VESKLIB_NM})
      set(_vesk_kind elf)
      set(_vesk_list ${CMAKE_CURRENT_LIST_DIR}/exports/libVeskLib.so.txt)
      set(_vesk_test Exports.SharedLibraryExportsTheCommittedList)
    endif()
    set(_vesk_args -DTOOL=${_vesk_tool} -DKIND=${_vesk_kind} -DCXXFILT=${VESKLIB_CXXFILT}
      -DLIBRARY=$<TARGET_FILE:VeskLib> -DLIST=${_vesk_list}
      -DACTUAL=${PROJECT_BINARY_DIR}/exports.txt)
    add_test(NAME ${_vesk_test}
      COMMAND ${CMAKE_COMMAND} ${_vesk_args} -P ${CMAKE_CURRENT_LIST_FILE})
    add_custom_target(export-lists
      COMMAND ${CMAKE_COMMAND} ${_vesk_args} -DUPDATE=ON -P ${CMAKE_CURRENT_LIST_FILE}
      DEPENDS VeskLib
      COMMENT "Writing the names that the shipped library exports to ${_vesk_list}"
      VERBATIM)
  endif()
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/exports/exported_names.cmake)
vesk_exported_names(exported ${TOOL} ${KIND} ${LIBRARY})
list(JOIN exported "\n" mangled)
string(APPEND mangled "\n")

# Demangled, one a line; sorted, and the names that several symbols share (a constructor's
# complete and base object forms) once.
file(WRITE ${ACTUAL}.mangled "${mangled}")
execute_process(COMMAND ${CXXFILT} INPUT_FILE ${ACTUAL}.mangled
  OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${CXXFILT} failed (${rc})")
endif()
string(REPLACE ";" "\\;" demangled "${demangled}")
string(REGEX REPLACE "\n$" "" demangled "${demangled}")
string(REPLACE "\n" ";" names "${demangled}")
list(SORT names)
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
get_filename_component(library_name ${LIBRARY} NAME)
if(KIND STREQUAL "pe")
  set(source "the export table of ${library_name} (objdump -p)")
else()
  string(REGEX REPLACE "\\.so\\..*$" ".so" library_name "${library_name}")
  set(source "the dynamic symbols that ${library_name} defines (nm -D --defined-only)")
endif()
set(text "# The names of ${source}, demangled.\n# Rewritten by `make export-lists`: a change here is a change of the interface.\n")
foreach(name IN LISTS names)
  string(APPEND text "${name}\n")
endforeach()
file(WRITE ${ACTUAL} "${text}")

if(UPDATE)
  file(WRITE ${LIST} "${text}")
  message(STATUS "${LIST}: ${count} names")
  return()
endif()
if(NOT EXISTS ${LIST})
  message(FATAL_ERROR "no committed list ${LIST}; `make export-lists` writes it")
endif()
file(READ ${LIST} expected)
if(NOT expected STREQUAL text)
  execute_process(COMMAND diff -u ${LIST} ${ACTUAL} OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "${library_name} exports other names than ${LIST} lists (${count} names "
    "now). If the change of the interface is meant, run `make export-lists` and commit the "
    "list.\n${diff}")
endif()
message(STATUS "${library_name}: the ${count} names of ${LIST}")
