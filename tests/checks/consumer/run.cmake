# Script behind the InstalledPackage checks (see ../install_package.cmake):
#     cmake -DMODE=prefix|windows|multiarch -DBUILD_DIR=<build> -DSOURCE_DIR=<consumer>
#           -DWORK_DIR=<dir> -DVERSION=<x.y.z> -DPKG_CONFIG=<pkg-config> -DCXX=<c++>
#           -DLIBDIR=<libdir> -DINCLUDEDIR=<includedir>
#           [-DEMULATOR=<wine-run.sh>|<wineprefix> -DTOOLCHAIN=<file name>]      (windows)
#           [-DPROJECT_SOURCE=<dir> -DMULTIARCH_LIBDIR=<lib/triplet> -DLAUNCHER=<ccache>]
#           -P run.cmake
cmake_minimum_required(VERSION 3.25)

# The consumers built with the flags of pkg-config are compiled with these, as the one
# built with find_package is (CMakeLists.txt): the installed headers give no warning.
set(HOST_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Werror)

# Runs a command; stops the check with its output when it fails.
function(vesk_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# Sets out to what pkg-config prints for its arguments, with the environment given as
# NAME=VALUE pairs before "--" (PKG_CONFIG_LIBDIR replaces the default search path, so
# that nothing installed on the machine is found instead).
function(vesk_pkg_config out)
  set(env "")
  set(args "")
  set(in_env TRUE)
  foreach(arg ${ARGN})
    if(arg STREQUAL "--")
      set(in_env FALSE)
    elseif(in_env)
      list(APPEND env "${arg}")
    else()
      list(APPEND args "${arg}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH ${env}
      ${PKG_CONFIG} ${args} VeskLib
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config ${args} VeskLib failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Checks that the line the consumer logged is in its log file.
function(vesk_check_log file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the consumer wrote no log file ${file}")
  endif()
  # Compared as bytes: file(READ) of text drops carriage returns.
  file(READ "${file}" bytes HEX)
  string(HEX "\tWARN\t[Consumer] installed 1\r\n" line)
  string(FIND "${bytes}" "${line}" at)
  if(at LESS 0)
    file(READ "${file}" text)
    message(FATAL_ERROR "${file} does not hold the consumer's line:\n${text}")
  endif()
endfunction()

# Builds the consumer with find_package in dir; the arguments after dir go to the
# configuration (where to find the package).
function(vesk_find_package_consumer dir)
  vesk_run("configuring the consumer (find_package)" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir}
    -DVESKLIB_EXPECTED_VERSION=${VERSION} ${ARGN})
  vesk_run("building the consumer (find_package)" ${CMAKE_COMMAND} --build ${dir})
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "prefix" OR MODE STREQUAL "windows")
  set(PREFIX ${WORK_DIR}/prefix)
  vesk_run("installing ${BUILD_DIR}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  set(pc_env PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig)
  vesk_pkg_config(version ${pc_env} -- --modversion)
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config --modversion VeskLib: \"${version}\", expected ${VERSION}")
  endif()
  vesk_pkg_config(flags ${pc_env} -- --cflags --libs)
  if(MODE STREQUAL "windows")
    # The Windows file names the prefix relative to its own directory.
    set(pc_prefix "${PREFIX}/${LIBDIR}/pkgconfig/../..")
  else()
    set(pc_prefix "${PREFIX}")
  endif()
  set(expected "-I${pc_prefix}/${INCLUDEDIR}/VeskLib -L${pc_prefix}/${LIBDIR} -lVeskLib")
  if(NOT flags STREQUAL expected)
    message(FATAL_ERROR "pkg-config --cflags --libs VeskLib:\n  ${flags}\nexpected:\n  ${expected}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
endif()

if(MODE STREQUAL "prefix")
  vesk_find_package_consumer(${WORK_DIR}/cmake-build
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX})
  vesk_run("the consumer built with find_package" ${WORK_DIR}/cmake-build/consumer
    ${WORK_DIR}/cmake.log ${VERSION})
  vesk_check_log(${WORK_DIR}/cmake.log)

  vesk_run("building the consumer with the pkg-config flags" ${CXX} -std=c++17
    ${HOST_WARNINGS} ${SOURCE_DIR}/main.cpp ${flags} -o ${WORK_DIR}/pc-consumer)
  vesk_run("the consumer built with pkg-config" ${CMAKE_COMMAND} -E env
    LD_LIBRARY_PATH=${PREFIX}/${LIBDIR} ${WORK_DIR}/pc-consumer ${WORK_DIR}/pc.log ${VERSION})
  vesk_check_log(${WORK_DIR}/pc.log)

elseif(MODE STREQUAL "windows")
  # The DLL goes beside each program, as a Windows host ships it; the programs run in
  # their own directory, where they write their log.
  string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
  file(GLOB dll ${PREFIX}/bin/VeskLib.dll)
  if(NOT dll)
    message(FATAL_ERROR "no VeskLib.dll installed in ${PREFIX}/bin")
  endif()
  # As README.md says: the installed toolchain file and CMAKE_PREFIX_PATH, nothing else.
  vesk_find_package_consumer(${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${PREFIX}
    --toolchain ${PREFIX}/${LIBDIR}/cmake/VeskLib/${TOOLCHAIN})
  file(COPY ${dll} DESTINATION ${WORK_DIR}/cmake-build)
  execute_process(COMMAND ${EMULATOR} consumer.exe cmake.log ${VERSION}
    WORKING_DIRECTORY ${WORK_DIR}/cmake-build RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "the consumer built with find_package failed under wine (${rc})")
  endif()
  vesk_check_log(${WORK_DIR}/cmake-build/cmake.log)

  file(MAKE_DIRECTORY ${WORK_DIR}/pc-build)
  vesk_run("building the consumer with the pkg-config flags" ${CXX} -std=c++17
    ${HOST_WARNINGS} ${SOURCE_DIR}/main.cpp ${flags} -static -o ${WORK_DIR}/pc-build/pc-consumer.exe)
  file(COPY ${dll} DESTINATION ${WORK_DIR}/pc-build)
  execute_process(COMMAND ${EMULATOR} pc-consumer.exe pc.log ${VERSION}
    WORKING_DIRECTORY ${WORK_DIR}/pc-build RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "the consumer built with pkg-config failed under wine (${rc})")
  endif()
  vesk_check_log(${WORK_DIR}/pc-build/pc.log)

elseif(MODE STREQUAL "multiarch")
  # A build as a distribution makes it: prefix /usr, the library in lib/<triplet>,
  # installed into a staging directory (DESTDIR), never into the real /usr.
  set(build ${WORK_DIR}/build)
  set(STAGE ${WORK_DIR}/stage)
  vesk_run("configuring the library for /usr" ${CMAKE_COMMAND} -S ${PROJECT_SOURCE} -B ${build}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${MULTIARCH_LIBDIR}
    -DVESKLIB_BUILD_TESTS=OFF -DVESKLIB_BUILD_EXAMPLES=OFF)
  vesk_run("building the library and vesklog for /usr" ${CMAKE_COMMAND} --build ${build}
    --parallel 4)
  vesk_run("installing into DESTDIR" ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
    ${CMAKE_COMMAND} --install ${build})
  set(pcdir ${STAGE}/usr/${MULTIARCH_LIBDIR}/pkgconfig)
  if(NOT EXISTS ${pcdir}/VeskLib.pc)
    message(FATAL_ERROR "no VeskLib.pc in ${pcdir}")
  endif()

  # What a user of the installed package gets: the flags as they are, and with the
  # directories that pkg-config leaves out as the system's own written out.
  vesk_pkg_config(flags PKG_CONFIG_LIBDIR=${pcdir} -- --cflags --libs)
  if(NOT flags MATCHES "(^| )-I/usr/${INCLUDEDIR}/VeskLib( |$)" OR NOT flags MATCHES "-lVeskLib")
    message(FATAL_ERROR "pkg-config --cflags --libs VeskLib: \"${flags}\"")
  endif()
  vesk_pkg_config(flags PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 -- --cflags --libs)
  set(expected "-I/usr/${INCLUDEDIR}/VeskLib -L/usr/${MULTIARCH_LIBDIR} -lVeskLib")
  if(NOT flags STREQUAL expected)
    message(FATAL_ERROR "pkg-config --cflags --libs VeskLib:\n  ${flags}\nexpected:\n  ${expected}")
  endif()
  message(STATUS "pkg-config --cflags --libs VeskLib after an install to /usr: ${flags}")

  # The staged tree works as a sysroot: pkg-config puts it in front of the directories.
  vesk_pkg_config(flags PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_SYSROOT_DIR=${STAGE}
    PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 -- --cflags --libs)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  vesk_run("building the consumer with the pkg-config flags" ${CXX} -std=c++17
    ${HOST_WARNINGS} ${SOURCE_DIR}/main.cpp ${flags} -o ${WORK_DIR}/pc-consumer)
  vesk_run("the consumer built with pkg-config" ${CMAKE_COMMAND} -E env
    LD_LIBRARY_PATH=${STAGE}/usr/${MULTIARCH_LIBDIR} ${WORK_DIR}/pc-consumer ${WORK_DIR}/pc.log
    ${VERSION})
  vesk_check_log(${WORK_DIR}/pc.log)

  # And find_package finds the package wherever the tree was moved.
  vesk_find_package_consumer(${WORK_DIR}/cmake-build
    -DCMAKE_PREFIX_PATH=${STAGE}/usr -DCMAKE_CXX_COMPILER=${CXX})
  vesk_run("the consumer built with find_package" ${WORK_DIR}/cmake-build/consumer
    ${WORK_DIR}/cmake.log ${VERSION})
  vesk_check_log(${WORK_DIR}/cmake.log)
else()
  message(FATAL_ERROR "MODE is prefix, windows or multiarch")
endif()
