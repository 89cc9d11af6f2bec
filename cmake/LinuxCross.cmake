# What the two ARM toolchain files share (linux-aarch64.cmake, linux-armhf.cmake): Debian's cross
# compiler for QUORV_CROSS_TRIPLET, the target's libraries from Debian's multiarch packages
# (`dpkg --add-architecture`; scripts/install-deps.sh), the host's Boost headers, which hold
# no compiled code, and qemu for the tests.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUORV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORV_CROSS_TRIPLET}-g++)
# The packages' programs are stripped with the target's strip (cmake/Install.cmake, CPack,
# scripts/package.sh).
set(CMAKE_STRIP /usr/bin/${QUORV_CROSS_TRIPLET}-strip CACHE FILEPATH "The target's strip")

# pkg-config reads the target's .pc files alone, so that libsodium and libqrencode are the
# target's (their libdir names the multiarch folder of the target).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORV_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs built here run under qemu's user-mode emulation. Plain qemu, with the target's
# C and C++ libraries from the multiarch packages (libc6:<arch>, libstdc++6:<arch>) where its
# dynamic loader finds them: pointing qemu at the cross toolchain's own copy
# (-L /usr/<triplet>) mixes two C libraries in one process, and a new thread then spins for
# ever.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORV_QEMU})
