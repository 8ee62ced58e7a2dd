# Under wine the event log is a stub: ReportEventW stores nothing that a program could
# read back, and prints the strings of an error event on wine's "err:eventlog" debug
# channel instead, on the standard error of the wine process. That is where the event
# really goes on this target, so this check runs one test of the event log report with
# that channel switched on (the emulator wrapper silences every channel) and compares the
# event text that wine printed with the failure message. The test itself checks the same
# text through the record of the calls.
#
# Included by tests/CMakeLists.txt, this file registers the check; run with cmake -P it is
# the check itself:
#     cmake "-DEMULATOR=<wine-run.sh>|[--win64|]<wineprefix>" -DPROGRAM=<eventlog_test.exe>
#           -P eventlog_wine.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND TARGET eventlog_test)
    string(REPLACE ";" "|" _vesk_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    add_test(NAME EventLogWine.EventTextOnWinesEventLogChannel_Windows
      COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${_vesk_emulator}"
        -DPROGRAM=$<TARGET_FILE:eventlog_test> -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
# The prefix is the wrapper's last argument; --win64 before it makes it a 64-bit one.
list(GET EMULATOR -1 WINEPREFIX)
set(WINEARCH win32)
if("--win64" IN_LIST EMULATOR)
  set(WINEARCH win64)
endif()
set(TEST_NAME EventLogTest.WriteFailureReportsOneErrorEventWithTheFailureMessage)

# The wrapper creates the prefix on first use; nothing else of it is wanted here.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "running ${PROGRAM} under wine failed (${rc})")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${WINEPREFIX} WINEARCH=${WINEARCH} "WINEDEBUG=-all,err+eventlog"
    "WINEDLLOVERRIDES=mscoree,mshtml=" LC_ALL=C.UTF-8 LANG=C.UTF-8
    wine ${PROGRAM} --gtest_filter=${TEST_NAME}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${TEST_NAME} failed (${rc}):\n${output}\n${errors}")
endif()

# wine shows the string as a C literal: backslashes doubled.
set(expected
  "err:eventlog:ReportEventW L\"[Recorder] - File Exception: File [Z:\\\\dev\\\\full], Cause [13] [DiskFull]\"")
string(REGEX MATCHALL "err:eventlog:ReportEventW [^\r\n]*" events "${errors}")
list(LENGTH events count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one event on wine's event log channel, found ${count}:\n${errors}")
endif()
if(NOT events STREQUAL expected)
  message(FATAL_ERROR "event text on wine's channel:\n  ${events}\nexpected:\n  ${expected}")
endif()
message(STATUS "wine's event log channel: ${events}")
