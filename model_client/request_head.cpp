/*
 * Builds the text of a generate-content request; nothing is sent from here. Both escapers pass
 * platform::percentEscape a test for the bytes that stay, and the query's set is the narrower one.
 * The URL builder escapes the path in one piece and each query name and value on its own, and the
 * header builder reuses the query escaping for the model name.
 */
#include "model_client/request_head.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/url.h"

namespace model {
namespace {

constexpr std::string_view kClientVersion = "0.1.0";

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool keptInPath(unsigned char c) {
  // "/" and ":" must stay because generateContentUrl() escapes the joined path. "?", "#" and "%"
  // are left out, so a model name "a?b" becomes "a%3Fb" and cannot open a query.
  static constexpr std::string_view kKept = "$&+,-./:;=@_~";
  return isAsciiAlnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

bool keptInQuery(unsigned char c) { return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::string runtimeToken() {
  return "gcc/" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
}

}  // namespace

std::string clientIdentification() {
  std::string id = runtimeToken();
  for (std::string_view name :
       {"quillora", "quillora-model", "quillora-generative-service", "quillora-bounded-call", "quillora-rest"}) {
    id += ' ';
    id += name;
    id += '/';
    id += kClientVersion;
  }
  return id;
}

std::string pathEscape(std::string_view text) { return platform::percentEscape(text, keptInPath); }

// Query escaping writes a blank as "+"; every other byte not kept is "%XX".
std::string queryEscape(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t blank = text.find(' ');
    // Without a further blank the count is npos and substr() takes the whole rest. A closing blank
    // leaves an empty last piece: "a " gives "a+".
    out += platform::percentEscape(text.substr(0, blank), keptInQuery);
    if (blank == std::string_view::npos) return out;
    out += '+';
    text.remove_prefix(blank + 1);
  }
}

std::string generateContentUrl(std::string_view endpoint, std::string_view fullModelName, std::string_view apiKey) {
  std::array<std::pair<std::string_view, std::string_view>, 2> params{{
      {"key", apiKey},
      {"$alt", "json;enum-encoding=int"},
  }};
  // "$" sorts before "k", so "$alt" is written first, as "%24alt".
  std::ranges::sort(params, {}, &std::pair<std::string_view, std::string_view>::first);

  std::string url(endpoint);
  url += pathEscape("/v1beta/" + std::string(fullModelName) + ":generateContent");
  char separator = '?';
  for (const auto& [name, value] : params) {
    url += separator;
    url += queryEscape(name);
    url += '=';
    url += queryEscape(value);
    separator = '&';
  }
  return url;
}

platform::HeaderFields generateContentHeaders(std::string_view identification, std::string_view fullModelName) {
  return {
      {"x-goog-api-client", std::string(identification)},
      {"x-goog-request-params", "model=" + queryEscape(fullModelName)},
      {"Content-Type", "application/json"},
  };
}

}  // namespace model
