// The text of a duration, as detail lines show a retry delay.
//
// Zero is "0s". From one second on: seconds with up to nine fraction digits
// (no trailing zeros, no point for a whole number) and "s", with whole
// minutes ("m") in front from one minute on and whole hours ("h") in front
// of those from one hour on: 53s, 1m1.5s, 1h0m0s. Below one second: the
// largest of "ms", "µs" and "ns" in which the value is at least 1, with such
// a fraction: 250ms, 1.5µs. A negative duration begins with "-".
#pragma once

#include <chrono>
#include <string>

namespace model {

std::string durationText(std::chrono::nanoseconds duration);

}  // namespace model
