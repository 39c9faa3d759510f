// The value of a JSON number literal that denotes a whole number.
//
// "503", "503.0", "5.03e2" and "-0" are whole numbers; "1.5" and "1e-3" are
// not. The whole literal must follow the JSON number grammar, with nothing
// around it. Values beyond the range of 64 bits (signed or unsigned) count
// as out of every range and give none.
#pragma once

#include <optional>
#include <string_view>

namespace model {

using WholeNumber = __int128;

std::optional<WholeNumber> wholeNumberValue(std::string_view literal);

}  // namespace model
