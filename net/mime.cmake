# MIME decoder: library source, tests against mails Python's email package
# composes (generated into the build tree at build time), the corpus of odd
# shapes, the benchmark and the fuzz target.
target_sources(pp_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/MimeDec.cpp)

if(PP_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
set(pp_mime_gen_script ${CMAKE_CURRENT_LIST_DIR}/tests/mime/make_mails.py)
set(pp_mime_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/mime-mails)
add_custom_command(
  OUTPUT ${pp_mime_gen_dir}/manifest.txt
  COMMAND ${Python3_EXECUTABLE} ${pp_mime_gen_script} ${pp_mime_gen_dir}
  DEPENDS ${pp_mime_gen_script}
  COMMENT "Composing the cross-check mails with Python's email package"
  VERBATIM)
add_custom_target(net_mime_mails DEPENDS ${pp_mime_gen_dir}/manifest.txt)

pp_add_gtest(net_mime_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MimeDec_test.cpp
  LIBS pp_net)
add_dependencies(net_mime_tests net_mime_mails)
target_compile_definitions(net_mime_tests PRIVATE
  PP_MIME_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/mime"
  PP_MIME_MAILS_DIR="${pp_mime_gen_dir}")
# A move mail from our SMTP client through the real Postfix, decoded.
pp_add_gtest(net_mime_mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MimeDec_mail_test.cpp
  LIBS pp_net pp_net_testsupport
  LABELS mail)

if(PP_BUILD_BENCH)
  add_executable(mime_bench ${CMAKE_CURRENT_LIST_DIR}/bench/MimeDec_bench.cpp)
  target_link_libraries(mime_bench PRIVATE pp_options pp_net benchmark::benchmark)
  target_compile_definitions(mime_bench PRIVATE PP_PYTHON3="${Python3_EXECUTABLE}")
endif()

# libFuzzer target: clang only, built on request (scripts/fuzz.sh).
if(PP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(mime_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/MimeDec_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/MimeDec.cpp)
  target_include_directories(mime_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(mime_fuzz PRIVATE pp_options pp_platform)
  target_compile_options(mime_fuzz PRIVATE -Wno-unknown-warning-option -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mime_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
