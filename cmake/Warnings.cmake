# Warnings are on in every build of the project's own code. They are errors only when asked
# (the presets and CI ask): a packager's or user's compiler, newer or older than ours, must not
# break the build over a warning we have never seen.
option(QUORV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors in the project's own code" OFF)

add_library(quorv_warnings INTERFACE)
target_compile_options(quorv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  # clang also checks the lock annotations (lock.h) wherever it compiles our code.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  $<$<BOOL:${QUORV_WARNINGS_AS_ERRORS}>:-Werror>)

# quorv_apply_warnings(<dir>...): links quorv_warnings into every target built in those source
# folders and the folders below them, so that a new target can't be left out. Code from outside
# the source tree (GoogleTest's, for the Windows build), and targets with the property
# QUORV_THIRD_PARTY (libraries compiled from others' sources), keep their own flags.
function(quorv_apply_warnings)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(third_party ${t} QUORV_THIRD_PARTY)
      if(third_party)
        continue()
      endif()
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${t} PRIVATE quorv_warnings)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE inside)
      if(inside)
        quorv_apply_warnings(${sub})
      endif()
    endforeach()
  endforeach()
endfunction()
