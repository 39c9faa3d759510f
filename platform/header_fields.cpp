/*
 * Linear scans over a field list; the views they return point into that list and last only while
 * it is unchanged.
 */
#include "platform/header_fields.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower() is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name) {
  for (const HeaderField& f : fields) {
    if (equalsIgnoringCase(f.name, name)) return f.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> fieldWithControlCharacter(const HeaderFields& fields) {
  for (const HeaderField& f : fields) {
    const bool bad = std::any_of(f.value.begin(), f.value.end(), [](char c) {
      // Where char is signed, a UTF-8 byte such as 0xC3 would otherwise count as below 0x20.
      const auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && b != '\t') || b == 0x7F;
    });
    if (bad) return f.name;
  }
  return std::nullopt;
}

}  // namespace platform
