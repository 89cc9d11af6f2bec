# How the test suites compile, which is most of each tree's build time:
# - One precompiled header: GoogleTest and the standard headers that nearly every test file
#   includes. quorv_test_pch compiles it once per tree and every suite reuses it. It is built with
#   the tree's own flags and no definitions of its own, so it stays valid for every suite: GCC
#   and clang both accept a file whose command line defines more than the header's did (clang
#   refuses only fewer or different ones). The Beast files compile with a few options of their
#   own (quorv_beast_sources), so they parse their headers themselves. GCC 12 loses track of
#   the precompiled headers being system headers for the warnings that its optimiser gives, and
#   then takes std::string's move (`std::string(n, c) + "..."`) for an overflow: the suites go
#   without -Warray-bounds and -Wstringop-overflow under GCC, which the programs keep.
# - -O1 for the tests' own code in optimised trees, -O0 in Debug ones: the programs and their
#   libraries keep the tree's optimisation, which is what those trees test; the test code only
#   drives them. -O3 took half again as long to compile as -O1, and the asan tree's -O1 (there
#   for its fuzz targets) twice as long as -O0.
set(QUORV_TEST_OPTIMISATION $<$<CONFIG:Debug>:-O0>
                             $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
set(QUORV_TEST_PCH_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow>)

function(quorv_add_test_pch)
  add_library(quorv_test_pch STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_pch.cpp)
  target_link_libraries(quorv_test_pch PRIVATE GTest::gtest)
  target_compile_options(quorv_test_pch PRIVATE ${QUORV_TEST_OPTIMISATION} ${QUORV_TEST_PCH_WARNINGS})
  target_precompile_headers(quorv_test_pch PRIVATE
    <gtest/gtest.h> <chrono> <cstdint> <filesystem> <functional> <optional> <string>
    <string_view> <thread> <vector>)
endfunction()

# quorv_tune_test_builds(<dir>...): applies the above to the targets built in those folders and
# below, so that a new suite can't be left out: every GoogleTest suite reuses the header, and it
# and every other target of tests/ (helpers, test programs) compile at the tests' level. bench/
# passes only its suites: its load generators must stay as fast as the tree makes them.
function(quorv_tune_test_builds)
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  foreach(dir IN LISTS ARGN)
    cmake_path(IS_PREFIX tests_dir "${dir}" NORMALIZE under_tests)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
        continue()
      endif()
      get_target_property(libraries ${t} LINK_LIBRARIES)
      set(suite OFF)
      if(type STREQUAL "EXECUTABLE" AND libraries MATCHES "GTest::|quorv_e2e_main")
        set(suite ON)
        target_precompile_headers(${t} REUSE_FROM quorv_test_pch)
        target_compile_options(${t} PRIVATE ${QUORV_TEST_PCH_WARNINGS})
      endif()
      if(suite OR under_tests)
        target_compile_options(${t} PRIVATE ${QUORV_TEST_OPTIMISATION})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      quorv_tune_test_builds(${sub})
    endforeach()
  endforeach()
endfunction()
