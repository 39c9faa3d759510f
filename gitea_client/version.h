// The server-version gate: Gitea servers older than 1.11.0 are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace gitea {

struct Version {
  std::vector<std::int64_t> segments;  // never fewer than three
  std::string preRelease;
  std::string build;
};

enum class VersionParseFailure { kBlank, kNotAVersion };

std::expected<Version, VersionParseFailure> parseVersion(std::string_view text);

// Negative, zero or positive as a is lower than, equal to or greater than b.
int compareVersions(const Version& a, const Version& b);

// The gate's refusal for the server's version text, or nothing when it
// passes. `shownBaseUrl` is the base URL as error texts show it.
std::expected<void, platform::Error> checkServerVersion(std::string_view versionText, std::string_view shownBaseUrl);

}  // namespace gitea
