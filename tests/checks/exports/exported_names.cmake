# The one reader of the binary tools' listings for the checks of exported names
# (exports.cmake, capi_exports.cmake, vesklibinit_exports.cmake), included by their
# cmake -P scripts.
#
# vesk_exported_names(<out> <tool> <kind> <library>) sets <out> to the names that the
# shipped library exports, as the linker sees them (mangled), in the order of the listing:
#   kind pe:  the name pointer table of the export table of a PE image (tool: objdump -p),
#             one name a line after "[Ordinal/Name Pointer] Table": "\t[   0] VeskLibInit",
#             up to the empty line that ends the table
#   kind elf: the dynamic symbols that the shared object defines (tool: nm -D
#             --defined-only), one a line: "<address> <type> <name>", without a symbol
#             version ("@VERS", "@@VERS")
# Stops the script when the tool fails or the listing holds no name.
function(vesk_exported_names out tool kind library)
  if(kind STREQUAL "pe")
    execute_process(COMMAND ${tool} -p ${library}
      OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
  elseif(kind STREQUAL "elf")
    execute_process(COMMAND ${tool} -D --defined-only ${library}
      OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
  else()
    message(FATAL_ERROR "vesk_exported_names: kind is pe or elf, not \"${kind}\"")
  endif()
  if(rc)
    message(FATAL_ERROR "${tool} on ${library} failed (${rc}): ${errors}")
  endif()

  if(kind STREQUAL "pe")
    string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
    if(start LESS 0)
      message(FATAL_ERROR "${library}: no export table in the objdump listing")
    endif()
    string(SUBSTRING "${dump}" ${start} -1 dump)
    string(FIND "${dump}" "\n\n" end)
    if(end GREATER 0)
      string(SUBSTRING "${dump}" 0 ${end} dump)
    endif()
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\r\n]+" lines "${dump}")
    set(pattern "^\n\t\\[ *[0-9]+\\] ([^\r\n]+)$")
  else()
    string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\r\n]+" lines "${dump}")
    set(pattern "^[0-9a-fA-F]+ [A-Za-z] ([^\r\n]+)$")
  endif()
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${pattern}" "\\1" name "${line}")
    string(STRIP "${name}" name)
    if(kind STREQUAL "elf")
      string(REGEX REPLACE "@@?[A-Za-z0-9_.]+$" "" name "${name}")
    endif()
    list(APPEND names "${name}")
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${library}: no exported names found in the ${tool} listing")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
