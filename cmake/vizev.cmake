# Helpers shared by the engine, the modules, the host and the tools.

# The optimization level of test and fuzz-replay code (not of the code they
# drive).
set(VIZEV_TEST_OPT -O0)

set(VIZEV_TEST_PCH <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib>
    <cstring> <map> <memory> <set> <string> <vector>)

# GoogleTest and the standard headers every test uses are parsed once for the
# whole tree: one precompiled header, made by this small target, which every
# test program reuses (all test code is compiled with the same flags).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vizev_test_pch.cpp CONTENT "")
add_library(vizev_test_pch OBJECT ${CMAKE_BINARY_DIR}/vizev_test_pch.cpp)
target_link_libraries(vizev_test_pch PRIVATE GTest::gtest)
target_compile_options(vizev_test_pch PRIVATE ${VIZEV_TEST_OPT} -Wno-conversion -fPIC)
# Test code is not instrumented in a sanitized build (below): neither is the
# header it shares, whose flags must be the test code's.
if(VIZEV_SANITIZE)
  target_compile_options(vizev_test_pch PRIVATE -fno-sanitize=all)
endif()
target_precompile_headers(vizev_test_pch PRIVATE ${VIZEV_TEST_PCH})

# vizev_test_executable(NAME SOURCES... LIBS ... [ASAN_LIBS ...] [LABELS ...]
# [WHOLE]): one GoogleTest program whose tests CTest discovers when it runs
# them, carrying LABELS; with WHOLE, one CTest test runs the whole program
# (for programs whose tests share what they load once). With
# VIZEV_ASAN_TESTS and ASAN_LIBS, the sources are compiled once into NAME_objs
# and linked twice: into NAME, and against ASAN_LIBS into NAME_asan, whose
# tests carry the prefix "asan:" (callers then set compile properties on
# NAME_objs).
function(vizev_test_executable name)
  cmake_parse_arguments(T "WHOLE" "" "SOURCES;LIBS;ASAN_LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  set(twin OFF)
  if(VIZEV_ASAN_TESTS AND T_ASAN_LIBS)
    set(twin ON)
  endif()
  if(twin)
    set(compiled ${name}_objs)
    add_library(${compiled} OBJECT ${T_SOURCES})
    target_link_libraries(${compiled} PRIVATE ${T_LIBS} GTest::gtest)
    add_executable(${name} $<TARGET_OBJECTS:${compiled}>)
  else()
    set(compiled ${name})
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Test code is compiled without optimization (the code under test keeps its
  # own flags): the GoogleTest macros cost much more to optimize than they
  # gain, and the work of a test is done in the code it tests. Test code is
  # exempt from -Wconversion.
  # -fPIC also where the test code goes straight into an executable (which
  # would otherwise get -fPIE): the shared precompiled header needs one
  # setting.
  target_compile_options(${compiled} PRIVATE ${VIZEV_TEST_OPT} -Wno-conversion -fPIC)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${compiled} PRIVATE -Wno-subobject-linkage)
  else()
    # Clang's -Wshadow also takes a name in one test file's anonymous
    # namespace for a shadow of the same name that another file of its batch
    # (below) declares at namespace scope.
    target_compile_options(${compiled} PRIVATE -Wno-shadow)
  endif()
  # Under the sanitizers only the code under test is instrumented: the
  # allocator is replaced for the whole program, so leaks and bad accesses
  # in that code are still found, and the test code itself (GoogleTest
  # macros above all) compiles in a fraction of the time.
  if(VIZEV_SANITIZE)
    target_compile_options(${compiled} PRIVATE -fno-sanitize=all)
  endif()
  target_precompile_headers(${compiled} REUSE_FROM vizev_test_pch)
  # Test sources are compiled four to a translation unit: each unit pays
  # about half a second to instantiate what the GoogleTest header leaves
  # pending, and files of one program instantiate many of the same
  # assertions, so the batches compile in a little over half the time. A
  # file's own helpers must therefore have names no other test file of its
  # program gives something else. (Inside a batch a fixture in a file's
  # anonymous namespace looks to the compiler like one from a header, hence
  # -Wno-subobject-linkage above.)
  set_target_properties(${compiled} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "VIZEV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  elseif(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VIZEV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VIZEV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()

  if(twin)
    add_executable(${name}_asan $<TARGET_OBJECTS:${compiled}>)
    target_link_libraries(${name}_asan PRIVATE ${T_ASAN_LIBS} GTest::gtest
      GTest::gtest_main)
    target_link_options(${name}_asan PRIVATE -fsanitize=address,undefined)
    vizev_discover_suites(${name}_asan "asan:")
  endif()
endfunction()

# One CTest test per GoogleTest suite of a program, found when CTest runs
# (the program lists its tests), named prefix + suite. The sanitized twins
# are run this way: their start-up (some 40 ms a process) would otherwise be
# paid once per test; the plain programs keep one test per test.
function(vizev_discover_suites target prefix)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${prefix}]==])
set(environment [==[VIZEV_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

