#include "driver_version.h"

std::string_view driverVersion() { return QUORV_DRIVER_VERSION; }
