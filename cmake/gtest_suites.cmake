# Included by CTest when it runs (see vizev_discover_suites): lists the
# program's tests and adds one test per suite, named prefix + suite, that
# runs the suite's tests in one process. Variables: program, prefix,
# environment.
if(NOT EXISTS "${program}")
  add_test("${prefix}NOT_BUILT" "${program}")
  return()
endif()
execute_process(COMMAND "${program}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  # Fails where it is seen: the program cannot even list its tests.
  add_test("${prefix}LISTING" "${program}" --gtest_list_tests)
  return()
endif()
# Suite lines start in the first column ("Suite." or "Suite.  # TypeParam
# = …"); test lines are indented.
string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" suite_lines "${listing}")
foreach(line IN LISTS suite_lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ ]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${prefix}${suite}" "${program}" "--gtest_filter=${suite}.*")
    set_tests_properties("${prefix}${suite}" PROPERTIES ENVIRONMENT "${environment}")
  endif()
endforeach()
