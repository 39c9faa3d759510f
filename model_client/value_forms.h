// Value forms of the Protocol Buffers JSON mapping that the answer reading
// checks beyond what JSON itself says.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace model {

// The value of a JSON number text ("3", "3.0", "3e0", "-0.3e1") when it is
// a whole number within the signed 32-bit range; none otherwise, and none
// for text that is not exactly one JSON number.
std::optional<std::int32_t> int32FromNumberText(std::string_view text);

// Base64 in the URL-safe alphabet when the text holds "-" or "_", else in
// the standard one; the closing "=" signs may be left off.
bool isBase64(std::string_view text);

}  // namespace model
