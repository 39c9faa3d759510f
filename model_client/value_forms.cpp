#include "model_client/value_forms.h"

namespace model {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAsciiAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A JSON number taken apart: its significant digits are the integer digits
// followed by the fraction digits, and the decimal point stands `point`
// digits from their start.
struct DecimalNumber {
  bool negative = false;
  std::string_view integerDigits;
  std::string_view fractionDigits;
  long point = 0;

  std::size_t size() const { return integerDigits.size() + fractionDigits.size(); }
  // The k-th digit; 0 beyond the last one.
  int digit(long k) const {
    const auto n = static_cast<std::size_t>(k);
    if (n < integerDigits.size()) return integerDigits[n] - '0';
    if (n < size()) return fractionDigits[n - integerDigits.size()] - '0';
    return 0;
  }
};

// Parses the JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
std::optional<DecimalNumber> parseJsonNumber(std::string_view t) {
  // Exponents beyond this many digits leave no 32-bit whole number but 0;
  // they are clamped so that the arithmetic stays small.
  constexpr long kExponentClamp = 1'000'000;
  DecimalNumber number;
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') number.negative = true, ++i;
  const std::size_t intStart = i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i == intStart) return std::nullopt;
  number.integerDigits = t.substr(intStart, i - intStart);
  if (i < t.size() && t[i] == '.') {
    const std::size_t start = ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == start) return std::nullopt;
    number.fractionDigits = t.substr(start, i - start);
  }
  long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    const std::size_t start = i;
    for (; i < t.size() && isDigit(t[i]); ++i) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (t[i] - '0');
    }
    if (i == start) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  number.point = static_cast<long>(number.integerDigits.size()) + exponent;
  return number;
}

}  // namespace

std::optional<std::int32_t> int32FromNumberText(std::string_view text) {
  const auto number = parseJsonNumber(text);
  if (!number) return std::nullopt;
  const long size = static_cast<long>(number->size());
  long first = 0;
  while (first < size && number->digit(first) == 0) ++first;
  if (first == size) return 0;
  long last = size - 1;
  while (number->digit(last) == 0) --last;
  if (last >= number->point) return std::nullopt;  // a fraction remains
  if (number->point - first > 10) return std::nullopt;
  std::int64_t value = 0;
  for (long k = first; k < number->point; ++k) value = value * 10 + number->digit(k);
  if (number->negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool isBase64(std::string_view text) {
  const bool urlSafe = text.find_first_of("-_") != std::string_view::npos;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 0 && text.size() % 4 != 0) return false;
  const std::string_view data = text.substr(0, text.size() - padding);
  if (data.size() % 4 == 1) return false;
  for (char c : data) {
    const bool inAlphabet = isAsciiAlnum(c) || (urlSafe ? (c == '-' || c == '_') : (c == '+' || c == '/'));
    if (!inAlphabet) return false;
  }
  return true;
}

}  // namespace model
