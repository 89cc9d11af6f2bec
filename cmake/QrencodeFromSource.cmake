# libqrencode for the static Windows build, compiled from Debian's source package qrencode in
# QUORV_QRENCODE_SOURCE as the target quorv_qrencode: the library's sources and definitions as
# its own CMakeLists.txt gives them (without its tools, tests and PNG), in our build tree.
file(STRINGS ${QUORV_QRENCODE_SOURCE}/CMakeLists.txt qrencode_project
     REGEX "^project\\(QRencode VERSION [0-9.]+")
string(REGEX MATCH "VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${qrencode_project}")
if(NOT CMAKE_MATCH_0)
  message(FATAL_ERROR "No version found in ${QUORV_QRENCODE_SOURCE}/CMakeLists.txt")
endif()

set(qrencode_sources qrencode.c qrinput.c bitstream.c qrspec.c rsecc.c split.c mask.c mqrspec.c
                     mmask.c)
list(TRANSFORM qrencode_sources PREPEND ${QUORV_QRENCODE_SOURCE}/)
add_library(quorv_qrencode STATIC ${qrencode_sources})
set_target_properties(quorv_qrencode PROPERTIES QUORV_THIRD_PARTY ON)
target_include_directories(quorv_qrencode SYSTEM PUBLIC ${QUORV_QRENCODE_SOURCE})
target_compile_definitions(quorv_qrencode PRIVATE
  MAJOR_VERSION=${CMAKE_MATCH_1} MINOR_VERSION=${CMAKE_MATCH_2} MICRO_VERSION=${CMAKE_MATCH_3}
  VERSION="${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}" HAVE_SDL=0 HAVE_STRDUP=1
  HAVE_LIBPTHREAD=1 STATIC_IN_RELEASE=static)
target_compile_options(quorv_qrencode PRIVATE -pthread)
