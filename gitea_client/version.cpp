#include "gitea_client/version.h"

#include <algorithm>
#include <regex>

#include "platform/parse_int.h"

namespace gitea {
namespace {

constexpr std::string_view kMinimumVersion = "1.11.0";

const std::regex& versionGrammar() {
  static const std::regex grammar(
      R"(^v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|(-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?(\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??$)");
  return grammar;
}

}  // namespace

std::expected<Version, VersionParseFailure> parseVersion(std::string_view text) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, versionGrammar())) {
    return std::unexpected(VersionParseFailure::kNotAVersion);
  }
  Version v;
  const std::string numbers = m[1].str();
  std::size_t start = 0;
  while (start <= numbers.size()) {
    std::size_t dot = numbers.find('.', start);
    if (dot == std::string::npos) dot = numbers.size();
    auto seg = platform::parseInt64(std::string_view(numbers).substr(start, dot - start));
    if (!seg) return std::unexpected(VersionParseFailure::kNotAVersion);
    v.segments.push_back(*seg);
    start = dot + 1;
  }
  while (v.segments.size() < 3) v.segments.push_back(0);
  v.preRelease = m[4].matched ? m[4].str() : m[7].str();
  v.build = m[11].str();
  return v;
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
  auto version = parseVersion(versionText);
  if (!version) {
    return std::unexpected(platform::Error("unknown version: " + std::string(versionText)));
  }
  static const Version minimum = *parseVersion(kMinimumVersion);
  if (compareVersions(*version, minimum) < 0) {
    return std::unexpected(platform::Error("gitea server at " + std::string(shownBaseUrl) + " is older than " +
                                           std::string(kMinimumVersion)));
  }
  return {};
}

}  // namespace gitea
