/*
 * Turns caller text into request pieces, and a finished reply into its body or a single error. The
 * functions keep no state between calls. Path segments and the comment body are escaped by
 * separate rules, and a failed reply's body is classified by readErrorBody before its error text
 * is chosen.
 */
#include "gitea_client/requests.h"

#include <cstdio>

#include "gitea_client/decode.h"
#include "platform/url.h"
#include "platform/utf8.h"

namespace gitea {
namespace {

// The bytes percentEscape leaves alone. "/" and "%" are not among them, so an owner "a/b" stays
// one segment, "a%2Fb".
bool keptInSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  // A backslash, "u", four digits and the terminating zero take 7 bytes; no value passed here
  // exceeds 0x2029, so four digits are enough.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", value);
  out += buf;
}

}  // namespace

std::string escapePathSegment(std::string_view segment) { return platform::percentEscape(segment, keptInSegment); }

std::expected<std::string, platform::Error> repositoryPath(std::string_view owner, std::string_view repo) {
  if (owner.empty()) return std::unexpected(platform::Error("path segment [0] is empty"));
  if (repo.empty()) return std::unexpected(platform::Error("path segment [1] is empty"));
  return "/repos/" + escapePathSegment(owner) + "/" + escapePathSegment(repo);
}

std::string encodeCommentBody(std::string_view text) {
  std::string out = "{\"body\":\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '<': case '>': case '&': appendUnicodeEscape(out, b); break;
        default:
          if (b < 0x20) {
            appendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // Bytes below 0x80 are whole characters and were handled above; from here a character may span
    // several bytes, so the decoder gets the entire rest.
    const platform::Utf8Char c = platform::decodeUtf8(text.substr(i));
    if (c.length == 0) {
      out += "\\ufffd";
      ++i;
    } else if (c.codePoint == 0x2028 || c.codePoint == 0x2029) {
      appendUnicodeEscape(out, static_cast<unsigned>(c.codePoint));
      i += c.length;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  out += "\"}";
  return out;
}

std::expected<std::string, platform::Error> checkReply(const platform::HttpReply& reply, std::string_view) {
  // Integer division maps 200 to 299 onto 2; a 304 gives 3 and is treated as an error.
  if (reply.status / 100 == 2) {
    if (reply.bodyError) return std::unexpected(*reply.bodyError);
    return reply.body;
  }
  const std::string code = std::to_string(reply.status);
  if (reply.bodyError) {
    return std::unexpected(platform::Error("body read on HTTP error " + code + ": " + reply.bodyError->text));
  }
  const ErrorBody body = readErrorBody(reply.body);
  if (body.kind == ErrorBody::kOther) {
    std::string path;
    // If the URL cannot be parsed, `path` stays empty and the text shows ''.
    if (auto url = platform::parseUrl(reply.url)) path = url->decodedPath();
    return std::unexpected(platform::Error("unknown API error: " + code + "\nRequest: '" + path + "' with '" +
                                           reply.method + "' method and '" + reply.body + "' body"));
  }
  if (body.message) return std::unexpected(platform::Error(*body.message));
  return std::unexpected(platform::Error(reply.statusText + ": " + reply.body));
}

}  // namespace gitea
