// Duration texts of retry delays.
#include <gtest/gtest.h>

#include <limits>

#include "model_client/duration_text.h"

namespace {

using std::chrono::nanoseconds;

struct DurationCase {
  std::int64_t ns;
  const char* text;
};

// Below one second a single unit carries the whole value, with decimals as needed. From one second
// on, hours and minutes join in, and the lower units stay even at zero, so 3'600'000'000'000 gives
// 1h0m0s. The lowest 64-bit value has a magnitude one above the highest, so plain negation in 64
// bits would overflow.
TEST(DurationText, WritesEachUnitRange) {
  const DurationCase cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1\u00B5s"},
      {1'500, "1.5\u00B5s"},
      {999'999, "999.999\u00B5s"},
      {1'000'000, "1ms"},
      {250'000'000, "250ms"},
      {100'000'001, "100.000001ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {1'000'000'001, "1.000000001s"},
      {53'000'000'000, "53s"},
      {60'000'000'000, "1m0s"},
      {61'500'000'000, "1m1.5s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'661'000'000'000, "1h1m1s"},
      {-250'000'000, "-250ms"},
      {-53'000'000'000, "-53s"},
      {-1, "-1ns"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(model::durationText(nanoseconds(c.ns)), c.text) << c.ns;
  }
}

}  // namespace
