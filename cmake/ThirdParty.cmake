# libsodium (update signatures) and libqrencode (the web gateway's QR code) as the targets
# quorv_sodium and quorv_qrencode. Natively: Debian's packages, through pkg-config. The static
# Windows build compiles both from Debian's source packages (cmake/SodiumFromSource.cmake,
# cmake/QrencodeFromSource.cmake), which scripts/fetch-third-party-sources.sh unpacks into
# QUORV_THIRD_PARTY_SOURCES: one folder shared by the Windows build trees, fetched once.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QUORV_PC_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(QUORV_PC_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
  add_library(quorv_sodium INTERFACE)
  target_link_libraries(quorv_sodium INTERFACE PkgConfig::QUORV_PC_SODIUM)
  add_library(quorv_qrencode INTERFACE)
  target_link_libraries(quorv_qrencode INTERFACE PkgConfig::QUORV_PC_QRENCODE)
  return()
endif()

set(QUORV_THIRD_PARTY_SOURCES "${CMAKE_SOURCE_DIR}/build/third-party-src" CACHE PATH
    "Debian's source packages of libsodium and qrencode, unpacked (scripts/fetch-third-party-sources.sh)")

# The unpacked source folder of Debian's source package `package` (<package>-<version>), into
# `out`; fetched first if it is not there yet (apt needs deb-src entries: install-deps.sh).
function(quorv_third_party_source out package)
  file(GLOB found LIST_DIRECTORIES true "${QUORV_THIRD_PARTY_SOURCES}/${package}-[0-9]*")
  if(NOT found)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-third-party-sources.sh
                            ${QUORV_THIRD_PARTY_SOURCES} RESULT_VARIABLE rc)
    file(GLOB found LIST_DIRECTORIES true "${QUORV_THIRD_PARTY_SOURCES}/${package}-[0-9]*")
    if(NOT rc EQUAL 0 OR NOT found)
      message(FATAL_ERROR "Debian's source package ${package} is missing from "
                          "${QUORV_THIRD_PARTY_SOURCES}: run scripts/install-deps.sh as root")
    endif()
  endif()
  list(GET found 0 dir)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

enable_language(C)
quorv_third_party_source(QUORV_SODIUM_SOURCE libsodium)
quorv_third_party_source(QUORV_QRENCODE_SOURCE qrencode)
include(${CMAKE_CURRENT_LIST_DIR}/SodiumFromSource.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/QrencodeFromSource.cmake)
