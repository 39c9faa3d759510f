// Quoting of texts for error messages.
//
// quoteText() puts a text in double quotes, with a backslash before each
// double quote and backslash, and writes what is not printable as a backslash
// escape: \a \b \f \n \r \t \v, \xNN for other control bytes and for bytes
// that are not valid UTF-8, \uNNNN for non-printing characters beyond ASCII.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string quoteText(std::string_view text);

}  // namespace platform
