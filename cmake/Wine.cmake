# Environment of every test that runs a Windows program under Wine: a prefix of the project's
# own, made once by the wine_prefix fixture, and a quiet Wine.
set(QUORV_WINE_ENV
    "WINEPREFIX=${QUORV_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

# Called once (tests/CMakeLists.txt); suites name the fixture in FIXTURES_REQUIRED.
function(quorv_add_wine_prefix_fixture)
  add_test(NAME wine_prefix
           COMMAND ${CMAKE_COMMAND} -DPREFIX=${QUORV_WINEPREFIX} -P ${PROJECT_SOURCE_DIR}/cmake/MakeWinePrefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
endfunction()

# gtest_discover_tests splits a list-valued property such as this environment into several
# properties, so it is set on the discovered tests (named in the variable given to TEST_LIST)
# once they are known.
function(quorv_set_wine_environment test_list_var)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${test_list_var}_wine_environment.cmake)
  file(WRITE ${script}
       "foreach(t IN LISTS ${test_list_var})\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT [==[${QUORV_WINE_ENV}]==])\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Registers a GoogleTest binary that runs on both builds: one test per case natively, the whole
# binary as one test under Wine in the Windows build (each Wine start costs a second or so).
# Native cases carry the label `unit`: the day-to-day loop (`ctest --preset unit`) runs those,
# and the target `unit_tests` builds every such suite (quorv_add_unit_suite_check).
# TEST_PREFIX <prefix> goes before the native cases' names, so that `ctest -R` can pick them.
function(quorv_add_unit_tests target)
  cmake_parse_arguments(arg "" "TEST_PREFIX" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUORV_UNIT_SUITES ${target})
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${QUORV_WINE_ENV}"
                                              FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_TEST_PREFIX}" PROPERTIES LABELS unit)
  endif()
endfunction()
