# GoogleTest: the system's copy natively; built from Debian's sources for the Windows build and
# the ARM cross builds.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build defines the GTest:: aliases used below.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The unit suites (quorv_add_unit_tests adds each): `unit_tests` builds them all, and natively
# the test `unit_suites_built` (label unit, like their cases) fails naming any suite whose binary
# is missing, since ctest would otherwise replace it by a placeholder without the label and the
# day-to-day loop would pass without it. Called once every suite exists.
function(quorv_add_unit_suite_check)
  get_property(suites GLOBAL PROPERTY QUORV_UNIT_SUITES)
  add_custom_target(unit_tests)
  add_dependencies(unit_tests ${suites})
  if(WIN32)
    return()  # there each suite is one test, which fails by itself when its binary is missing
  endif()
  set(binaries "")
  foreach(suite IN LISTS suites)
    list(APPEND binaries $<TARGET_FILE:${suite}>)
  endforeach()
  add_test(NAME unit_suites_built
           COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/CheckBuilt.cmake ${binaries})
  set_tests_properties(unit_suites_built PROPERTIES LABELS unit)
endfunction()
