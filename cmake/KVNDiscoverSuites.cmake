# Run after a display test program is built: lists its tests and writes one CTest entry per
# GoogleTest suite, so each suite runs in one process under one X display. Starting a display, a
# session bus, the toolkit and the web engine's processes costs more than most single tests.
#
# Expects: TEST_EXECUTABLE, EMULATOR, PREFIX, OUTPUT, TIMEOUT, PROCESSORS, LABEL, ENVIRONMENT;
# WINDOW_MANAGER (optional) names the window manager scripts/with-display runs for the suites.
execute_process(
  COMMAND ${EMULATOR} ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}")
endif()

if(WINDOW_MANAGER)
  string(APPEND ENVIRONMENT ";KVN_WINDOW_MANAGER=${WINDOW_MANAGER}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "# Written by KVNDiscoverSuites.cmake after ${PREFIX} was built.\n")
set(count 0)
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot; a typed or
  # parameterised suite adds a comment after it.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(test_name "${PREFIX}.${suite}")
    string(APPEND content
      "add_test([==[${test_name}]==] [==[${EMULATOR}]==] [==[${TEST_EXECUTABLE}]==]"
      " [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test_name}]==] PROPERTIES"
      " LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT} PROCESSORS ${PROCESSORS}"
      " ENVIRONMENT [==[${ENVIRONMENT}]==]"
      # A suite whose every test stepped aside (opt-in pictures, children of fresh-process tests)
      # reports as skipped, not as passed; the line comes only from a run in which nothing
      # failed (Tests/Support/SkippedRunLine.cpp), since CTest's skip wins over a failure.
      " SKIP_REGULAR_EXPRESSION [==[\\[ KVN SKIP \\] every test of this run was skipped]==])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${content}")
