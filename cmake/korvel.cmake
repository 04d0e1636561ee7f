# korvel_test_pch(<test program>): in a sanitizer build every test program
# takes GoogleTest and the standard library from one precompiled header: there
# the tests' own code compiles unoptimized, and reading those headers is a
# fifth to a third of each test file's compile time. The ordinary build
# leaves it out, so that a test file missing an include still fails there.
# _REENTRANT (which SDL's flags bring to some programs) is set for all, as a
# header made with other definitions is not used.
function(korvel_test_pch name)
  if(NOT KORVEL_SANITIZE)
    return()
  endif()
  if(NOT TARGET korvel_test_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/korvel_test_pch.cpp "")
    add_library(korvel_test_pch OBJECT ${CMAKE_BINARY_DIR}/korvel_test_pch.cpp)
    target_link_libraries(korvel_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_definitions(korvel_test_pch PRIVATE _REENTRANT)
    target_precompile_headers(korvel_test_pch PRIVATE
      <gtest/gtest.h> <algorithm> <array> <cmath> <cstring> <filesystem> <functional> <iostream> <map>
      <memory> <sstream> <string> <vector>)
  endif()
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM korvel_test_pch)
endfunction()

# korvel_label_target(<label> <target>): tests_<label> builds every test
# program of that label (the sanitizer runs build only what they run).
function(korvel_label_target label target)
  if(NOT TARGET tests_${label})
    add_custom_target(tests_${label})
  endif()
  add_dependencies(tests_${label} ${target})
endfunction()

# korvel_add_test(<name> SOURCES <files...> LIBS <targets...> LABELS <label>
#                 [ENVIRONMENT <VAR=value...>] [RUN_SERIAL])
# One GoogleTest program; every test case becomes its own CTest test carrying
# its label (one of unit, gl, ui, play); in a sanitizer build the program is
# one test (a play program four). RUN_SERIAL keeps its cases away from every
# other test, for windows that must keep the display's focus.
function(korvel_add_test name)
  cmake_parse_arguments(T "RUN_SERIAL" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  korvel_test_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  list(GET T_LABELS 0 label)
  set(props LABELS ${label})
  # Programs another run takes care of: built only when asked for by name,
  # neither in their label's target nor listed.
  if(name IN_LIST KORVEL_TESTS_LEFT_OUT)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  korvel_label_target(${label} ${name})
  # Labels another build runs: built only on request, and not listed (unless
  # the program is one this build keeps).
  if(label IN_LIST KORVEL_TESTS_ELSEWHERE AND NOT name IN_LIST KORVEL_TESTS_HERE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  # The environment goes on the command line (`cmake -E env`), which both the
  # test discovery and every test run use: a property list of several
  # variables would not survive the discovery script.
  if(T_ENVIRONMENT)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${T_ENVIRONMENT}")
  endif()
  if(T_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Under the sanitizers a process takes seconds to start and to end (the
  # shadow memory, the leak check at exit), which a test case of its own would
  # pay every time: the program runs as one test, all its cases in one process.
  # The play programs take longest (a whole game, a stage from every start):
  # they start first, each in four parts (GoogleTest's shards), so that no
  # single one holds up the end of the run.
  if(KORVEL_SANITIZE)
    if(label STREQUAL "play")
      foreach(shard RANGE 3)
        add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_brief=1
                 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        set_tests_properties(${name}.${shard} PROPERTIES ${props} COST 100
          ENVIRONMENT "GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      set_tests_properties(${name} PROPERTIES ${props})
    endif()
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# korvel_asan_options(<test program> <option...>): AddressSanitizer options
# for one program's test in a sanitizer build, after the run's own. For
# programs whose system libraries trip a check on their own: Qt WebEngine's
# Chromium deletes objects by a base of another size
# (new_delete_type_mismatch=0), xkbcommon hands strndup() buffers without an
# end (strict_string_checks=0).
function(korvel_asan_options name)
  if(KORVEL_SANITIZE MATCHES "address")
    list(JOIN ARGN ":" options)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${options}")
  endif()
endfunction()

# korvel_sanitized_first(<play program...>): in a sanitizer build these
# programs' shards start before every other test (whole games and stages from
# every start take minutes each under the instrumentation).
function(korvel_sanitized_first)
  if(KORVEL_SANITIZE)
    foreach(name IN LISTS ARGN)
      if(name IN_LIST KORVEL_TESTS_LEFT_OUT)
        continue()
      endif()
      foreach(shard RANGE 3)
        set_tests_properties(${name}.${shard} PROPERTIES COST 1000)
      endforeach()
    endforeach()
  endif()
endfunction()
