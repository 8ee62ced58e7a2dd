# The test hosts that load the library at run time (tests/posix/module_dlopen_test.cpp,
# tests/win32/module_load_test.cpp) use nothing of it by name, so that it is loaded and
# unloaded only by their own calls. On Windows an import library adds no import for names
# that are not used; natively --as-needed drops the library from the program's needs. The
# native host is told the path of the library to dlopen.
if(TARGET module_dlopen_test)
  target_link_options(module_dlopen_test PRIVATE -Wl,--as-needed)
  target_compile_definitions(module_dlopen_test PRIVATE
    "VESK_LIBRARY_PATH=\"$<TARGET_FILE:VeskLib>\"")
endif()
