# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the parts are installed into its staging
# directories, before the Debian packages are made: writes the list of the files that the
# vesklog part installs below /etc (its lnav format) to CPACK_VESKLIB_CONFFILES. They are
# the package's conffiles, which dpkg keeps as configuration the administrator may change.
# Only vesklog's package carries such a list; a file that another part installs below
# /etc stops the packaging until that part's package gets one too.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging directory ${root} for the part ${component}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/etc/*")
  if(component STREQUAL "vesklog")
    list(SORT files)
    list(TRANSFORM files PREPEND "/")
    list(JOIN files "\n" text)
    if(files)
      string(APPEND text "\n")
    endif()
    file(WRITE "${CPACK_VESKLIB_CONFFILES}" "${text}")
    message(STATUS "conffiles of vesklog: ${files}")
  elseif(files)
    message(FATAL_ERROR "the part ${component} installs below /etc (${files}): its package "
      "needs a conffiles list as vesklog's has (cmake/VeskPackage.cmake)")
  endif()
endforeach()
