// A look at the keys of a JSON text through nlohmann/json's SAX parser, for
// the fuzz targets of the error-reply readings: whether any object repeats
// a key (exactly, or once ASCII letter case is folded), whether a key holds
// a character beyond ASCII that folds to an ASCII letter, and how deep the
// containers nest.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz_support {

struct KeyAudit {
  bool wellFormed = false;
  bool repeatedKey = false;        // the same key twice in one object
  bool repeatedFoldedKey = false;  // the same key twice once ASCII case is folded
  bool foldingBeyondAscii = false; // U+017F or U+212A in a key
  std::size_t depth = 0;           // deepest nesting of containers
};

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

KeyAudit auditKeys(std::string_view text);

}  // namespace fuzz_support
