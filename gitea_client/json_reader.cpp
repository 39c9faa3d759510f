/*
 * Runs nlohmann's SAX parser over a reply body and reports the outcome as one error text, taken
 * from the handler when it recorded a reason.
 */
#include "gitea_client/json_reader.h"

#include "platform/utf8.h"

namespace gitea {

bool JsonHandler::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
  // "[json.exception.parse_error.101] parse error at line 1, ..." loses its tag.
  std::string_view what = ex.what();
  if (what.starts_with('[')) {
    const std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return fail(std::string(what));
}

bool JsonHandler::binary(binary_t&) { return fail("binary value"); }

bool JsonHandler::fail(std::string text) {
  // The first reason is kept; a later call cannot replace it.
  if (!failure_) failure_ = platform::Error("json: " + text);
  return false;
}

std::expected<void, platform::Error> readJson(std::string_view body, JsonHandler& handler) {
  // nlohmann's lexer would silently skip this mark, so it is refused before parsing.
  if (body.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(platform::Error("json: invalid character U+FEFF (byte-order mark) before the value"));
  }
  // Declared outside the branch because body becomes a view into it, which the parser still reads
  // below.
  std::string repaired;
  if (!platform::isValidUtf8(body)) {
    repaired = platform::toValidUtf8(body);
    body = repaired;
  }
  const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &handler);
  if (ok) return {};
  return std::unexpected(handler.failure() ? *handler.failure() : platform::Error("json: invalid JSON"));
}

}  // namespace gitea
