find_package(GTest REQUIRED)
include(GoogleTest)

# kvn_add_test_suite(NAME LIBS... [DISPLAY]): one GoogleTest program built from every .cpp of the
# calling folder. A suite marked DISPLAY needs an X display: each of its tests runs in its own.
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
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/ToolkitWarningsFail.cpp)
    # Every test runs in a process of its own under scripts/with-display, which gives it its own
    # Xvfb server and private session bus, so CTest runs display tests in parallel like the others.
    # The listing of the tests runs under it too (CMake runs both through the target's emulator).
    # GLib's criticals end the test, and a warning of the toolkit fails it.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-display)
    # A display test keeps about two cores busy (its program, the X server and the web engine's
    # processes), so CTest counts it as two of its parallel jobs.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}." NO_PRETTY_VALUES
      PROPERTIES LABELS display TIMEOUT 180 PROCESSORS 2 ENVIRONMENT G_DEBUG=fatal-criticals)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." NO_PRETTY_VALUES)
  endif()
endfunction()
