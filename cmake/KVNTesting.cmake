find_package(GTest REQUIRED)

# The status scripts/run-test-program ends with when every test of a run skipped itself.
set(KVN_TEST_SKIPPED_STATUS 77)

# kvn_add_test_suite(NAME LIBS... [DISPLAY] [ALONE files...]): one GoogleTest program built from
# every .cpp of the calling folder. A program marked DISPLAY needs an X display: each of its suites
# runs under its own.
#
# The files are compiled a few at a time as one unit: most of a test file's compile time is the
# toolkit's, the web engine's and GoogleTest's headers, which a unit parses once. A file that
# brings Xlib's macros (Support/RealPointer.hpp, X11 headers) or keeps file-local helpers whose
# names another file of the folder also uses is listed under ALONE and compiled by itself.
function(kvn_add_test_suite name)
  cmake_parse_arguments(ARG "DISPLAY" "WINDOW_MANAGER" "LIBS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/Tests/Support/TestDefaults.cpp
    ${PROJECT_SOURCE_DIR}/Tests/Support/SourcePaths.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} KVNTestMain GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  # GoogleTest's assertion macros expand to if/else, and test tables leave fields at their
  # defaults on purpose; neither warning finds faults in test code.
  target_compile_options(${name} PRIVATE -Wno-dangling-else -Wno-missing-field-initializers)
  # Test programs spend their time waiting for the web engine, the toolkit and files, not in their
  # own code: -O1 with line tables compiles in about 60 % of the time of -O2 with full debugging
  # information and still gives readable backtraces.
  target_compile_options(${name} PRIVATE -O1 -g1)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  foreach(file ${ARG_ALONE})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "${name}: ALONE names ${file}, which is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  list(TRANSFORM ARG_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARG_ALONE} ${PROJECT_SOURCE_DIR}/Tests/Support/TestDefaults.cpp
    ${PROJECT_SOURCE_DIR}/Tests/Support/SourcePaths.cpp
    ${PROJECT_SOURCE_DIR}/Tests/Support/ToolkitWarningsFail.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # Only this file names the checkout's folder: the test files then compile alike in every
  # checkout, so a compiler cache serves one checkout's objects to another.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/Tests/Support/SourcePaths.cpp PROPERTY
    COMPILE_DEFINITIONS KVN_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/Tests/Fixtures")
  set(wrapper "")
  set(each test)
  set(display_properties "")
  if(ARG_DISPLAY)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support/ToolkitWarningsFail.cpp)
    # Each GoogleTest suite is one CTest entry: one process under scripts/with-display, which gives
    # it its own Xvfb server and private session bus, so CTest runs display suites in parallel like
    # the other tests. GLib's criticals end the run, and a warning of the toolkit fails the test.
    # A display suite keeps up to two cores busy in bursts (its program, the X server and the web
    # engine's processes), so CTest counts it as two of its parallel jobs: the web engine's script
    # answers have a limit of their own that a machine crowded beyond that can overrun. Its limit
    # covers its longest suite on a loaded two-core machine. With WINDOW_MANAGER (openbox) a window
    # manager runs on each suite's display too, for tests of what only a managed desktop does
    # (which window is active, where the keyboard focus goes when a dialog closes).
    set(wrapper ${PROJECT_SOURCE_DIR}/scripts/with-display)
    set(each suite)
    set(display_properties -D TIMEOUT=1200 -D PROCESSORS=2 -D LABEL=display
      -D ENVIRONMENT=G_DEBUG=fatal-criticals -D WINDOW_MANAGER=${ARG_WINDOW_MANAGER})
  endif()
  # The entries are written once the program is built, from its own list of tests; every entry
  # runs it through scripts/run-test-program, which fails a run that selected no test or ended
  # early and reports a run whose every test skipped itself as skipped.
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
      -D RUNNER=${PROJECT_SOURCE_DIR}/scripts/run-test-program
      -D SKIPPED_STATUS=${KVN_TEST_SKIPPED_STATUS}
      -D WRAPPER=${wrapper}
      -D EACH=${each}
      -D PREFIX=${name}
      -D OUTPUT=${tests_file}
      ${display_properties}
      -P ${PROJECT_SOURCE_DIR}/cmake/KVNDiscoverTests.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
