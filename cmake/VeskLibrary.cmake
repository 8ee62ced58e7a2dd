# What the shipped library and the test library share: how their sources are compiled,
# how they are linked, and the version files generated from project(VERSION) (the header
# VeskLibVersion.h for hosts and, on Windows, the DLL's version resource).

set(VESKLIB_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/VeskLibVersion.h.in
  ${VESKLIB_GENERATED_INCLUDE}/VeskLibVersion.h @ONLY)
if(WIN32)
  set(VESKLIB_VERSION_RC ${PROJECT_BINARY_DIR}/VeskLibVersion.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VeskLibVersion.rc.in ${VESKLIB_VERSION_RC} @ONLY)
endif()

# Compiles the library's sources in target: the public and private headers, hidden
# visibility (only what the headers mark VESKLIB_API is exported), the warnings.
function(vesk_library_compile target)
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${VESKLIB_GENERATED_INCLUDE} ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE VESKLIB_BUILDING)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  vesk_set_warnings(${target})
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC marks some inline statics of the C++ library (std::piecewise_construct, used by
    # std::map) as unique symbols, which make the dynamic loader keep the library loaded
    # for good: a host's dlclose would then never unload it.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  if(NOT WIN32)
    # The library's own calls and its own data are bound inside it, not through the PLT
    # and the GOT: a host cannot replace the library's functions one by one anyway, and
    # every logging call makes several such calls.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
endfunction()

# Links the shared library target: what its users in this build get (the public headers;
# an installed package's users get them through the rule in VeskInstall.cmake), what it
# needs, and the names of its files. On Windows the mingw runtimes are linked in by the
# link options of the whole build (CMakeLists.txt).
function(vesk_library_link target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${VESKLIB_GENERATED_INCLUDE}>)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  else()
    find_package(Threads REQUIRED)
    target_link_libraries(${target} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
    if(NOT VESKLIB_SANITIZE AND NOT VESKLIB_TSAN)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
