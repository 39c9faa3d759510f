/*
 * Computes retry pauses with two functions that keep no state themselves; Backoff holds the cap
 * and the engine between calls.
 */
#include "model_client/backoff.h"

namespace model {

std::chrono::nanoseconds grownPauseCap(std::chrono::nanoseconds cap) {
  const double grown = static_cast<double>(cap.count()) * kPauseCapMultiplier;
  // From 1 s the caps run 1.3 s, 1.69 s and so on; the ninth growth, about 10.6 s, is cut to 10 s.
  if (grown >= static_cast<double>(kMaxPauseCap.count())) return kMaxPauseCap;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(grown));
}

std::chrono::nanoseconds drawPause(std::chrono::nanoseconds cap, std::mt19937_64& engine) {
  // `cap` must be at least 1 ns, or the upper bound falls below 0.
  std::uniform_int_distribution<std::int64_t> below(0, cap.count() - 1);
  return std::chrono::nanoseconds(below(engine) + 1);
}

namespace {

std::uint64_t freshSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

Backoff::Backoff() : engine_(freshSeed()) {}

std::chrono::nanoseconds Backoff::nextPause() {
  const std::chrono::nanoseconds pause = drawPause(cap_, engine_);
  cap_ = grownPauseCap(cap_);
  return pause;
}

}  // namespace model
