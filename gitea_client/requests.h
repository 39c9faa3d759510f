// The pieces of Gitea requests: path segments, the comment body, and the
// reply check.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http_client.h"

namespace gitea {

// Escapes one path segment: letters, digits and "-._~$&+:=@" stay; every
// other byte becomes "%XX" in upper-case hex.
std::string escapePathSegment(std::string_view segment);

// "/repos/OWNER/REPO" with both segments escaped, or
// "path segment [N] is empty".
std::expected<std::string, platform::Error> repositoryPath(std::string_view owner, std::string_view repo);

// {"body":TEXT} with the text as a JSON string: <, >, & and U+2028/9 as
// \u escapes, control characters escaped, invalid UTF-8 bytes as \ufffd.
std::string encodeCommentBody(std::string_view text);

// The whole body of a 2xx reply, or the error that the reply stands for.
// `baseUrl` gives the path that error texts show before "/api/v1".
std::expected<std::string, platform::Error> checkReply(const platform::HttpReply& reply, std::string_view baseUrl);

}  // namespace gitea
