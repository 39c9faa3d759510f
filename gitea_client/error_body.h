// What the body of a Gitea reply with an error status says.
//
// The reply check needs to know whether the body is a JSON object, JSON
// null or anything else (empty, not JSON, text after the value, another kind
// of JSON), and the value of the object's "message" key (in exactly this
// case; the last one when it repeats) in its plain text form: a string's
// text, "<nil>" for null, true or false, a number as written, and an array
// or object as compact JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gitea {

struct ErrorBody {
  enum Kind { kObject, kNull, kOther } kind = kOther;
  std::optional<std::string> message;  // kObject only
};

ErrorBody readErrorBody(std::string_view body);

}  // namespace gitea
