# Warning flags shared by every target of the project. -Wconditionally-supported (GCC's
# own; clang has no such warning) catches a CString passed by value through "...", which
# the compiler would pass by hidden reference. These flags are the project's: they do not
# reach the builds of hosts through the installed package.
function(vesk_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wconditionally-supported)
  endif()
endfunction()
