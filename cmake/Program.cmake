# quorv_add_program(<program> CORE <library> DESCRIPTION <text> [ENTRY <file>...] [WINDOWS_ONLY])
#
# A program as every one here is built: the .cpp files of the calling folder for this platform
# (quorv_platform_sources) but the entry go into the static library <library>, which the tests
# link, so that they test the very code the program runs; the program is the entry (default
# <program>.cpp; more files after it, such as a version that a test builds otherwise) linked
# against it, with the Windows version resource and manifest. The library
# sees the folder's headers and common/. WINDOWS_ONLY: the program exists only in the Windows
# build; its library, plain logic, builds everywhere. Platform libraries and definitions go
# onto <library> afterwards, with target_link_libraries and the like.
function(quorv_add_program program)
  cmake_parse_arguments(arg "WINDOWS_ONLY" "CORE;DESCRIPTION" "ENTRY" ${ARGN})
  if(NOT arg_CORE OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "quorv_add_program(${program}): CORE and DESCRIPTION are required")
  endif()
  if(NOT arg_ENTRY)
    set(arg_ENTRY ${program}.cpp)
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})

  list(TRANSFORM arg_ENTRY PREPEND ${dir}/)
  quorv_platform_sources(sources ${dir})
  list(REMOVE_ITEM sources ${arg_ENTRY})
  add_library(${arg_CORE} STATIC ${sources})
  target_include_directories(${arg_CORE} PUBLIC ${dir})
  target_link_libraries(${arg_CORE} PUBLIC quorv_common)

  if(arg_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  add_executable(${program} ${arg_ENTRY})
  target_link_libraries(${program} PRIVATE ${arg_CORE})
  quorv_add_windows_resources(${program} "${arg_DESCRIPTION}")
endfunction()
