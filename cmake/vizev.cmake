# Helpers shared by the engine, the modules, the host and the tools.

# vizev_test_executable(NAME SOURCES... LIBS ...): one GoogleTest program whose
# tests CTest discovers when it runs them.
function(vizev_test_executable name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VIZEV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VIZEV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
