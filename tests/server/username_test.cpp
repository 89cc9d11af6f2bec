#include <gtest/gtest.h>

#include <string>

#include "username.h"

namespace {

struct NameCase {
  std::string addr;
  int64_t hash;
  std::string name;
};

// Worked examples: address texts of real peers, malformed UTF-8, and negative hashes.
const NameCase kCases[] = {
    {"127.0.0.1:50000", 4880055124661985656, "🧬δ_6178"},
    {"[::1]:50000", 76170572247592162, "🛸Σ_ECE2"},
    {"10.0.0.5:6000", 2960607748303030538, "🛸λ_090A"},
    {"192.168.0.101:49152", 7729538035758376068, "🚀Ξ_A484"},
    {"", 0, "🧬Ξ_0000"},
    {"a", 97, "⚡Σ_0061"},
    {"\xCE\xBB", 955, "🧠δ_03BB"},
    {"\xFF", 65533, "👾δ_FFFD"},
    {"\xE2\x88", 2097056, "🧬Σ_FFA0"},  // cut short by the end of the text
    {"\xC0\xAF", 2097056, "🧬Σ_FFA0"},  // overlong form
    {"\xED\xA0\x80", 65533LL * 31 * 31 + 65533LL * 31 + 65533, "👾ψ_F45D"},  // surrogate
    // Negative: "%08X" prints -6500F1A9F3DAB9B; emoji and symbol come from the magnitude.
    {"10.0.0.7:54321", -454880169379605403, "🧠ψ_AB9B"},
    // Collision: hashes 65536 apart.
    {"192.168.1.10:1024", 0, "🧬Ξ_0700"},
    {"192.168.1.10:3686", 0, "🧬Ξ_0700"},
};

TEST(GenUsername, WorkedExamples) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.addr);
    if (c.hash != 0 || c.addr.empty()) {
      EXPECT_EQ(usernameHash(c.addr), c.hash);
    }
    EXPECT_EQ(genUsername(c.addr), c.name);
  }
}

TEST(GenUsername, CollidingAddressesHash65536Apart) {
  EXPECT_EQ(usernameHash("192.168.1.10:3686") - usernameHash("192.168.1.10:1024"), 65536);
}

TEST(GenUsername, NegativeHashesUseTheMagnitude) {
  EXPECT_EQ(usernameFromHash(INT64_MIN), "🧬Ξ_0000");  // magnitude 8000000000000000
  EXPECT_EQ(usernameFromHash(-1), "⚡Ξ_0001");             // "-0000001"
  EXPECT_EQ(usernameFromHash(-0x10000), "🧬Ξ_0000");
}

TEST(GenUsername, NamesAreSafeInsideLines) {
  for (const NameCase& c : kCases) {
    const std::string name = genUsername(c.addr);
    EXPECT_GE(name.size(), 10u);
    EXPECT_LE(name.size(), 12u);
    EXPECT_EQ(name.find_first_of("|- \n\r\t"), std::string::npos) << name;
  }
}

}  // namespace
