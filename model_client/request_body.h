// The JSON body of one generate-content request.
//
// The body is one line: {"model":NAME, "contents":[{"parts":[{"text":TEXT}],
// "role":"user"}], "generationConfig":{}} with a colon and no blank after
// each key and ", " between members. Strings escape the double quote, the
// backslash and the characters below U+0020 (\b \t \n \f \r, else \u00xx in
// lower-case hex); everything else, "<", ">", "&", U+007F, U+2028 and U+2029
// included, goes out as its UTF-8 bytes. A string that is not valid UTF-8
// refuses the body.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace model {

// The body for one user turn of one text part.
std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName, std::string_view text);

// The same, with the part's text given as pieces that follow one another
// (a prompt head, a file's content, a tail). Each piece is escaped straight
// into the body in one pass, so the joined text never exists on its own;
// UTF-8 is checked across the joins.
std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName,
                                                              std::span<const std::string_view> textPieces);

}  // namespace model
