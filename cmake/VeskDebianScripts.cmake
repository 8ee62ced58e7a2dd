# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the Debian packages it has made, before they
# are copied out. CPack writes a postinst and a postrm that call ldconfig into every
# package with a shared library in /usr/lib, and keeps them unless the package brings its
# own; a package with the ldconfig trigger needs neither, and dpkg would keep it in the
# state "rc" after a remove for the sake of the postrm. In such a package the two scripts
# are taken out again (dpkg-deb unpacks and rebuilds it; the files and the other control
# files stay as they are). A script that does anything but call ldconfig stops the
# packaging rather than be dropped.

find_program(VESK_DPKG_DEB dpkg-deb REQUIRED)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name "${package}" NAME_WLE)
  get_filename_component(directory "${package}" DIRECTORY)
  set(tree "${directory}/unpacked-${name}")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${VESK_DPKG_DEB} --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE rc ERROR_VARIABLE errors)
  if(rc)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed (${rc}): ${errors}")
  endif()
  set(triggers "")
  if(EXISTS "${tree}/DEBIAN/triggers")
    file(READ "${tree}/DEBIAN/triggers" triggers)
  endif()
  set(changed FALSE)
  if(triggers MATCHES "(^|\n)activate-noawait ldconfig\n")
    foreach(script postinst postrm)
      if(NOT EXISTS "${tree}/DEBIAN/${script}")
        continue()
      endif()
      file(STRINGS "${tree}/DEBIAN/${script}" lines)
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(NOT line STREQUAL "" AND NOT line MATCHES "^(#|set -e$|ldconfig$|fi$|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then$)")
          message(FATAL_ERROR "${package}: its ${script} does more than call ldconfig ('${line}'); "
            "cmake/VeskDebianScripts.cmake would drop it")
        endif()
      endforeach()
      file(REMOVE "${tree}/DEBIAN/${script}")
      set(changed TRUE)
    endforeach()
  endif()
  if(changed)
    execute_process(COMMAND ${VESK_DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE errors)
    if(rc)
      message(FATAL_ERROR "dpkg-deb --build ${package} failed (${rc}): ${out} ${errors}")
    endif()
    message(STATUS "${name}: the ldconfig scripts of CPack taken out; the trigger updates the cache")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
