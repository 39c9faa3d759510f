#include "model_client/duration_text.h"

#include <cstdint>

namespace model {
namespace {

constexpr std::uint64_t kMicrosecond = 1'000;
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

// `fraction` as the digits after a decimal point, `width` digits wide,
// without trailing zeros; empty for zero.
std::string fractionDigits(std::uint64_t fraction, int width) {
  if (fraction == 0) return {};
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

// `value` / `unit` with its fraction, followed by `suffix`.
std::string inUnit(std::uint64_t value, std::uint64_t unit, int fractionWidth, const char* suffix) {
  return std::to_string(value / unit) + fractionDigits(value % unit, fractionWidth) + suffix;
}

std::string magnitudeText(std::uint64_t ns) {
  if (ns < kMicrosecond) return std::to_string(ns) + "ns";
  if (ns < kMillisecond) return inUnit(ns, kMicrosecond, 3, "\u00B5s");
  if (ns < kSecond) return inUnit(ns, kMillisecond, 6, "ms");
  const std::uint64_t totalSeconds = ns / kSecond;
  const std::string seconds = std::to_string(totalSeconds % 60) + fractionDigits(ns % kSecond, 9) + "s";
  if (totalSeconds < 60) return seconds;
  const std::string minutes = std::to_string(totalSeconds / 60 % 60) + "m";
  if (totalSeconds < 3600) return minutes + seconds;
  return std::to_string(totalSeconds / 3600) + "h" + minutes + seconds;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count();
  if (ns == 0) return "0s";
  if (ns > 0) return magnitudeText(static_cast<std::uint64_t>(ns));
  // The magnitude of the most negative count does not fit a signed count.
  return "-" + magnitudeText(std::uint64_t{0} - static_cast<std::uint64_t>(ns));
}

}  // namespace model
