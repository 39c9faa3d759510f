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

// "/repos/OWNER/REPO" with both segments escaped, or "path segment [N] is
// empty" for the first empty one (0: the owner, 1: the repository name).
std::expected<std::string, platform::Error> repositoryPath(std::string_view owner, std::string_view repo);

// {"body":TEXT} without white space, the text as a JSON string: quote and
// backslash escaped, \b \t \n \f \r, other control characters as \u00xx,
// "<", ">", "&", U+2028 and U+2029 as \u escapes, each byte that is not
// valid UTF-8 as \ufffd, everything else as its UTF-8 bytes.
std::string encodeCommentBody(std::string_view text);

// The whole body of a 2xx reply, or the error that the reply stands for, by
// the first form that applies:
//   "body read on HTTP error %d: %v"   the body could not be read;
//   "unknown API error: %d\nRequest: '%s' with '%s' method and '%s' body"
//                                     the body is not a JSON object or null;
//   the "message" value as plain text  an object with "message";
//   "%s: %s"                          status text and body, otherwise.
// The request named is the chain's last, its path percent-decoded and
// without the query. `baseUrl` is not consulted: the path already begins
// with the base URL's own path and "/api/v1".
std::expected<std::string, platform::Error> checkReply(const platform::HttpReply& reply, std::string_view baseUrl);

}  // namespace gitea
