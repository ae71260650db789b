# One static library per source folder and one test binary beside it.
# Sources are globbed so that adding a file needs no edit here: `*_test.cpp`
# goes to the tests, everything else to the library. A subfolder with its own
# CMakeLists.txt is its own target and is left out here.
# Test code is compiled for a quick build, not a quick run: it calls the
# libraries, which keep the product's optimisation and debug information.
# (-O1 with line tables costs about half the CPU of -O2 -g on a test file.)
function(quendari_test_build target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1> -g1)
endfunction()

function(quendari_folder name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE own_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_targets)
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER lib_sources EXCLUDE REGEX "^${sub}/")
    list(FILTER test_sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  list(REMOVE_ITEM lib_sources ${test_sources} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  if(lib_sources OR Q_EXTRA_SOURCES)
    add_library(q_${name} STATIC ${lib_sources} ${Q_EXTRA_SOURCES})
    target_include_directories(q_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(q_${name} PUBLIC ${Q_DEPS})
  else()
    add_library(q_${name} INTERFACE)
    target_include_directories(q_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(q_${name} INTERFACE ${Q_DEPS})
  endif()
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE q_${name} ${Q_TEST_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
    # gtest, gmock, json and fmt are in nearly every test file: parsed once per
    # test binary (one shared header would need every binary's flags to match).
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h>)
    quendari_test_build(${name}_tests)
    # Listing the tests starts the binary; a sanitizer build on a busy
    # machine can take longer than the default five seconds for that.
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "QUENDARI_BINARY=$<TARGET_FILE:quendari>"
      ENVIRONMENT_MODIFICATION "QUENDARI_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

