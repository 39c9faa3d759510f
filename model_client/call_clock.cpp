/*
 * Backs the clock interface with the standard steady clock and a sleep that blocks the calling
 * thread.
 */
#include "model_client/call_clock.h"

#include <thread>

namespace model {

std::chrono::steady_clock::time_point SteadyCallClock::now() { return std::chrono::steady_clock::now(); }

void SteadyCallClock::sleepFor(std::chrono::nanoseconds length) { std::this_thread::sleep_for(length); }

}  // namespace model
