// Decoding of 2xx Gitea reply bodies into records.
//
// The body must be one JSON value (see json_reader.h). Keys are matched to a
// record's keys exactly, else ignoring letter case; unknown keys are
// ignored; a missing key or null leaves a field empty; of a repeated key the
// last value counts. A value of the wrong kind fails the decoding: strings
// need a JSON string, integers a number without fraction or exponent within
// 64 bits, booleans true or false, date-times a string in RFC 3339 form, the
// nested user an object or null. The file list is an array or null whose
// elements are objects or null; the comment and the version reply are
// objects or null.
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

// True when `text` is an RFC 3339 date and time, such as
// "2024-02-29T12:30:00.5+01:00" or "2024-02-29T11:30:00Z".
bool isRfc3339DateTime(std::string_view text);

}  // namespace gitea
