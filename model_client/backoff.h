// Backoff: the pauses between the attempts of one model call.
//
// The first pause is drawn from a cap of 1 s. After each draw the cap is
// multiplied by 1.3 as a double and cut to whole nanoseconds, up to 10 s.
// A pause is drawn uniformly from 1 ns to the cap, both included. Each
// Backoff seeds its own engine from std::random_device, so every call of
// every run draws anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace model {

inline constexpr std::chrono::nanoseconds kFirstPauseCap{1'000'000'000};
inline constexpr std::chrono::nanoseconds kMaxPauseCap{10'000'000'000};
inline constexpr double kPauseCapMultiplier = 1.3;

// The cap that follows `cap`.
std::chrono::nanoseconds grownPauseCap(std::chrono::nanoseconds cap);

// A whole number of nanoseconds from 1 to `cap`, both included.
std::chrono::nanoseconds drawPause(std::chrono::nanoseconds cap, std::mt19937_64& engine);

class Backoff {
 public:
  Backoff();

  // The next pause's length; grows the cap.
  std::chrono::nanoseconds nextPause();

 private:
  std::chrono::nanoseconds cap_ = kFirstPauseCap;
  std::mt19937_64 engine_;
};

}  // namespace model
