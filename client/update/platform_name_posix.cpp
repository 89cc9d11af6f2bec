#include "platform_name.h"

// Updates exist for the architectures that packages are made for; any other Linux build names
// itself and is offered nothing. A 32-bit ARM build below ARMv7 (a Raspberry Pi 1 or Zero)
// or without hardware floating point is such another: the armhf client is ARMv7 code and would
// die there at its first instruction of that kind.
std::string_view thisPlatformName() {
#if defined(__x86_64__)
  return kLinuxPlatform;
#elif defined(__aarch64__)
  return kLinuxArm64Platform;
#elif defined(__arm__) && defined(__ARM_PCS_VFP) && __ARM_ARCH >= 7
  return kLinuxArmhfPlatform;
#else
  return "linux-other";
#endif
}
