# Run when a Debian package's part is installed (see VeskInstall.cmake): puts into the
# package's documentation directory below the prefix of this install the licence as
# copyright, the change log in Debian's format as changelog.gz (written from CHANGELOG.md
# by debian-changelog.py, for the source package VESK_DOC_SOURCE and the maintainer
# VESK_DOC_MAINTAINER), and the files of VESK_DOC_COMPRESSED (CHANGELOG.md among them)
# under their own names, compressed as Debian does (gzip -9n). DESTDIR is honoured.

find_program(VESK_GZIP gzip)
if(NOT VESK_GZIP)
  message(FATAL_ERROR "gzip is needed to install the documentation of ${VESK_DOC_PACKAGE}")
endif()
if(NOT VESK_DOC_PYTHON)
  message(FATAL_ERROR "python3 is needed to write the Debian change log of ${VESK_DOC_PACKAGE}")
endif()
set(destination "${CMAKE_INSTALL_PREFIX}/share/doc/${VESK_DOC_PACKAGE}")
file(INSTALL DESTINATION "${destination}" TYPE FILE
  FILES "${VESK_DOC_SOURCE_DIR}/LICENSE" RENAME copyright)
file(MAKE_DIRECTORY "${VESK_DOC_WORK_DIR}")

# gzip -9n: no name and no time stamp in the header, so the same text gives the same file.
function(vesk_doc_gzip source name)
  execute_process(COMMAND ${VESK_GZIP} -9n -c "${source}"
    OUTPUT_FILE "${VESK_DOC_WORK_DIR}/${name}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "gzip of ${source} failed: ${rc}")
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${VESK_DOC_WORK_DIR}/${name}")
endfunction()

execute_process(COMMAND ${VESK_DOC_PYTHON} "${VESK_DOC_SOURCE_DIR}/cmake/debian-changelog.py"
    "${VESK_DOC_SOURCE_DIR}/CHANGELOG.md" "${VESK_DOC_SOURCE}" "${VESK_DOC_MAINTAINER}"
    "${VESK_DOC_WORK_DIR}/changelog"
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(rc)
  message(FATAL_ERROR "the Debian change log of ${VESK_DOC_PACKAGE} failed (${rc}): ${errors}")
endif()
vesk_doc_gzip("${VESK_DOC_WORK_DIR}/changelog" changelog.gz)
foreach(doc ${VESK_DOC_COMPRESSED})
  vesk_doc_gzip("${VESK_DOC_SOURCE_DIR}/${doc}" ${doc}.gz)
endforeach()
