# Configures the tree as a release build: with the test hooks asked for,
# which must fail; without an update-signing key, which must fail; and with a
# well-formed key and otherwise the defaults, which must leave the hooks off.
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
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/keyless -G Ninja -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE keyless_result OUTPUT_VARIABLE keyless_out ERROR_VARIABLE keyless_err)
if(keyless_result EQUAL 0 OR NOT keyless_err MATCHES "QUENDARI_UPDATE_PUBLIC_KEY must be set")
  message(FATAL_ERROR "a Release configuration without an update key was not refused for it:\n${keyless_err}")
endif()

# A well-formed minisign public-key file (all-zero key) in base64: only its
# form is checked at configure time.
set(test_key "dW50cnVzdGVkIGNvbW1lbnQ6IHJlbGVhc2UgY29uZmlndXJhdGlvbiB0ZXN0ClJXUUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBCg==")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/plain -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DQUENDARI_UPDATE_PUBLIC_KEY=${test_key}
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
