// The PR_NUMBER parser against a plain reading of its rule, and the quoted
// value in its error text: unquoting it gives the value back.
#include <optional>

#include "platform/text.h"
#include "platform/utf8.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

struct Expected {
  std::optional<std::int64_t> value;
  std::string_view reason;  // when there is no value
};

// At most one sign, then digits only, accumulated from the left as an
// unsigned 64-bit value; the first problem decides the reason.
Expected expectedResult(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {std::nullopt, "invalid syntax"};
  unsigned __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {std::nullopt, "invalid syntax"};
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return {std::nullopt, "value out of range"};
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0);
  if (value > limit) return {std::nullopt, "value out of range"};
  const auto magnitude = static_cast<__int128>(value);
  return {static_cast<std::int64_t>(negative ? -magnitude : magnitude), {}};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<unsigned> hexNumber(std::string_view digits) {
  unsigned n = 0;
  for (char c : digits) {
    if (hexValue(c) < 0) return std::nullopt;
    n = n * 16 + static_cast<unsigned>(hexValue(c));
  }
  return n;
}

// Reverses the quoting of error texts: the text between the double quotes
// with its backslash escapes undone; nothing when it is not such a text or
// holds a raw control character or double quote.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == quoted.size()) return std::nullopt;
    static constexpr std::string_view kLetters = "abfnrtv\\\"";
    static constexpr std::string_view kBytes = "\a\b\f\n\r\t\v\\\"";
    if (const std::size_t at = kLetters.find(quoted[i]); at != std::string_view::npos) {
      out += kBytes[at];
    } else if (quoted[i] == 'x' || quoted[i] == 'u') {
      const std::size_t digits = quoted[i] == 'x' ? 2 : 4;
      const auto n = hexNumber(quoted.substr(i + 1, digits));
      if (!n || i + digits >= quoted.size()) return std::nullopt;
      if (digits == 2) {
        out += static_cast<char>(*n);
      } else {
        platform::appendUtf8(out, static_cast<char32_t>(*n));
      }
      i += digits;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_support::asText(data, size);

  const std::string quoted = platform::quoteText(text);
  check(fuzz_support::isWellFormed(quoted), "the quoted text is valid UTF-8");
  check(unquote(quoted) == std::string(text), "unquoting the quoted text gives the text back");

  const auto parsed = platform::parseInt64(text);
  const Expected expected = expectedResult(text);
  check(parsed.has_value() == expected.value.has_value(), "accepted exactly when the rule accepts");
  if (parsed) {
    check(*parsed == *expected.value, "the value is the number written");
    return 0;
  }
  const std::string& message = parsed.error().text;
  check(message.ends_with(": parsing " + quoted + ": " + std::string(expected.reason)),
        "the error names the quoted value and the first problem's reason");
  return 0;
}
