// The driver's version: one small source compiled once per driver target, each with its own
// QUORV_DRIVER_VERSION, so that the same program exists at this version and at the next.
#pragma once

#include <string_view>

std::string_view driverVersion();
