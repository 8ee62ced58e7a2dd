# Warning flags shared by every target of the project. -Wconditionally-supported catches a
# CString passed by value through "...", which the compiler would pass by hidden reference.
function(vesk_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconditionally-supported)
endfunction()
