# Flags shared by every target of the project.
add_library(pp_options INTERFACE)
target_compile_options(pp_options INTERFACE -Wall -Wextra -Wpedantic
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
  $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow-uncaptured-local>)
if(PP_WERROR)
  target_compile_options(pp_options INTERFACE -Werror)
endif()
if(PP_SANITIZE)
  target_compile_options(pp_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pp_options INTERFACE -fsanitize=address,undefined)
endif()

# A test binary: GoogleTest's main unless NO_MAIN, the testing helpers, the
# label "unit" unless LABELS says otherwise. Tests run offscreen with their
# scratch folders under the build folder (PP_TEST_TMP); a test that needs the
# configuration folder elsewhere moves XDG_CONFIG_HOME itself
# (pp/testing/env_override.h). Without PP_BUILD_TESTS the target still exists,
# so the lines that add to it keep working, but it is never built.
function(pp_add_gtest target)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT PP_BUILD_TESTS)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE pp_options ${ARG_LIBS} pp_testing GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  # Discovery runs the binary at build time; Qt binaries need a platform then too.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;QT_QPA_PLATFORM=offscreen")
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PP_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()

# A libFuzzer target, made only with PP_FUZZ and clang (scripts/fuzz.sh):
# the entry's sources linked with the fuzzer and the sanitizers. INSTRUMENT
# names the project's libraries that are compiled for the fuzzer's coverage
# too, so it sees their branches.
function(pp_add_fuzzer target)
  if(NOT PP_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INSTRUMENT" ${ARGN})
  foreach(lib ${ARG_INSTRUMENT})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  endforeach()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE pp_options ${ARG_LIBS})
  target_compile_options(${target} PRIVATE -Wno-unknown-warning-option -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
