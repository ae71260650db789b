# One static library per source folder and one test binary beside it.
# Sources are globbed so that adding a file needs no edit here: `*_test.cpp`
# goes to the tests, everything else to the library.
function(quendari_folder name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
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
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QUENDARI_BINARY=$<TARGET_FILE:quendari>"
      ENVIRONMENT_MODIFICATION "QUENDARI_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
