# Boost.Beast and Boost.Asio, header-only, from Debian's libboost1.81-dev, as the target
# quorv_beast. Keep the files that include Beast few: each costs much compile time.
#
# The MinGW build must never see /usr/include itself (glibc's headers would shadow MinGW's), so
# it gets a folder holding only a `boost` link to Debian's boost headers; so do the ARM cross
# builds, whose CMake finds no Boost package of the target's (the headers hold no compiled
# code: the host's serve every target). A MinGW debug build of
# one Beast file nears COFF's section limit: -Wa,-mbig-obj. GCC 12's -Wnull-dereference fires
# inside Asio at -O2: quorv_beast_sources() turns it off for the Beast files alone.
add_library(quorv_beast INTERFACE)
if(WIN32 OR CMAKE_CROSSCOMPILING)
  set(QUORV_BOOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/boost-include)
  if(NOT EXISTS ${QUORV_BOOST_INCLUDE_DIR}/boost/version.hpp)
    file(MAKE_DIRECTORY ${QUORV_BOOST_INCLUDE_DIR})
    file(CREATE_LINK /usr/include/boost ${QUORV_BOOST_INCLUDE_DIR}/boost SYMBOLIC)
  endif()
  target_include_directories(quorv_beast SYSTEM INTERFACE ${QUORV_BOOST_INCLUDE_DIR})
endif()
if(WIN32)
  target_compile_options(quorv_beast INTERFACE -Wa,-mbig-obj)
  target_link_libraries(quorv_beast INTERFACE ws2_32 mswsock)
elseif(CMAKE_CROSSCOMPILING)
  find_package(Threads REQUIRED)
  target_link_libraries(quorv_beast INTERFACE Threads::Threads)
else()
  find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS headers)
  find_package(Threads REQUIRED)
  target_link_libraries(quorv_beast INTERFACE Boost::headers Threads::Threads)
endif()
# Asio without its deprecated names.
target_compile_definitions(quorv_beast INTERFACE BOOST_ASIO_NO_DEPRECATED)

# quorv_beast_sources(<file>...): the files that include Beast or Asio.
#
# Under ThreadSanitizer GCC 12 warns that it cannot see Asio's atomic_thread_fence
# (-Wtsan); TSan still sees the locks and atomics that Asio's queues rely on.
# clang 14 cannot assemble a coroutine built with UBSan's `function` check ("Cannot represent a
# difference across sections", the check's prologue data on the coroutine's split parts): the
# Beast files, where the coroutines are, go without that one check; every other check stays.
# In a Debug tree they compile at -O0 whatever the tree's level, and without the fuzzers' coverage
# feedback: the asan tree runs at -O1 for its fuzz targets' sake, and there Beast's templates took
# most of the build, while no fuzz target reaches them.
function(quorv_beast_sources)
  set(options -Wno-null-dereference $<$<CONFIG:Debug>:-O0>)
  if(QUORV_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND options -Wno-tsan)
  endif()
  if(QUORV_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND options -fno-sanitize=function)
  endif()
  if(QUORV_BUILD_FUZZERS)
    list(APPEND options -fno-sanitize=fuzzer-no-link)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}"
                              SKIP_PRECOMPILE_HEADERS ON)
endfunction()
