#include "platform_name.h"

std::string_view thisPlatformName() { return kWindowsPlatform; }
