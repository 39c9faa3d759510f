// The comment body's JSON string: decoding what encodeCommentBody() writes
// gives the text back, each byte that was not valid UTF-8 as U+FFFD, and the
// only escapes in it are those that the comment body calls for.
#include <nlohmann/json.hpp>

#include "gitea_client/requests.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr std::string_view kHead = "{\"body\":\"";
constexpr std::string_view kTail = "\"}";

// Beyond what JSON requires, the comment body escapes "<", ">", "&", U+2028
// and U+2029, and writes \ufffd for each byte that is not valid UTF-8.
bool isCommentEscape(char letter, unsigned cp) {
  return fuzz_support::isRequiredJsonEscape(letter, cp) ||
         (letter == 'u' && (cp == 0x3C || cp == 0x3E || cp == 0x26 || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFD));
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_support::asText(data, size);
  const std::string body = gitea::encodeCommentBody(text);

  check(body.starts_with(kHead) && body.ends_with(kTail), "the body is {\"body\":\"...\"}");
  const std::string_view encoded = std::string_view(body).substr(kHead.size(), body.size() - kHead.size() - kTail.size());
  for (char c : encoded) {
    check(static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '&',
          "no control character, \"<\", \">\" or \"&\" stands unescaped");
  }
  check(encoded.find("\xE2\x80\xA8") == std::string_view::npos && encoded.find("\xE2\x80\xA9") == std::string_view::npos,
        "U+2028 and U+2029 are escaped");
  std::size_t replacements = 0;
  const bool escapesFit = fuzz_support::forEachEscape(encoded, [&](char letter, unsigned cp) {
    if (letter == 'u' && cp == 0xFFFD) ++replacements;
    return isCommentEscape(letter, cp);
  });
  check(escapesFit, "only the comment body's escapes are used");

  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  check(!value.is_discarded(), "the body is JSON and valid UTF-8");
  check(value.is_object() && value.size() == 1 && value.contains("body") && value["body"].is_string(),
        "the body holds the one key \"body\"");
  const std::string expected = fuzz_support::withReplacements(text);
  check(value["body"].get<std::string>() == expected, "decoding gives the text back");
  check(replacements == count(expected, "\xEF\xBF\xBD") - count(text, "\xEF\xBF\xBD"),
        "one \\ufffd for each byte that was not valid UTF-8, and no other");
  return 0;
}
