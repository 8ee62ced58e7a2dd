# Hardened binaries, built as a distribution builds them. With VESKLIB_HARDEN (on unless a
# sanitizer or the fuzz targets are built) every C and C++ target of the build gets:
#   natively   the flags of Debian's dpkg-buildflags with all hardening features:
#              -fstack-protector-strong, -fstack-clash-protection, -D_FORTIFY_SOURCE=2 in
#              optimised builds (it needs -O; a Debug build leaves it out), -fcf-protection
#              where the compiler has it, -Wformat -Werror=format-security, and RELRO with
#              immediate binding (-Wl,-z,relro -Wl,-z,now). Executables are PIE as the
#              compiler makes them by default.
#   Windows    -fstack-protector-strong and -Wformat -Werror=format-security. Its runtime
#              (libssp) is linked into each binary by the -static of the whole Windows
#              build (CMakeLists.txt), so no libssp-0.dll goes beside the DLL; the imports
#              check (tests/checks/windows_imports.cmake) fails should one appear.
# Whatever VESKLIB_HARDEN says, every Windows image is linked with address space layout
# randomisation and data execution prevention stated, not left to the linker's default:
# --dynamicbase and --nxcompat, and on 64-bit Windows --high-entropy-va (64-bit address
# space randomisation, which a 32-bit image cannot have). They cost nothing at run time.
#
# The flags come after the build type's and CMAKE_<LANG>_FLAGS on each command line. A
# _FORTIFY_SOURCE that CMAKE_CXX_FLAGS already sets (a distribution's CPPFLAGS) is kept
# as it is.
include(CheckCXXCompilerFlag)

if(VESKLIB_SANITIZE OR VESKLIB_TSAN OR VESKLIB_BUILD_FUZZ)
  set(_vesk_harden_default OFF)
else()
  set(_vesk_harden_default ON)
endif()
option(VESKLIB_HARDEN
  "Build hardened binaries (stack protector, FORTIFY, RELRO and immediate binding, CET)"
  ${_vesk_harden_default})

macro(vesk_enable_hardening)
  set(_vesk_c_cxx "$<COMPILE_LANGUAGE:C,CXX>")
  if(WIN32)
    add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      add_link_options(LINKER:--high-entropy-va)
    endif()
  endif()
  if(VESKLIB_HARDEN)
    if(VESKLIB_SANITIZE OR VESKLIB_TSAN OR VESKLIB_BUILD_FUZZ)
      # The sanitizers check the accesses themselves and replace the functions that
      # FORTIFY would route to its checked forms.
      message(FATAL_ERROR "VESKLIB_HARDEN does not combine with the sanitizers or the fuzz "
        "targets: configure those builds with -DVESKLIB_HARDEN=OFF")
    endif()
    add_compile_options(
      "$<${_vesk_c_cxx}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
    # On the link line too: there the mingw-w64 driver adds libssp, which holds the guard.
    add_link_options(-fstack-protector-strong)
    if(NOT WIN32)
      if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
        # -U first: some compilers define their own level already.
        add_compile_options(
          "$<$<AND:${_vesk_c_cxx},$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
      endif()
      foreach(_vesk_flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "VESKLIB_HAS${_vesk_flag}" _vesk_has)
        check_cxx_compiler_flag(${_vesk_flag} ${_vesk_has})
        if(${_vesk_has})
          add_compile_options("$<${_vesk_c_cxx}:${_vesk_flag}>")
        endif()
      endforeach()
      add_link_options(LINKER:-z,relro LINKER:-z,now)
    endif()
  endif()
endmacro()
