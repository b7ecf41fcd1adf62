# Project-wide build settings and the helpers every folder uses to declare
# libraries, tests and benchmarks.

find_program(KQ_CCACHE ccache)
if(KQ_CCACHE)
  # Precompiled headers need the sloppiness settings, or ccache never hits.
  set(CMAKE_C_COMPILER_LAUNCHER /usr/bin/env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${KQ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(KQ_SANITIZE)
  # detect_stack_use_after_return stays off: SystemC's coroutines switch stacks.
  # Undefined behaviour fails the test that meets it instead of scrolling past.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMC REQUIRED IMPORTED_TARGET systemc tlm)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

set(KQ_TEST_ENV "SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1")

# kq_library(NAME SOURCES ... [LIBS ...] [SYSTEMC] [FRAMEWORK])
# A static, position-independent piece of a larger library. With FRAMEWORK it
# is a part of the framework's shared library, which takes every part whole;
# tests link just the parts they need.
function(kq_library name)
  cmake_parse_arguments(L "SYSTEMC;FRAMEWORK" "" "SOURCES;LIBS" ${ARGN})
  if(NOT L_SOURCES)
    # A part made of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  if(L_SYSTEMC)
    kq_use_systemc(${name})
  endif()
  if(L_FRAMEWORK)
    set_property(GLOBAL APPEND PROPERTY KQ_FRAMEWORK_PARTS ${name})
  endif()
endfunction()

# Adds the calling folder's tests/ folder when it has one.
macro(kq_add_tests)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endmacro()

# The framework: one shared library that the program, the core-model library
# and plug-ins all link against, so that they share its objects and layouts.
function(kq_framework_library)
  get_property(parts GLOBAL PROPERTY KQ_FRAMEWORK_PARTS)
  if(NOT parts)
    return()
  endif()
  # A shared library needs one source of its own; the parts bring the code.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kqframework.cpp CONTENT "// Made of its parts.\n")
  add_library(kqframework SHARED ${CMAKE_BINARY_DIR}/kqframework.cpp)
  set_target_properties(kqframework PROPERTIES LINKER_LANGUAGE CXX)
  # Each part goes in whole, once; the parts also depend on one another, so
  # linking them as libraries as well only brings in their own dependencies
  # (threads, dl, SystemC) and pulls no object a second time.
  foreach(part ${parts})
    target_link_options(kqframework PRIVATE "SHELL:-Wl,--whole-archive $<TARGET_FILE:${part}> -Wl,--no-whole-archive")
  endforeach()
  add_dependencies(kqframework ${parts})
  target_link_libraries(kqframework PUBLIC ${parts})

  # What stays open to the program and the other libraries; the parts'
  # strong functions bind to the library itself (FrameworkDynamicList.cmake).
  set(archives)
  foreach(part ${parts})
    list(APPEND archives $<TARGET_FILE:${part}>)
  endforeach()
  set(dynamic_list ${CMAKE_BINARY_DIR}/kqframework.dynlist)
  add_custom_command(
    OUTPUT ${dynamic_list}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUTPUT=${dynamic_list} "-DARCHIVES=${archives}"
            -P ${PROJECT_SOURCE_DIR}/cmake/FrameworkDynamicList.cmake
    DEPENDS ${parts} ${PROJECT_SOURCE_DIR}/cmake/FrameworkDynamicList.cmake
    COMMENT "Listing the framework's symbols that other modules may define too"
    VERBATIM)
  add_custom_target(kqframework_dynamic_list DEPENDS ${dynamic_list})
  add_dependencies(kqframework kqframework_dynamic_list)
  target_link_options(kqframework PRIVATE "LINKER:--dynamic-list=${dynamic_list}")
  set_property(TARGET kqframework APPEND PROPERTY LINK_DEPENDS ${dynamic_list})
endfunction()

# Links SystemC into a target and precompiles <systemc> for it.
function(kq_use_systemc target)
  target_link_libraries(${target} PUBLIC PkgConfig::SYSTEMC)
  target_precompile_headers(${target} PRIVATE <systemc>)
endfunction()

# kq_test(NAME SOURCES ... [LIBS ...] [SYSTEMC])
# One GoogleTest binary; every test runs in a process of its own, since a
# SystemC kernel elaborates once per process. Every test binary starts through
# SystemC's main, whose sc_main runs the tests: the runtime support library
# refers to the kernel, so a test can't tell in advance whether it needs it.
# SYSTEMC also precompiles <systemc> for the test's own sources.
function(kq_test name)
  cmake_parse_arguments(T "SYSTEMC" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock kq_test_scmain PkgConfig::SYSTEMC)
  if(T_SYSTEMC)
    kq_use_systemc(${name})
  endif()
  # Discovery runs the binary during the build: through this launcher it gets
  # the tests' environment, so that SystemC prints no banner into the build.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${KQ_TEST_ENV}")
  # The sanitizer build runs the tests of chosen binaries: each test carries
  # its binary's name as a label there.
  set(labels)
  if(KQ_SANITIZE)
    set(labels LABELS ${name})
  endif()
  # A parameterised test is named by its suite's name generator, never by the
  # printed parameter, which may be raw object bytes that change every build.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "${KQ_TEST_ENV}" ${labels})
endfunction()

# kq_benchmark(NAME SOURCES ... [LIBS ...] [OWN_MAIN])
# A Google Benchmark binary. ctest runs it briefly, so that it keeps working;
# its figures are read from its output, not judged by the test. Like a test
# binary it starts through SystemC's main; its sc_main runs the benchmarks,
# unless OWN_MAIN says that the sources bring an sc_main of their own.
function(kq_benchmark name)
  cmake_parse_arguments(B "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark PkgConfig::SYSTEMC)
  if(NOT B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE kq_benchmark_scmain)
  endif()
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.01)
  set_tests_properties(${name} PROPERTIES LABELS benchmark ENVIRONMENT "${KQ_TEST_ENV}")
endfunction()
