# Run after a test program is built: lists its tests and writes its CTest entries. A display
# program gets one entry per GoogleTest suite, so each suite runs in one process under one X
# display (starting a display, a session bus, the toolkit and the web engine's processes costs
# more than most single tests); any other program gets one entry per test.
#
# Every entry runs the program through scripts/run-test-program, which decides from the
# program's own run whether it passed, failed or was skipped; no entry reads the output.
#
# Expects: TEST_EXECUTABLE, RUNNER, PREFIX, OUTPUT, SKIPPED_STATUS; EACH (suite or test);
# optional: WRAPPER (the program's entries and its listing run under it: scripts/with-display),
# TIMEOUT, PROCESSORS, LABEL, ENVIRONMENT, WINDOW_MANAGER (the window manager
# scripts/with-display runs for the entries).
cmake_minimum_required(VERSION 3.20)

execute_process(
  COMMAND ${WRAPPER} ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}")
endif()

if(WINDOW_MANAGER)
  list(APPEND ENVIRONMENT "KVN_WINDOW_MANAGER=${WINDOW_MANAGER}")
endif()
set(properties " SKIP_RETURN_CODE ${SKIPPED_STATUS}")
if(LABEL)
  string(APPEND properties " LABELS [==[${LABEL}]==]")
endif()
if(TIMEOUT)
  string(APPEND properties " TIMEOUT ${TIMEOUT}")
endif()
if(PROCESSORS)
  string(APPEND properties " PROCESSORS ${PROCESSORS}")
endif()
if(ENVIRONMENT)
  string(APPEND properties " ENVIRONMENT [==[${ENVIRONMENT}]==]")
endif()

set(content "# Written by KVNDiscoverTests.cmake after ${PREFIX} was built.\n")
set(count 0)
# Writes one entry that runs the tests `filter` selects.
macro(add_entry name filter)
  string(APPEND content
    "add_test([==[${name}]==] [==[${RUNNER}]==]")
  foreach(word IN LISTS WRAPPER)
    string(APPEND content " [==[${word}]==]")
  endforeach()
  string(APPEND content " [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==]")
  if("${filter}" MATCHES "(^|\\.)DISABLED_")
    string(APPEND content " --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  else()
    string(APPEND content ")\n")
  endif()
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES${properties})\n")
  math(EXPR count "${count} + 1")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot; a typed or
  # parameterised suite adds a comment after it. A test line is indented, and a parameterised
  # test adds a comment with its value.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(EACH STREQUAL "suite")
      add_entry("${PREFIX}.${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( .*)?$" AND EACH STREQUAL "test")
    add_entry("${PREFIX}.${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${content}")
