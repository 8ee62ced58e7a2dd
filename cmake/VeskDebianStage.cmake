# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the parts are installed into its staging
# directories, before the Debian packages are made. For each part it
#   - moves what the part installs into the system configuration directory below the
#     prefix (<prefix>/etc: vesklog's lnav format) to /etc, where a package installed in
#     /usr keeps its configuration, unless the build named an absolute directory
#     (CPACK_VESKLIB_SYSCONFDIR);
#   - removes the .comment section (the compilers' version strings) from its ELF files;
# then writes the control files made from what is staged:
#   - CPACK_VESKLIB_CONFFILES: the files that the vesklog part installs below /etc, its
#     package's conffiles, which dpkg keeps as configuration the administrator may change.
#     Only vesklog's package carries such a list; a file that another part installs below
#     /etc stops the packaging until that part's package gets one too.
#   - CPACK_VESKLIB_SYMBOLS: the symbols file of the runtime package, every name that the
#     library exports (nm -D --defined-only) with the version that packages built against
#     it need at least: this version, as its shlibs file says too, since the first
#     version of each name is not recorded anywhere. (Which names the library exports is
#     pinned by the committed list of tests/checks/exports/.)

# The staged files of a part, relative to its staging directory.
function(vesk_stage_files root out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging directory ${root} for the part ${component}")
  endif()

  if(NOT IS_ABSOLUTE "${CPACK_VESKLIB_SYSCONFDIR}")
    set(staged_etc "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VESKLIB_SYSCONFDIR}")
    if(IS_DIRECTORY "${staged_etc}")
      if(EXISTS "${root}/etc")
        message(FATAL_ERROR "the part ${component} installs into both ${staged_etc} and /etc")
      endif()
      file(RENAME "${staged_etc}" "${root}/etc")
      message(STATUS "${component}: ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VESKLIB_SYSCONFDIR} moved to /etc")
    endif()
  endif()

  vesk_stage_files("${root}" files)
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${root}/${file}")
      continue()
    endif()
    file(READ "${root}/${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND ${CPACK_VESKLIB_OBJCOPY} --remove-section=.comment "${root}/${file}"
        RESULT_VARIABLE rc ERROR_VARIABLE errors)
      if(rc)
        message(FATAL_ERROR "${CPACK_VESKLIB_OBJCOPY} on ${file} failed (${rc}): ${errors}")
      endif()
    endif()
  endforeach()

  file(GLOB_RECURSE etc_files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/etc/*")
  if(component STREQUAL "vesklog")
    list(SORT etc_files)
    list(TRANSFORM etc_files PREPEND "/")
    list(JOIN etc_files "\n" text)
    if(etc_files)
      string(APPEND text "\n")
    endif()
    file(WRITE "${CPACK_VESKLIB_CONFFILES}" "${text}")
    message(STATUS "conffiles of vesklog: ${etc_files}")
  elseif(etc_files)
    message(FATAL_ERROR "the part ${component} installs below /etc (${etc_files}): its package "
      "needs a conffiles list as vesklog's has (cmake/VeskPackage.cmake)")
  endif()

  if(component STREQUAL "Runtime")
    set(library "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VESKLIB_LIBRARY}")
    if(NOT EXISTS "${library}" OR IS_SYMLINK "${library}")
      message(FATAL_ERROR "the runtime part has no library ${CPACK_VESKLIB_LIBRARY}")
    endif()
    execute_process(COMMAND ${CPACK_VESKLIB_NM} -D --defined-only "${library}"
      OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE errors)
    if(rc)
      message(FATAL_ERROR "${CPACK_VESKLIB_NM} -D on ${library} failed (${rc}): ${errors}")
    endif()
    # "0000000000012340 T _ZN8CLogFile..."; the names hold no blank.
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(SORT names)
    list(REMOVE_DUPLICATES names)
    if(NOT names)
      message(FATAL_ERROR "${library} exports nothing")
    endif()
    set(text "${CPACK_VESKLIB_SONAME} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} #MINVER#\n")
    # The development package: a package whose Build-Depends asks for a later version of
    # it than the symbols say gets that version in its Depends (dpkg-shlibdeps).
    string(APPEND text "* Build-Depends-Package: ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}\n")
    foreach(name IN LISTS names)
      # nm writes a versioned name as name@@VERSION (or name@VERSION), the symbols file
      # as name@VERSION; an unversioned one there is name@Base.
      if(name MATCHES "@")
        string(REGEX REPLACE "@@?" "@" name "${name}")
      else()
        string(APPEND name "@Base")
      endif()
      string(APPEND text " ${name} ${CPACK_PACKAGE_VERSION}\n")
    endforeach()
    file(WRITE "${CPACK_VESKLIB_SYMBOLS}" "${text}")
    list(LENGTH names count)
    message(STATUS "symbols of ${CPACK_VESKLIB_SONAME}: ${count} names")
  endif()
endforeach()
