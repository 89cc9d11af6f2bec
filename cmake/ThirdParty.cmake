# libsodium (update signatures) and libqrencode (the web gateway's QR code) as the targets
# quorv_sodium and quorv_qrencode. Natively: Debian's packages, through pkg-config.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QUORV_PC_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(QUORV_PC_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
  add_library(quorv_sodium INTERFACE)
  target_link_libraries(quorv_sodium INTERFACE PkgConfig::QUORV_PC_SODIUM)
  add_library(quorv_qrencode INTERFACE)
  target_link_libraries(quorv_qrencode INTERFACE PkgConfig::QUORV_PC_QRENCODE)
endif()
