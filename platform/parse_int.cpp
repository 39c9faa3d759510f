/*
 * Parses in one pass from left to right: the sign is taken off, the digits build an unsigned
 * magnitude, and the signed limits are applied only after the last digit. So
 * "9223372036854775808x" fails as invalid syntax, not as out of range.
 */
#include "platform/parse_int.h"

#include <limits>
#include <string>

#include "platform/quote.h"

namespace platform {
namespace {

Error parseError(std::string_view text, std::string_view reason) {
  return Error("parseInt64: parsing " + quoteText(text) + ": " + std::string(reason));
}

}  // namespace

std::expected<std::int64_t, Error> parseInt64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Catches empty text and a lone sign.
  if (digits.empty()) return std::unexpected(parseError(text, "invalid syntax"));

  // Accumulate as unsigned 64-bit; the first problem from the left decides.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(parseError(text, "invalid syntax"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: 1844674407370955161 may still take a 5 but
    // not a 6.
    if (value > (kMax - d) / 10) return std::unexpected(parseError(text, "value out of range"));
    value = value * 10 + d;
  }

  constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && value > kMaxPositive) return std::unexpected(parseError(text, "value out of range"));
  if (negative && value > kMaxPositive + 1) return std::unexpected(parseError(text, "value out of range"));
  // Negating while unsigned also covers the minimum, whose magnitude has no positive int64
  // counterpart.
  if (negative) return static_cast<std::int64_t>(0 - value);
  return static_cast<std::int64_t>(value);
}

}  // namespace platform
