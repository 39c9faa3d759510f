// UTF-8 decoding by RFC 3629.
//
// decodeUtf8() reads one character at the front of `bytes`. A lone
// continuation byte, a truncated sequence, an overlong form, an encoded
// surrogate and a code point above U+10FFFF are invalid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct Utf8Char {
  char32_t codePoint;  // meaningful only when length > 0
  std::size_t length;  // bytes taken; 0 when the front is not valid UTF-8
};

Utf8Char decodeUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of `cp` to `out`.
void appendUtf8(std::string& out, char32_t cp);

// Every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace platform
