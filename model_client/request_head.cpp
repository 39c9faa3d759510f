#include "model_client/request_head.h"

#include <algorithm>
#include <array>
#include <utility>

namespace model {
namespace {

constexpr std::string_view kClientVersion = "0.1.0";

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void appendPercent(std::string& out, unsigned char c) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  out += '%';
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 0xF];
}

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

std::string pathEscape(std::string_view text) {
  static constexpr std::string_view kKept = "$&+,-./:;=@_~";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string queryEscape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string generateContentUrl(std::string_view endpoint, std::string_view fullModelName, std::string_view apiKey) {
  std::array<std::pair<std::string_view, std::string_view>, 2> params{{
      {"key", apiKey},
      {"$alt", "json;enum-encoding=int"},
  }};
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
