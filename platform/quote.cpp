/*
 * Builds the quoted text in one pass, byte by byte for ASCII and one decoded character at a time
 * beyond it. Each step either copies its input or writes an escape, then advances past exactly
 * what it consumed.
 */
#include "platform/quote.h"

#include <cstdio>

#include "platform/utf8.h"

namespace platform {
namespace {

void appendHexEscape(std::string& out, char prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\%c%0*x", prefix, digits, value);
  out += buf;
}

// Characters beyond ASCII that are written as escapes: the C1 controls and a
// few invisible formatting characters.
bool isNonPrinting(char32_t cp) {
  // Every value listed fits in four hex digits, the width quoteText() asks for; a larger one would
  // print more.
  return (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || cp == 0x2028 ||
         cp == 0x2029 || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test without
    // this cast.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (b < 0x20 || b == 0x7F) {
            appendHexEscape(out, 'x', b, 2);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    // Length 0 marks bytes that don't decode. Only one is escaped before decoding resumes at the
    // next, so the loop advances and valid text after it is kept.
    if (c.length == 0) {
      appendHexEscape(out, 'x', b, 2);
      ++i;
    } else if (isNonPrinting(c.codePoint)) {
      appendHexEscape(out, 'u', static_cast<unsigned>(c.codePoint), 4);
      i += c.length;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform
