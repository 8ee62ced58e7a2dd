# Sanitizer builds: VESKLIB_SANITIZE turns on the address and undefined-behaviour
# sanitizers, VESKLIB_TSAN the thread sanitizer, for every target of the build.
macro(vesk_enable_sanitizers)
  if(VESKLIB_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(VESKLIB_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endmacro()
