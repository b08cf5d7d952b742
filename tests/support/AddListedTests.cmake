# Lists the cases of a test program and writes one CTest test per case into
# a file that CTest includes, so that `ctest -R` runs a single case and
# reports it alone. Run after each build of the program:
#
#   cmake -D KIND=qttest|gtest -D PROGRAM=... -D PREFIX=... -D OUTPUT=... -D TIMEOUT=...
#         [-D ENVIRONMENT=...] [-D WRAPPER=...] [-D FILTER=...] [-D PROPERTIES=...]
#         -P AddListedTests.cmake
#
# KIND qttest: one test per test function (`PROGRAM function`); gtest: one
# per case (`PROGRAM --gtest_filter=Suite.Case`), only those FILTER (a
# --gtest_filter pattern) selects. PREFIX is put before each name.
# ENVIRONMENT (NAME=VALUE settings) applies to the listing and to every test;
# WRAPPER (a command and its arguments) runs each test, not the listing: a
# private X server, another user. PROPERTIES are more test properties, as
# names and values. Lists in ENVIRONMENT, WRAPPER and PROPERTIES are joined
# by "|".

foreach(variable KIND PROGRAM PREFIX OUTPUT TIMEOUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "AddListedTests.cmake needs -D ${variable}=...")
  endif()
endforeach()
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE "|" ";" WRAPPER "${WRAPPER}")
string(REPLACE "|" ";" PROPERTIES "${PROPERTIES}")

if(KIND STREQUAL "qttest")
  set(list_arguments -functions)
elseif(KIND STREQUAL "gtest")
  set(list_arguments --gtest_list_tests)
  if(DEFINED FILTER AND NOT FILTER STREQUAL "")
    list(APPEND list_arguments "--gtest_filter=${FILTER}")
  endif()
else()
  message(FATAL_ERROR "AddListedTests.cmake: KIND is qttest or gtest, not '${KIND}'")
endif()

# Only listing: a sanitizer build's leak check at its end is no test's.
if("$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(listing_sanitizer "ASAN_OPTIONS=detect_leaks=0")
else()
  set(listing_sanitizer "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${listing_sanitizer} ${PROGRAM} ${list_arguments}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${list_arguments} failed (${status}):\n${errors}${listing}")
endif()

# The cases as pairs of a test's name and the program's argument that runs it.
set(names "")
set(arguments "")
string(REPLACE "\n" ";" lines "${listing}")
if(KIND STREQUAL "qttest")
  # One function a line, as "name()".
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
      list(APPEND names "${CMAKE_MATCH_1}")
      list(APPEND arguments "${CMAKE_MATCH_1}")
    endif()
  endforeach()
else()
  # "Suite." lines, each followed by its "  Case" lines; "#" starts a note.
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+\\.)$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND names "${suite}${CMAKE_MATCH_1}")
      list(APPEND arguments "--gtest_filter=${suite}${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
if(names STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} ${list_arguments} listed no test:\n${listing}")
endif()

# Each word of a list as a bracket argument, spaces before each.
function(bracketed out)
  set(text "")
  foreach(word IN LISTS ARGN)
    string(APPEND text " [==[${word}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
bracketed(wrapper_text ${WRAPPER})
bracketed(properties_text ${PROPERTIES})
set(script "")
foreach(name argument IN ZIP_LISTS names arguments)
  set(test "${PREFIX}${name}")
  string(APPEND script "add_test([==[${test}]==]${wrapper_text} [==[${PROGRAM}]==] [==[${argument}]==])\n")
  string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${TIMEOUT}")
  if(NOT ENVIRONMENT STREQUAL "")
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND script "${properties_text})\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
