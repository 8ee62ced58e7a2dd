# Run when a Debian package's part is installed (see VeskInstall.cmake): puts the licence
# as share/doc/<package>/copyright and the files of VESK_DOC_COMPRESSED, compressed as
# Debian does (gzip -9n, CHANGELOG.md as changelog.gz), into the package's documentation
# directory below the prefix of this install. DESTDIR is honoured.

find_program(VESK_GZIP gzip)
if(NOT VESK_GZIP)
  message(FATAL_ERROR "gzip is needed to install the documentation of ${VESK_DOC_PACKAGE}")
endif()
set(destination "${CMAKE_INSTALL_PREFIX}/share/doc/${VESK_DOC_PACKAGE}")
file(INSTALL DESTINATION "${destination}" TYPE FILE
  FILES "${VESK_DOC_SOURCE_DIR}/LICENSE" RENAME copyright)
file(MAKE_DIRECTORY "${VESK_DOC_WORK_DIR}")
foreach(doc ${VESK_DOC_COMPRESSED})
  if(doc STREQUAL "CHANGELOG.md")
    set(name changelog.gz)
  else()
    set(name ${doc}.gz)
  endif()
  execute_process(COMMAND ${VESK_GZIP} -9n -c "${VESK_DOC_SOURCE_DIR}/${doc}"
    OUTPUT_FILE "${VESK_DOC_WORK_DIR}/${name}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "gzip of ${doc} failed: ${rc}")
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${VESK_DOC_WORK_DIR}/${name}")
endforeach()
