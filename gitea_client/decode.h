// Decoding of 2xx Gitea reply bodies into records.
//
// The body must be one JSON value. Keys match exactly, else ignoring letter
// case; unknown keys are ignored; null leaves a field empty; the last of a
// repeated key counts; values of the wrong kind fail the decoding.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "gitea_client/records.h"
#include "platform/error.h"

namespace gitea {

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> decodeChangedFiles(std::string_view body);
std::expected<Comment, platform::Error> decodeComment(std::string_view body);
std::expected<ServerVersion, platform::Error> decodeServerVersion(std::string_view body);

}  // namespace gitea
