/*
 * Decides whether a JSON number literal is a whole number using its decimal digits alone, so
 * nothing is rounded through floating point. One scan from left to right checks the grammar and
 * gathers the integer and fraction digits into one string, while a separate count says where the
 * decimal point falls. The exponent only moves that count. Zeros are then trimmed at both ends,
 * and the value is whole when the point lies at or behind the last digit left.
 */
#include "model_client/json_number.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace model {
namespace {

constexpr long kExponentLimit = 100'000;  // far beyond any 64-bit value
constexpr long kMaxDigits = 20;           // digits of the largest 64-bit value

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `pos` past a run of digits; false when there is none.
bool skipDigits(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && isDigit(s[pos])) ++pos;
  return pos > start;
}

}  // namespace

std::optional<WholeNumber> wholeNumberValue(std::string_view literal) {
  std::size_t pos = 0;
  const bool negative = pos < literal.size() && literal[pos] == '-';
  if (negative) ++pos;

  const std::size_t intStart = pos;
  if (!skipDigits(literal, pos)) return std::nullopt;
  // "0" and "0.5" pass this test, "007" does not.
  if (literal[intStart] == '0' && pos - intStart > 1) return std::nullopt;
  std::string digits(literal.substr(intStart, pos - intStart));
  long point = static_cast<long>(digits.size());

  if (pos < literal.size() && literal[pos] == '.') {
    const std::size_t fracStart = ++pos;
    if (!skipDigits(literal, pos)) return std::nullopt;
    digits += literal.substr(fracStart, pos - fracStart);
  }
  if (pos < literal.size() && (literal[pos] == 'e' || literal[pos] == 'E')) {
    ++pos;
    const bool negativeExponent = pos < literal.size() && literal[pos] == '-';
    if (pos < literal.size() && (literal[pos] == '-' || literal[pos] == '+')) ++pos;
    long exponent = 0;
    const std::size_t expStart = pos;
    for (; pos < literal.size() && isDigit(literal[pos]); ++pos) {
      // Clamping at each step keeps the sum from overflowing however many digits follow:
      // "1e999999" ends with 100000 and is refused by the kMaxDigits test.
      exponent = std::min(kExponentLimit, exponent * 10 + (literal[pos] - '0'));
    }
    if (pos == expStart) return std::nullopt;
    point += negativeExponent ? -exponent : exponent;
  }
  if (pos != literal.size()) return std::nullopt;

  // The value is `digits` with the decimal point after `point` of them.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return WholeNumber{0};
  digits.erase(0, first);
  // Leading zeros stood before the point's count, so it shrinks with them. "0.05e2" gives digits
  // "005" and point 1 + 2 = 3, then "5" and 1, hence 5.
  point -= static_cast<long>(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  if (point < static_cast<long>(digits.size())) return std::nullopt;  // a fraction remains
  // Bounds the loop below and keeps `magnitude` under 10^20, well inside 128 bits.
  if (point > kMaxDigits) return std::nullopt;

  unsigned __int128 magnitude = 0;
  for (long i = 0; i < point; ++i) {
    const int digit = i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + static_cast<unsigned>(digit);
  }
  // Twenty digits can still pass 2^64 - 1, as 99999999999999999999 does.
  if (magnitude > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  const auto value = static_cast<WholeNumber>(magnitude);
  return negative ? -value : value;
}

}  // namespace model
