#include "model_client/request_body.h"

#include <cctype>
#include <cstdio>

#include "platform/utf8.h"

namespace model {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string queryEscape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string pathEscape(std::string_view s) {
  static constexpr std::string_view kKept = "$&+,-./:;=@_~";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

bool appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const platform::Utf8Char c = platform::decodeUtf8(s.substr(i));
      if (c.length == 0) return false;
      out.append(s.substr(i, c.length));
      i += c.length;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", b);
          out += buf;
        } else {
          out += static_cast<char>(b);
        }
    }
    ++i;
  }
  out += '"';
  return true;
}

}  // namespace

std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName, std::string_view text) {
  std::string body;
  body.reserve(text.size() + 128);
  body += "{\"model\":";
  appendJsonString(body, fullModelName);
  body += ", \"contents\":[{\"parts\":[{\"text\":";
  if (!appendJsonString(body, text)) {
    return std::unexpected(platform::Error("the text of the part holds invalid UTF-8"));
  }
  body += "}], \"role\":\"user\"}], \"generationConfig\":{}}";
  return body;
}

std::string generateContentUrl(std::string_view endpoint, std::string_view fullModelName, std::string_view apiKey) {
  return std::string(endpoint) + pathEscape("/v1beta/" + std::string(fullModelName) + ":generateContent") +
         "?%24alt=json%3Benum-encoding%3Dint&key=" + queryEscape(apiKey);
}

platform::HeaderFields generateContentHeaders(std::string_view fullModelName) {
  return {
      {"x-goog-api-client", "gl-cpp/23 quillora/0.1.0 genai/0.1.0 gapic/0.1.0 gax/0.1.0 rest/0.1.0"},
      {"x-goog-request-params", "model=" + queryEscape(fullModelName)},
      {"Content-Type", "application/json"},
  };
}

}  // namespace model
