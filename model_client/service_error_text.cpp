/*
 * Words a ServiceError in two ways behind one common head. serviceErrorText() reads the details
 * afresh from the stored body, while rawServiceErrorText() prints the fields that were already
 * parsed.
 */
#include "model_client/service_error_text.h"

#include "model_client/detail_lines.h"
#include "model_client/error_details.h"
#include "platform/utf8.h"

namespace model {
namespace {

// The characters of the Unicode property White_Space.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailingSpaceLength(std::string_view text) {
  // No White_Space character takes more than three bytes in UTF-8, so longer endings need no try.
  // A decoded length equal to n means that the character reaches exactly to the end of the text.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const platform::Utf8Char c = platform::decodeUtf8(text.substr(text.size() - n));
    if (c.length == n) return isUnicodeSpace(c.codePoint) ? n : 0;
  }
  return 0;
}

std::string trimUnicodeSpace(std::string_view text) {
  for (;;) {
    const platform::Utf8Char c = platform::decodeUtf8(text);
    if (c.length == 0 || !isUnicodeSpace(c.codePoint)) break;
    text.remove_prefix(c.length);
  }
  while (const std::size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string errorHead(const ServiceError& error) {
  return std::string(kServiceErrorPrefix) + "Error " + std::to_string(error.code) + ": " + error.message;
}

}  // namespace

std::string serviceErrorText(const ServiceError& error) {
  std::string text = errorHead(error) + "\n";
  // A body without a readable record adds nothing; the trimming then removes the line end after
  // the head.
  if (const std::optional<DetailRecord> record = readErrorDetails(error.body)) text += detailLines(*record);
  return trimUnicodeSpace(text);
}

std::string rawServiceErrorText(const ServiceError& error) {
  if (error.errorItems.empty() && error.message.empty()) {
    return std::string(kServiceErrorPrefix) + "got HTTP response code " + std::to_string(error.code) +
           " with body: " + error.body;
  }
  std::string text = errorHead(error);
  if (!error.details.empty()) {
    text += "\nDetails:\n";
    // With the default handler dump() throws on invalid UTF-8; "replace" writes U+FFFD instead.
    text += error.details.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += "\n";
  }
  if (error.errorItems.empty()) return trimUnicodeSpace(text);
  // A single item that repeats the message adds only its reason: "Error 400: bad, invalid" for
  // message "bad" and reason "invalid".
  if (error.errorItems.size() == 1 && error.errorItems.front().message == error.message) {
    return text + ", " + error.errorItems.front().reason;
  }
  text += "\nMore details:\n";
  for (const ErrorItem& item : error.errorItems) {
    text += "Reason: " + item.reason + ", Message: " + item.message + "\n";
  }
  return text;
}

}  // namespace model
