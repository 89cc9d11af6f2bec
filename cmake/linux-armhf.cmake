# Cross-compiles the Linux build for 32-bit ARM with hardware floating point, Debian's armhf:
# ARMv7 (Raspberry Pi OS 32-bit on a Raspberry Pi 2 or later; not a Pi 1 or Zero, which are
# ARMv6), with Debian's cross toolchain; see LinuxCross.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUORV_CROSS_TRIPLET arm-linux-gnueabihf)
set(QUORV_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
