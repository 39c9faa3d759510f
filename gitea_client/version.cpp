#include "gitea_client/version.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/utf8.h"

namespace gitea {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdentifierChar(char c) { return isDigit(c) || isLetter(c) || c == '-' || c == '~'; }

// The white space that makes a version text blank.
bool isBlankCharacter(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isBlank(std::string_view text) {
  while (!text.empty()) {
    const platform::Utf8Char c = platform::decodeUtf8(text);
    if (c.length == 0 || !isBlankCharacter(c.codePoint)) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

// Reads the grammar left to right. Its numeric segments always run as far as
// digits, or a "." followed by a digit, go on; what follows must be a
// pre-release part (an identifier that begins with a letter, "-" or "~",
// then further identifiers after single dots), a build part ("+" and dotted
// identifiers), or both, up to the end of the text.
class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  std::expected<Version, VersionParseFailure> read() {
    Version v;
    take('v');
    do {
      auto segment = readSegment();
      if (!segment) return std::unexpected(VersionParseFailure::kNotAVersion);
      v.segments.push_back(*segment);
    } while (peek() == '.' && isDigit(peek(1)) && take('.'));

    if (isLetter(peek()) || peek() == '-' || peek() == '~') {
      const std::size_t start = pos_;
      if (!readDottedIdentifiers()) return std::unexpected(VersionParseFailure::kNotAVersion);
      v.preRelease = std::string(text_.substr(start, pos_ - start));
    }
    if (take('+')) {
      const std::size_t start = pos_;
      if (!isIdentifierChar(peek()) || !readDottedIdentifiers()) {
        return std::unexpected(VersionParseFailure::kNotAVersion);
      }
      v.build = std::string(text_.substr(start, pos_ - start));
    }
    if (pos_ != text_.size()) return std::unexpected(VersionParseFailure::kNotAVersion);
    if (v.segments.size() < 3) v.segments.resize(3, 0);
    return v;
  }

 private:
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // One or more digits as a signed 64-bit value; leading zeros allowed.
  std::optional<std::int64_t> readSegment() {
    if (!isDigit(peek())) return std::nullopt;
    std::int64_t value = 0;
    while (isDigit(peek())) {
      const int digit = text_[pos_++] - '0';
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    return value;
  }

  // An identifier, then any further identifiers each after a single ".".
  bool readDottedIdentifiers() {
    while (isIdentifierChar(peek())) ++pos_;
    while (peek() == '.') {
      ++pos_;
      if (!isIdentifierChar(peek())) return false;
      while (isIdentifierChar(peek())) ++pos_;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<Version, VersionParseFailure> parseVersion(std::string_view text) {
  if (isBlank(text)) return std::unexpected(VersionParseFailure::kBlank);
  return VersionReader(text).read();
}

int compareVersions(const Version& a, const Version& b) {
  if (a.segments == b.segments) {
    if (a.preRelease.empty() == b.preRelease.empty()) return 0;
    return a.preRelease.empty() ? 1 : -1;
  }
  const std::size_t n = std::max(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < a.segments.size() ? a.segments[i] : 0;
    const std::int64_t y = i < b.segments.size() ? b.segments[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::expected<void, platform::Error> checkServerVersion(std::string_view versionText, std::string_view shownBaseUrl) {
  const auto version = parseVersion(versionText);
  if (!version) {
    const char* form = version.error() == VersionParseFailure::kBlank ? "Malformed version: " : "unknown version: ";
    return std::unexpected(platform::Error(form + std::string(versionText)));
  }
  static const Version minimum = *parseVersion(kMinimumServerVersion);
  if (compareVersions(*version, minimum) < 0) {
    return std::unexpected(platform::Error("gitea server at " + std::string(shownBaseUrl) + " is older than " +
                                           std::string(kMinimumServerVersion)));
  }
  return {};
}

}  // namespace gitea
