// CallClock: the time source and the sleep of a model call.
//
// The bounded call reads the time and waits between attempts only through
// this interface, so that tests can let time pass without waiting for it.
// SteadyCallClock is the steady clock and a real sleep.
#pragma once

#include <chrono>

namespace model {

class CallClock {
 public:
  virtual ~CallClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepFor(std::chrono::nanoseconds length) = 0;
};

class SteadyCallClock final : public CallClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleepFor(std::chrono::nanoseconds length) override;
};

}  // namespace model
