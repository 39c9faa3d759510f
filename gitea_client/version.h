// The server-version gate: Gitea servers older than 1.11.0 are refused.
//
// A version text is an optional "v", one or more dot-separated decimal
// segments (each within 64 bits), an optional pre-release part and an
// optional "+" build part, matched against the whole text:
//   ^v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|
//    (-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?
//    (\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??$
// Versions with fewer than three segments get zeros up to three. They
// compare segment by segment; a pre-release sorts below the same release only
// when both have the same count of segments; the build part is ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace gitea {

inline constexpr std::string_view kMinimumServerVersion = "1.11.0";

struct Version {
  std::vector<std::int64_t> segments;  // never fewer than three
  std::string preRelease;              // empty when there is none
  std::string build;
};

// kBlank: empty or only white space; kNotAVersion: any other text that does
// not fit the grammar, or a segment beyond 2^63 - 1.
enum class VersionParseFailure { kBlank, kNotAVersion };

std::expected<Version, VersionParseFailure> parseVersion(std::string_view text);

// Negative, zero or positive as a is lower than, equal to or greater than b.
int compareVersions(const Version& a, const Version& b);

// The gate's refusal for the server's version text, or nothing when it
// passes: "Malformed version: %s", "unknown version: %s" or "gitea server at
// %s is older than 1.11.0". `shownBaseUrl` is the base URL as error texts
// show it.
std::expected<void, platform::Error> checkServerVersion(std::string_view versionText, std::string_view shownBaseUrl);

}  // namespace gitea
