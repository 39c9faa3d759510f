// The forms in which services and libraries write a text, for tests that
// look for a secret in what the run prints. Written out here independently
// of the code under test.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "tests/support/json_bodies.h"

namespace testing_support {

// `text` percent-escaped: ASCII letters and digits kept, and "-._~" too
// when `keepMarks`; a blank as `blank` (or escaped when `blank` is empty);
// every other byte as %XX with digits of the chosen case.
inline std::string percentEscaped(std::string_view text, bool upper = true, std::string_view blank = "+",
                                  bool keepMarks = true) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) || (keepMarks && std::string_view("-._~").find(ch) != std::string_view::npos)) {
      out += ch;
    } else if (ch == ' ' && !blank.empty()) {
      out += blank;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
  }
  return out;
}

// `text` as the content of a JSON string; with `ascii`, every character
// beyond ASCII as \u escapes.
inline std::string jsonEscaped(std::string_view text, bool ascii = false) {
  const std::string quoted = jsonStringText(text, ascii);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace testing_support
