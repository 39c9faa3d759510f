// Decoding of Gitea reply bodies: 2xx bodies into records, and what the
// body of a reply with an error status says.
//
// The body must be one JSON value (see platform/json.h); bytes that are not
// valid UTF-8 are read as U+FFFD, one for each such byte, since servers may
// send them inside strings. Syntax errors quote the body. Keys are matched to a
// record's keys exactly, else ignoring letter case; unknown keys are
// ignored; a missing key or null leaves a field empty; of a repeated key the
// last value counts. A value of the wrong kind fails the decoding: strings
// need a JSON string, integers a number without fraction or exponent within
// 64 bits, booleans true or false, date-times a string in RFC 3339 form, the
// nested user an object or null. The file list is an array or null whose
// elements are objects or null; the comment and the version reply are
// objects or null.
//
// readErrorBody(): the reply check needs to know whether the body is a JSON
// object, JSON null or anything else (empty, not JSON, text after the value,
// another kind of JSON), and the value of the object's "message" key (in
// exactly this case; the last one when it repeats) in its plain text form: a
// string's text, "<nil>" for null, true or false, a number as written, and
// an array or object as compact JSON.
#pragma once

#include <expected>
#include <optional>
#include <string>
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

struct ErrorBody {
  enum Kind { kObject, kNull, kOther } kind = kOther;
  std::optional<std::string> message;  // kObject only
};

ErrorBody readErrorBody(std::string_view body);

}  // namespace gitea
