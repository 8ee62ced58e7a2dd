# Run when the package is installed (see VeskInstall.cmake): writes VeskLib.pc for the
# prefix of this install and installs it into <libdir>/pkgconfig. A directory given
# relative to the prefix is written as ${prefix}/<dir>, an absolute one as it is.
# With VESK_PC_RELOCATABLE the prefix itself is written relative to the file's own
# directory (${pcfiledir}/../..), so that the file holds wherever the tree is unpacked.

set(VESK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${VESK_PC_${dir}}")
    set(VESK_PC_FULL_${dir} "${VESK_PC_${dir}}")
    set(VESK_PC_${dir}_VALUE "${VESK_PC_${dir}}")
  else()
    set(VESK_PC_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${VESK_PC_${dir}}")
    set(VESK_PC_${dir}_VALUE "\${prefix}/${VESK_PC_${dir}}")
  endif()
endforeach()
if(VESK_PC_RELOCATABLE)
  file(RELATIVE_PATH up "${VESK_PC_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VESK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${VESK_PC_TEMPLATE} ${VESK_PC_OUTPUT} @ONLY)
file(INSTALL DESTINATION "${VESK_PC_FULL_LIBDIR}/pkgconfig" TYPE FILE FILES ${VESK_PC_OUTPUT})
