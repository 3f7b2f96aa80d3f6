# zelvan_module(NAME [DEPS targets...] [TEST_DEPS targets...])
# Builds the *.cpp files of the calling directory (all but *_test.cpp) into a static
# library NAME, and the *_test.cpp files into one test binary NAME_test registered with ctest.
# Test binaries run in their own source directory, so fixtures are found by relative path.
function(zelvan_module name)
  cmake_parse_arguments(M "" "INCLUDE_ROOT" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_INCLUDE_ROOT)
    set(M_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/lib)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "_fuzz\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${M_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${M_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(ZELVAN_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      add_executable(${name}_test ${tests})
      target_link_libraries(${name}_test PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      add_test(NAME ${name} COMMAND ${name}_test WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZELVAN_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endif()
  endif()
endfunction()

# zelvan_fuzz(NAME libs...): fuzz/NAME_fuzz.cpp linked with libFuzzer (clang builds only).
# With the tests, each target is also a ctest entry (label fuzz): its seeds and regression
# inputs, then ZELVAN_FUZZ_SECONDS of new inputs (scripts/fuzz.sh).
set(ZELVAN_FUZZ_SECONDS 20 CACHE STRING "Seconds of new inputs for each fuzz target's ctest entry")
function(zelvan_fuzz name)
  add_executable(${name}_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE ${ARGN})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  if(ZELVAN_TESTS)
    add_test(NAME fuzz_${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh ${PROJECT_BINARY_DIR} ${ZELVAN_FUZZ_SECONDS} ${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endfunction()

# zelvan_bench(NAME libs...): bench/NAME_bench.cpp linked with Google Benchmark.
function(zelvan_bench name)
  add_executable(${name}_bench ${CMAKE_CURRENT_SOURCE_DIR}/${name}_bench.cpp)
  target_link_libraries(${name}_bench PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every immediate sub-directory of DIR that holds a CMakeLists.txt.
function(zelvan_add_subdirectories dir)
  file(GLOB children CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(c ${children})
    get_filename_component(d ${c} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# zelvan_lean_executable(TARGET): links TARGET for a fast start. libstdc++ and libgcc come
# from their static archives (g++'s own), so only the C library is loaded and relocated at
# start, and relative relocations are packed (DT_RELR, read by glibc 2.36 and later), so the
# loader reads a few kilobytes of them instead of several hundred. Skipped in sanitizer and
# fuzz builds, whose runtimes expect the shared libstdc++.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZELVAN_HAVE_PACKED_RELOCS)
function(zelvan_lean_executable target)
  if(ZELVAN_SANITIZE OR ZELVAN_FUZZ)
    return()
  endif()
  # --gc-sections drops the code nothing calls (the project compiles with one section per
  # function), which leaves fewer pages for a start to fault in.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  if(ZELVAN_HAVE_PACKED_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

# zelvan_lighter_test_units(): in a sanitizer or fuzz build, the test and benchmark programs'
# own units compile more cheaply than the product's. They keep the address sanitizer and drop
# the undefined-behaviour one, whose instrumentation doubled their compile time; what goes
# unchecked is undefined behaviour inside a test body, as every library they link keeps
# both. With clang they are not optimised either (-O0 compiles them three times faster, and
# clang's warnings do not depend on optimisation); g++, whose warnings do, keeps the build's
# level. The product's units are compiled as the build type says, and the tests run them.
function(zelvan_lighter_test_units)
  if(NOT ZELVAN_SANITIZE AND NOT ZELVAN_FUZZ)
    return()
  endif()
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      if(t MATCHES "_(test|bench)$")
        get_target_property(options ${t} COMPILE_OPTIONS)
        list(TRANSFORM options REPLACE "^-fsanitize=.*$" "-fsanitize=address")
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
          list(APPEND options -O0)
        endif()
        set_target_properties(${t} PROPERTIES COMPILE_OPTIONS "${options}")
      endif()
    endforeach()
  endwhile()
endfunction()
