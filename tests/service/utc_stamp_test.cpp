#include "utc_stamp.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcStamp, CivilDateAndTimeOfKnownInstants) {
  using namespace std::chrono;
  struct Case {
    long long unixSeconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // a leap day of a century divisible by 400
      {1797352801, "2026-12-15T16:40:01Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utcStamp(system_clock::time_point(seconds(c.unixSeconds)) + milliseconds(999)),
              c.text);
  }
}

}  // namespace
