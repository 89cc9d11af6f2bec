// The time stamp at the head of each log line: UTC, to the second, e.g.
// "2026-12-15T16:40:01Z", so lines from before and after a change of the clock's time zone
// still sort.
#pragma once

#include <chrono>
#include <string>

std::string utcStamp(std::chrono::system_clock::time_point when);
