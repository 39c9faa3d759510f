// Helpers shared by the fuzz targets: a property check that stops the fuzzer,
// and an independent reading of well-formed UTF-8 to test the code against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_support {

// Reports a broken property and aborts, which libFuzzer records as a crash
// and saves the input for.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The length of the well-formed UTF-8 sequence at the front of `s`, or 0,
// by the table of well-formed byte sequences in the Unicode standard
// (section 3.9, table 3-7).
inline std::size_t wellFormedLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u; };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b0 = at(0);
  if (b0 <= 0x7F) return 1;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  std::size_t length = 0;
  if (in(b0, 0xC2, 0xDF)) {
    length = 2;
  } else if (in(b0, 0xE0, 0xEF)) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (!in(at(1), lo, hi)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(at(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

inline bool isWellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = wellFormedLength(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// `s` with each byte that is not part of a well-formed sequence replaced by
// U+FFFD.
inline std::string withReplacements(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = wellFormedLength(s.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Walks the backslash escapes of a JSON string's text (between its quotes)
// and calls visit(letter, codePoint) for each: the letter after the
// backslash and, for a \u escape, its value. False when an escape is cut
// short, a \u escape has other than four lower-case hexadecimal digits, or
// visit() returns false.
template <typename Visit>
bool forEachEscape(std::string_view encoded, Visit visit) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\\') continue;
    if (i + 1 >= encoded.size()) return false;
    const char letter = encoded[i + 1];
    unsigned codePoint = 0;
    if (letter == 'u') {
      if (i + 6 > encoded.size()) return false;
      const std::string hex(encoded.substr(i + 2, 4));
      if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
      codePoint = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
      i += 4;
    }
    ++i;
    if (!visit(letter, codePoint)) return false;
  }
  return true;
}

// The escapes that JSON requires: a backslash before a double quote or a
// backslash; \b \t \n \f \r; \u00XX for the other control characters.
inline bool isRequiredJsonEscape(char letter, unsigned codePoint) {
  if (letter != 'u') return std::string_view("\"\\btnfr").find(letter) != std::string_view::npos;
  const unsigned cp = codePoint;
  return cp < 0x20 && cp != 0x08 && cp != 0x09 && cp != 0x0A && cp != 0x0C && cp != 0x0D;
}

}  // namespace fuzz_support
