// Header fields of HTTP requests and replies, kept in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderFields = std::vector<HeaderField>;

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The first value of the field `name` (letter case ignored), if any.
std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name);

// The name of the first field whose value holds a control character (a byte
// below 0x20 other than the tab, or 0x7F), if any.
std::optional<std::string_view> fieldWithControlCharacter(const HeaderFields& fields);

}  // namespace platform
