# Cross-compiles the Linux build for 64-bit ARM, Debian's arm64 (Raspberry Pi OS 64-bit on a
# Raspberry Pi 3, 4 or 5), with Debian's cross toolchain; see LinuxCross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORV_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORV_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
