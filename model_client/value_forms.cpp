/*
 * Two independent checks on text taken from JSON; neither keeps state.
 */
#include "model_client/value_forms.h"

#include "model_client/json_number.h"

namespace model {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::int32_t> int32FromNumberText(std::string_view text) {
  const std::optional<WholeNumber> value = wholeNumberValue(text);
  // The range test must come before the cast: 2147483647 passes, 2147483648 gives none.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool isBase64(std::string_view text) {
  const bool urlSafe = text.find_first_of("-_") != std::string_view::npos;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Padded text must fill its groups of four: "QQ==" passes, "QQ=" does not.
  if (padding > 0 && text.size() % 4 != 0) return false;
  const std::string_view data = text.substr(0, text.size() - padding);
  // One character left over holds six bits, too few for a byte.
  if (data.size() % 4 == 1) return false;
  for (char c : data) {
    const bool inAlphabet = isAsciiAlnum(c) || (urlSafe ? (c == '-' || c == '_') : (c == '+' || c == '/'));
    if (!inAlphabet) return false;
  }
  return true;
}

}  // namespace model
