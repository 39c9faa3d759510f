/*
 * Holds stateless text helpers for quoting, integer parsing, name comparison and durations. The
 * parser relies on the quoting, as its errors show the whole input through quoteText(). Quoting
 * escapes a byte that does not decode and goes on at the next one.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/utf8.h"

namespace platform {
namespace {

void appendHexEscape(std::string& out, char prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\%c%0*x", prefix, digits, value);
  out += buf;
}

// Characters beyond ASCII that are written as escapes: the C1 controls and a
// few invisible formatting characters.
bool isNonPrinting(char32_t cp) {
  return (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || cp == 0x2028 ||
         cp == 0x2029 || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xFFFE || cp == 0xFFFF;
}

// The letter in lower case for an ASCII capital, whatever the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Error parseError(std::string_view text, std::string_view reason) {
  return Error("parseInt64: parsing " + quoteText(text) + ": " + std::string(reason));
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Where char is signed, a byte of 0x80 or more is negative and would pass the ASCII test
    // without this cast.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (b < 0x20 || b == 0x7F) {
            appendHexEscape(out, 'x', b, 2);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (c.length == 0) {
      appendHexEscape(out, 'x', b, 2);
      ++i;
    } else if (isNonPrinting(c.codePoint)) {
      appendHexEscape(out, 'u', static_cast<unsigned>(c.codePoint), 4);
      i += c.length;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  out += '"';
  return out;
}

std::expected<std::int64_t, Error> parseInt64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::unexpected(parseError(text, "invalid syntax"));

  // Accumulate as unsigned 64-bit; the first problem from the left decides.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(parseError(text, "invalid syntax"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that value never wraps: after 1844674407370955161 a digit 5
    // still fits, while for 6 the bound is 1844674407370955160 and the text is refused.
    if (value > (kMax - d) / 10) return std::unexpected(parseError(text, "value out of range"));
    value = value * 10 + d;
  }

  // The signed limits are tested only after the last digit, so "9223372036854775808x" is invalid
  // syntax, not out of range.
  constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && value > kMaxPositive) return std::unexpected(parseError(text, "value out of range"));
  if (negative && value > kMaxPositive + 1) return std::unexpected(parseError(text, "value out of range"));
  // Negated while unsigned, because the magnitude of the minimum, 9223372036854775808, has no
  // positive signed counterpart to negate.
  if (negative) return static_cast<std::int64_t>(0 - value);
  return static_cast<std::int64_t>(value);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, as std::equal is given no end for `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string durationText(std::chrono::milliseconds duration) {
  // 2000 gives "2 s", 1500 gives "1500 ms" and zero gives "0 s".
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

}  // namespace platform
