# Configures the tree as a release build twice: with the test hooks asked
# for, which must fail, and with the defaults, which must leave them off.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P release_configuration.cmake
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/hooks -G Ninja
          -DCMAKE_BUILD_TYPE=Release -DQUENDARI_TEST_HOOKS=ON
  RESULT_VARIABLE hooks_result OUTPUT_VARIABLE hooks_out ERROR_VARIABLE hooks_err)
if(hooks_result EQUAL 0)
  message(FATAL_ERROR "a Release configuration with QUENDARI_TEST_HOOKS=ON was accepted")
endif()
if(NOT hooks_err MATCHES "QUENDARI_TEST_HOOKS must be OFF in a Release build")
  message(FATAL_ERROR "the Release configuration failed for another reason:\n${hooks_err}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/plain -G Ninja -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE plain_result OUTPUT_VARIABLE plain_out ERROR_VARIABLE plain_err)
if(NOT plain_result EQUAL 0)
  message(FATAL_ERROR "a plain Release configuration failed:\n${plain_err}")
endif()
file(STRINGS ${WORK_DIR}/plain/CMakeCache.txt hooks_line REGEX "^QUENDARI_TEST_HOOKS:")
if(NOT hooks_line STREQUAL "QUENDARI_TEST_HOOKS:BOOL=OFF")
  message(FATAL_ERROR "a plain Release configuration has ${hooks_line}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "Release builds carry no test hooks")
