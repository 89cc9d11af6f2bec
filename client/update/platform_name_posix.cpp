#include "platform_name.h"

// Updates exist for x86-64 only; any other Linux build names itself and is offered nothing.
std::string_view thisPlatformName() {
#if defined(__x86_64__)
  return kLinuxPlatform;
#else
  return "linux-other";
#endif
}
