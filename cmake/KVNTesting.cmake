find_package(GTest REQUIRED)
include(GoogleTest)

# kvn_add_test_suite(NAME LIBS... [DISPLAY]): one GoogleTest program built from every .cpp of the
# calling folder. A suite marked DISPLAY needs an X display and runs under xvfb-run when none is set.
function(kvn_add_test_suite name)
  cmake_parse_arguments(ARG "DISPLAY" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/Tests/Support/TestDefaults.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  # GoogleTest's assertion macros expand to if/else, and test tables leave fields at their
  # defaults on purpose; neither warning finds faults in test code.
  target_compile_options(${name} PRIVATE -Wno-dangling-else -Wno-missing-field-initializers)
  target_compile_definitions(${name} PRIVATE
    KVN_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/Tests/Fixtures")
  if(ARG_DISPLAY)
    # One CTest entry for the whole program: it runs in its own Xvfb server and private session bus.
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS display TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}.")
  endif()
endfunction()
