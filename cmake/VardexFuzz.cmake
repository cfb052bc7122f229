# vardex_add_fuzzer(NAME name SOURCES ... LIBS ...)
# Builds one libFuzzer target from a subsystem's fuzz/ folder (-DVARDEX_FUZZ=ON, with clang) and
# registers a bounded run of it with CTest: the committed inputs in fuzz/corpus/<name>/ are replayed,
# then new inputs are tried for VARDEX_FUZZ_SECONDS. Inputs found on the way are kept in the build
# folder (fuzz/<name>.corpus); an input that fails is written to fuzz/<name>-crash-... there.
set(VARDEX_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz target runs under CTest")

if(VARDEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARDEX_FUZZ needs clang (libFuzzer), for example CXX=clang++-14")
  endif()
  # Everything the targets link is instrumented for coverage and checked by the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(vardex_fuzzers)
  enable_testing()
endif()

function(vardex_add_fuzzer)
  if(NOT VARDEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vardex_fuzzers ${F_NAME})
  set(found ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus)
  file(MAKE_DIRECTORY ${found})
  add_test(NAME ${F_NAME}
           COMMAND ${F_NAME} -max_total_time=${VARDEX_FUZZ_SECONDS} -timeout=10
                   -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${F_NAME}-
                   ${found} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600)
endfunction()
