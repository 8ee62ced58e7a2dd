# An install of the release build stays inside its prefix: `cmake --install <build>
# --prefix <dir>` writes nothing outside <dir>, and neither does the install of each part
# by name (as the packages install them, with their documentation). Each install goes to
# a staging directory (DESTDIR), so that a rule that names an absolute path lands there
# and shows, rather than in this machine's /etc.
#     cmake -DBUILD_DIR=<build> -DWORK_DIR=<dir> "-DCOMPONENTS=<part;...>"
#           -P install_prefix.cmake
cmake_minimum_required(VERSION 3.25)

set(failed FALSE)
foreach(part "" ${COMPONENTS})
  if(part STREQUAL "")
    set(what "the install")
    set(args "")
    set(dir "${WORK_DIR}/all")
  else()
    set(what "the install of the part ${part}")
    set(args --component ${part})
    set(dir "${WORK_DIR}/${part}")
  endif()
  set(prefix "${dir}/prefix")
  set(stage "${dir}/stage")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
      ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${args}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${stage}/*")
  if(NOT files)
    message(FATAL_ERROR "${what} installed nothing")
  endif()
  set(inside 0)
  foreach(file IN LISTS files)
    string(FIND "${file}" "${stage}${prefix}/" at)
    if(at EQUAL 0)
      math(EXPR inside "${inside} + 1")
    else()
      string(REPLACE "${stage}" "" outside "${file}")
      message(SEND_ERROR "${what} with --prefix ${prefix} wrote ${outside}")
      set(failed TRUE)
    endif()
  endforeach()
  message(STATUS "${what}: ${inside} files below the prefix")
endforeach()
if(failed)
  message(FATAL_ERROR "an install wrote outside its prefix")
endif()
