// Texts in messages, and texts from outside read strictly.
//
// quoteText() puts a text in double quotes, with a backslash before each
// double quote and backslash, and writes what is not printable as a backslash
// escape: \a \b \f \n \r \t \v, \xNN for other control bytes and for bytes
// that are not valid UTF-8, \uNNNN for non-printing characters beyond ASCII.
//
// parseInt64() reads a signed 64-bit integer: the whole text must be an
// optional "+" or "-" followed by one or more ASCII digits. A failure reads
// `parseInt64: parsing "TEXT": REASON`, the text quoted by quoteText(), the
// reason "invalid syntax" or "value out of range".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

std::string quoteText(std::string_view text);

std::expected<std::int64_t, Error> parseInt64(std::string_view text);

// Equal but for the letter case of ASCII letters; other bytes compare as
// they are.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// "120 s" for whole seconds, else "1500 ms".
std::string durationText(std::chrono::milliseconds duration);

}  // namespace platform
