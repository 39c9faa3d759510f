// The two texts of a service error.
//
// serviceErrorText(): the prefix, "Error %d: %s" with the code and the
// message, a line end and the detail lines of the strict detail reading of
// the body, with Unicode white space trimmed at both ends. It is what the
// caller gets.
//
// rawServiceErrorText(): the prefix and "got HTTP response code %d with
// body: %v" when the error has neither message nor error items; else the
// prefix, "Error %d: " and the message, the details as JSON (indented by two
// blanks, keys in order) and the error items. The certificate test reads it.
#pragma once

#include <string>
#include <string_view>

#include "model_client/service_error.h"

namespace model {

// Names the kind of error: an error reply of the service's API.
inline constexpr std::string_view kServiceErrorPrefix = "generative language API error: ";

std::string serviceErrorText(const ServiceError& error);

std::string rawServiceErrorText(const ServiceError& error);

}  // namespace model
