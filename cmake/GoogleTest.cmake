# GoogleTest: the system's copy natively; built from Debian's sources for the Windows build.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build defines the GTest:: aliases used below.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# GoogleTest's header costs about a second of every test file's compile. Precompiled once per
# build tree and reused by every target that links GoogleTest, it costs that once. ccache does
# not cache compiles that use a precompiled header unless told to be sloppy about it, so a tree
# configured with a compiler launcher (see /work/ccache.env) goes without by default.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(quorv_pch_default OFF)
else()
  set(quorv_pch_default ON)
endif()
option(QUORV_PRECOMPILE_GTEST "Precompile GoogleTest's header once for every test target" ${quorv_pch_default})

# quorv_precompile_gtest(<dir>...): gives every target in those folders (and below) that links
# GoogleTest the one precompiled header. Called once every target exists.
function(quorv_precompile_gtest)
  if(NOT QUORV_PRECOMPILE_GTEST)
    return()
  endif()
  if(NOT TARGET quorv_gtest_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/quorv_gtest_pch.cpp "// The precompiled header's own target.\n")
    add_library(quorv_gtest_pch STATIC ${CMAKE_BINARY_DIR}/quorv_gtest_pch.cpp)
    target_link_libraries(quorv_gtest_pch PRIVATE GTest::gtest)
    target_precompile_headers(quorv_gtest_pch PRIVATE <gtest/gtest.h>)
  endif()
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(libraries ${t} LINK_LIBRARIES)
      if(libraries MATCHES "GTest::" AND NOT t STREQUAL "quorv_gtest_pch")
        target_precompile_headers(${t} REUSE_FROM quorv_gtest_pch)
        # A target whose options make the header unusable (GCC says why) compiles as without
        # it: slower, never wrong, so never an error.
        target_compile_options(${t} PRIVATE -Wno-error=invalid-pch)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE inside)
      if(inside)
        quorv_precompile_gtest(${sub})
      endif()
    endforeach()
  endforeach()
endfunction()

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
