// Strict decimal parsing of signed 64-bit integers.
//
// The whole text must be an optional "+" or "-" followed by one or more ASCII
// digits. A failure reads `parseInt64: parsing "TEXT": REASON`, the text
// quoted with backslash escapes, the reason "invalid syntax" or
// "value out of range".
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/error.h"

namespace platform {

std::expected<std::int64_t, Error> parseInt64(std::string_view text);

}  // namespace platform
