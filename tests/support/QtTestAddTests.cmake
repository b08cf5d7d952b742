# Lists the test functions of a QtTest program and writes one CTest test per
# function into a file that CTest includes, so that `ctest -R` runs a single
# function and reports it alone. Run after each build of the program:
#
#   cmake -D PROGRAM=... -D PREFIX=... -D OUTPUT=... -D ENVIRONMENT=... -D TIMEOUT=...
#         -P QtTestAddTests.cmake
#
# PREFIX is put before each function's name; ENVIRONMENT (NAME=VALUE
# settings joined by "|") applies to the listing and to every test.

foreach(variable PROGRAM PREFIX OUTPUT TIMEOUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QtTestAddTests.cmake needs -D ${variable}=...")
  endif()
endforeach()

string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${PROGRAM} -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${errors}${listing}")
endif()

# One function a line, as "name()".
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(functions STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listing}")
endif()

set(script "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" name "${function}")
  set(test "${PREFIX}${name}")
  string(APPEND script "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[${name}]==])\n")
  string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${TIMEOUT}")
  if(NOT "${ENVIRONMENT}" STREQUAL "")
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
