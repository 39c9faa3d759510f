#include "model_client/request_body.h"

namespace model {
namespace {

constexpr std::string_view kBodyHead = "{\"model\":";
constexpr std::string_view kBeforeText = ", \"contents\":[{\"parts\":[{\"text\":";
constexpr std::string_view kBodyTail = "}], \"role\":\"user\"}], \"generationConfig\":{}}";

// Checks UTF-8 (RFC 3629) one byte at a time, so that a character may run
// across the end of one piece into the next.
class Utf8Checker {
 public:
  // False when `b` cannot stand where it stands.
  bool take(unsigned char b) {
    if (pending_ > 0) {
      if (b < low_ || b > high_) return false;
      --pending_;
      low_ = 0x80;
      high_ = 0xBF;
      return true;
    }
    if (b < 0x80) return true;
    return startSequence(b);
  }

  // False when the text ended inside a character.
  bool complete() const { return pending_ == 0; }

 private:
  // The lead byte fixes how many continuation bytes follow and, for the
  // first of them, the range that rules out overlong forms, surrogates and
  // code points above U+10FFFF.
  bool startSequence(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return expect(1, 0x80, 0xBF);
    if (b == 0xE0) return expect(2, 0xA0, 0xBF);
    if (b == 0xED) return expect(2, 0x80, 0x9F);
    if (b >= 0xE1 && b <= 0xEF) return expect(2, 0x80, 0xBF);
    if (b == 0xF0) return expect(3, 0x90, 0xBF);
    if (b == 0xF4) return expect(3, 0x80, 0x8F);
    if (b >= 0xF1 && b <= 0xF3) return expect(3, 0x80, 0xBF);
    return false;
  }

  bool expect(int count, unsigned char low, unsigned char high) {
    pending_ = count;
    low_ = low;
    high_ = high;
    return true;
  }

  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// A byte that goes out unchanged: everything but the double quote, the
// backslash and the control characters below U+0020.
bool isPlain(unsigned char b) { return b >= 0x20 && b != '"' && b != '\\'; }

void appendEscape(std::string& out, unsigned char b) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default:
      out += "\\u00";
      out += kLowerHex[b >> 4];
      out += kLowerHex[b & 0xF];
  }
}

// Appends the escaped form of `piece`, copying runs of plain bytes whole.
bool appendEscaped(std::string& out, std::string_view piece, Utf8Checker& utf8) {
  const char* run = piece.data();
  const char* const end = piece.data() + piece.size();
  for (const char* p = run; p != end; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (!utf8.take(b)) return false;
    if (isPlain(b)) continue;
    out.append(run, p);
    appendEscape(out, b);
    run = p + 1;
  }
  out.append(run, end);
  return true;
}

// Appends `pieces` joined, as one JSON string.
bool appendJsonString(std::string& out, std::span<const std::string_view> pieces) {
  Utf8Checker utf8;
  out += '"';
  for (std::string_view piece : pieces) {
    if (!appendEscaped(out, piece, utf8)) return false;
  }
  out += '"';
  return utf8.complete();
}

// Room for the fixed bytes and for escapes in ordinary text (line ends,
// quotes), so that the buffer is not moved while a large text is written.
std::size_t expectedBodySize(std::string_view fullModelName, std::span<const std::string_view> pieces) {
  std::size_t text = 0;
  for (std::string_view piece : pieces) text += piece.size();
  return kBodyHead.size() + kBeforeText.size() + kBodyTail.size() + fullModelName.size() + text + text / 8 + 16;
}

}  // namespace

std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName, std::string_view text) {
  return encodeRequestBody(fullModelName, std::span<const std::string_view>(&text, 1));
}

std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName,
                                                              std::span<const std::string_view> textPieces) {
  std::string body;
  body.reserve(expectedBodySize(fullModelName, textPieces));
  body += kBodyHead;
  if (!appendJsonString(body, std::span<const std::string_view>(&fullModelName, 1))) {
    return std::unexpected(platform::Error("the model name holds invalid UTF-8"));
  }
  body += kBeforeText;
  if (!appendJsonString(body, textPieces)) {
    return std::unexpected(platform::Error("the text of the part holds invalid UTF-8"));
  }
  body += kBodyTail;
  return body;
}

}  // namespace model
