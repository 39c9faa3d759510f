// The pause rule between attempts: the caps and the draw.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "model_client/backoff.h"

namespace {

using std::chrono::nanoseconds;

TEST(Backoff, CapsFollowTheTable) {
  // Each cap is 1.3 times the one before, exact to the nanosecond, up to ten seconds: 8.15730721 s
  // would grow to about 10.6 s and is held at 10 s.
  const std::int64_t table[] = {1'000'000'000, 1'300'000'000, 1'690'000'000, 2'197'000'000, 2'856'100'000,
                                3'712'930'000, 4'826'809'000, 6'274'851'700, 8'157'307'210, 10'000'000'000,
                                10'000'000'000, 10'000'000'000};
  nanoseconds cap = model::kFirstPauseCap;
  for (std::size_t pause = 0; pause < std::size(table); ++pause) {
    EXPECT_EQ(cap.count(), table[pause]) << "pause " << pause + 1;
    cap = model::grownPauseCap(cap);
  }
}

TEST(Backoff, DrawsFromOneNanosecondToTheCapBothIncluded) {
  // The fixed seed gives the same draws on every run, so this test cannot fail by chance.
  std::mt19937_64 engine(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(model::drawPause(nanoseconds(1), engine), nanoseconds(1));
  std::set<std::int64_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(model::drawPause(nanoseconds(3), engine).count());
  // Equality of the sets shows both that each value occurs and that 0 and 4 never do.
  EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3}));
}

// Each pause of a call lies within its cap; over many calls the draws reach
// close to each cap.
TEST(Backoff, PausesOfACallStayWithinTheirCaps) {
  constexpr int kPauses = 12;
  std::vector<nanoseconds> caps{model::kFirstPauseCap};
  while (caps.size() < kPauses) caps.push_back(model::grownPauseCap(caps.back()));
  std::vector<nanoseconds> longest(kPauses, nanoseconds::zero());
  for (int call = 0; call < 300; ++call) {
    // A new object for each call starts again at the first cap, so draw i always belongs to
    // caps[i].
    model::Backoff backoff;
    for (int i = 0; i < kPauses; ++i) {
      const nanoseconds pause = backoff.nextPause();
      ASSERT_GE(pause, nanoseconds(1));
      ASSERT_LE(pause, caps[static_cast<std::size_t>(i)]) << "pause " << i + 1;
      longest[static_cast<std::size_t>(i)] = std::max(longest[static_cast<std::size_t>(i)], pause);
    }
  }
  for (int i = 0; i < kPauses; ++i) {
    // With evenly spread draws, 300 calls all staying below nine tenths has a chance of 0.9^300,
    // about 2 in 10^14.
    EXPECT_GT(longest[static_cast<std::size_t>(i)], caps[static_cast<std::size_t>(i)] * 9 / 10) << "pause " << i + 1;
  }
}

TEST(Backoff, EachBackoffIsSeededAnew) {
  model::Backoff a;
  model::Backoff b;
  // Three pauses are compared, since a single pair could more easily coincide.
  EXPECT_NE(std::vector({a.nextPause(), a.nextPause(), a.nextPause()}),
            std::vector({b.nextPause(), b.nextPause(), b.nextPause()}));
}

}  // namespace
