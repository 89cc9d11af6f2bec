# The ARM trees' programs, driven by this tree's end-to-end suites through qemu's user-mode
# emulation (the ARM trees build their unit suites alone, which ctest runs through the
# toolchain's emulator; a test driver built for ARM could not start an ARM program, since
# qemu-user does not follow execve into another ARM program). QUORV_ARM64_BUILD_DIR and
# QUORV_ARMHF_BUILD_DIR name those trees (the release preset's: build/arm64, build/armhf).
set(QUORV_ARM64_BUILD_DIR "" CACHE PATH "arm64 build folder whose programs the end-to-end suites drive under qemu (empty: none)")
set(QUORV_ARMHF_BUILD_DIR "" CACHE PATH "armhf build folder whose programs the end-to-end suites drive under qemu (empty: none)")

# The architectures (arm64, armhf) whose programs the suites drive, and for each of them
# QUORV_EMULATED_<arch>_DIR, a folder of this tree with one script per program (server,
# quorv-chat) that execs the program under qemu, so that the test's child process is the
# program itself (its signals, its exit status).
set(QUORV_EMULATED_ARCHITECTURES "")
set(quorv_arm_architectures arm64 armhf)
set(quorv_arm_emulators qemu-aarch64 qemu-arm)
foreach(arch qemu IN ZIP_LISTS quorv_arm_architectures quorv_arm_emulators)
  string(TOUPPER ${arch} upper)
  set(tree "${QUORV_${upper}_BUILD_DIR}")
  if(NOT tree)
    continue()
  endif()
  find_program(QUORV_${upper}_QEMU ${qemu})
  if(NOT QUORV_${upper}_QEMU)
    message(WARNING "${qemu} not found: no ${arch}.* tests (scripts/install-deps.sh installs qemu-user)")
    continue()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/emulated/${arch})
  foreach(program IN ITEMS server/server client/chat/quorv-chat)
    get_filename_component(name ${program} NAME)
    file(CONFIGURE OUTPUT ${folder}/${name}
         CONTENT "#!/bin/sh\nexec ${QUORV_${upper}_QEMU} ${tree}/${program} \"$@\"\n" @ONLY)
    file(CHMOD ${folder}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(QUORV_EMULATED_${arch}_DIR ${folder})
  list(APPEND QUORV_EMULATED_ARCHITECTURES ${arch})
endforeach()
