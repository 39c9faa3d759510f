#include "model_client/request_body.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace model {
namespace {

constexpr std::string_view kBodyHead = "{\"model\":";
constexpr std::string_view kBeforeText = ", \"contents\":[{\"parts\":[{\"text\":";
constexpr std::string_view kBodyTail = "}], \"role\":\"user\"}], \"generationConfig\":{}}";

// The body is written in one pass, into room reserved for the text and an
// eighth more for its escapes. A text that needs more (one dense with
// control characters) has the escaped size of its rest counted when the
// room runs short, and the body grows once, to the exact size.
//
// The pass reads eight bytes at a time. A word is stored whole, and only
// the bytes in it that need an escape are rewritten; only a word with a
// byte beyond ASCII, or one that goes on with a character begun before it,
// is read byte by byte, to check its UTF-8 (RFC 3629).

// ---- Byte classes -------------------------------------------------------------

// What each byte becomes in a JSON string, padded to eight bytes so that it
// can be stored whole: the byte itself; the escapes \" \\ \b \t \n \f \r;
// or \u00xx, with lower-case hex, for the other bytes below 0x20.
struct Replacement {
  char bytes[8] = {};
  std::size_t length = 0;
};

constexpr std::array<Replacement, 256> kReplacements = [] {
  constexpr char kLowerHex[] = "0123456789abcdef";
  std::array<Replacement, 256> replacements{};
  for (int b = 0; b < 256; ++b) {
    char letter = 0;
    switch (b) {
      case '"': letter = '"'; break;
      case '\\': letter = '\\'; break;
      case '\b': letter = 'b'; break;
      case '\t': letter = 't'; break;
      case '\n': letter = 'n'; break;
      case '\f': letter = 'f'; break;
      case '\r': letter = 'r'; break;
    }
    if (letter != 0) {
      replacements[b] = {{'\\', letter}, 2};
    } else if (b < 0x20) {
      replacements[b] = {{'\\', 'u', '0', '0', kLowerHex[b >> 4], kLowerHex[b & 0xF]}, 6};
    } else {
      replacements[b] = {{static_cast<char>(b)}, 1};
    }
  }
  return replacements;
}();

constexpr std::size_t kLongestReplacement = 6;

// Writes the replacement of `b`, storing a whole eight bytes at `out`.
char* writeReplaced(char* out, unsigned char b) {
  const Replacement& r = kReplacements[b];
  std::memcpy(out, r.bytes, sizeof r.bytes);
  return out + r.length;
}

char* writeBytes(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// ---- Eight bytes at a time ------------------------------------------------------

using Word = std::uint64_t;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kEveryByte = 0x0101010101010101;
constexpr Word kHighBits = 0x8080808080808080;
constexpr Word kLowBits = ~kHighBits;

// The eight bytes at `p`, the first in the lowest bits.
Word loadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, kWordBytes);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

// Stores `w` as loadWord() read it.
void storeWord(char* out, Word w) {
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  std::memcpy(out, &w, kWordBytes);
}

// Each mask below has the high bit of exactly those bytes of `w` that are in
// the class. The low seven bits of a byte are added to a constant that
// cannot carry out of the byte, so no byte disturbs its neighbour.

Word bytesEqualTo(Word w, unsigned char c) {
  const Word x = w ^ (kEveryByte * c);
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

Word bytesBelowSpace(Word w) { return ~(((w & kLowBits) + kEveryByte * (0x80 - 0x20)) | w) & kHighBits; }

Word bytesToEscape(Word w) { return bytesBelowSpace(w) | bytesEqualTo(w, '"') | bytesEqualTo(w, '\\'); }

Word bytesBeyondAscii(Word w) { return w & kHighBits; }

// The index of the first byte that `mask` marks; `mask` is not zero.
std::size_t firstMarked(Word mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

unsigned char byteOf(Word w, std::size_t i) { return static_cast<unsigned char>(w >> (8 * i)); }

// Writes the first `count` bytes of `w`, which is already stored at `out`:
// each byte that `escapes` marks becomes its replacement, and the rest of
// the word is stored again behind it.
char* finishWord(char* out, Word w, Word escapes, std::size_t count) {
  std::size_t placed = 0;  // bytes of the word that are in their place
  for (; escapes != 0; escapes &= escapes - 1) {
    const std::size_t i = firstMarked(escapes);
    out = writeReplaced(out + (i - placed), byteOf(w, i));
    placed = i + 1;
    storeWord(out, (w >> (8 * i)) >> 8);
  }
  return out + (count - placed);
}

// ---- UTF-8 ----------------------------------------------------------------------

// A state machine that reads UTF-8 (RFC 3629) one byte at a time, whose
// states are bit offsets into a 64-bit row per byte: the row of a byte
// holds, at each state's offset, the state that the byte leads to. A step
// is then one shift, whatever the state, and a word's bytes are read with
// no branch.
namespace utf8_states {
constexpr unsigned kError = 0;   // no byte leads out of it
constexpr unsigned kAccept = 6;  // between characters
constexpr unsigned kOneMore = 12;
constexpr unsigned kTwoMore = 18;
constexpr unsigned kThreeMore = 24;
// After a lead byte whose second byte has a narrower range, which rules out
// overlong forms, surrogates and code points above U+10FFFF.
constexpr unsigned kAfterE0 = 30;  // A0..BF
constexpr unsigned kAfterED = 36;  // 80..9F
constexpr unsigned kAfterF0 = 42;  // 90..BF
constexpr unsigned kAfterF4 = 48;  // 80..8F
}  // namespace utf8_states

constexpr std::array<std::uint64_t, 256> kUtf8Steps = [] {
  using namespace utf8_states;
  std::array<std::uint64_t, 256> rows{};  // every state leads to kError
  const auto lead = [&](unsigned b, unsigned to) {
    rows[b] = (rows[b] & ~(std::uint64_t{63} << kAccept)) | std::uint64_t{to} << kAccept;
  };
  const auto continuation = [&](unsigned b, unsigned from, unsigned to) { rows[b] |= std::uint64_t{to} << from; };
  for (unsigned b = 0x00; b <= 0x7F; ++b) lead(b, kAccept);
  for (unsigned b = 0xC2; b <= 0xDF; ++b) lead(b, kOneMore);
  for (unsigned b = 0xE1; b <= 0xEF; ++b) lead(b, kTwoMore);
  lead(0xE0, kAfterE0);
  lead(0xED, kAfterED);
  for (unsigned b = 0xF1; b <= 0xF3; ++b) lead(b, kThreeMore);
  lead(0xF0, kAfterF0);
  lead(0xF4, kAfterF4);
  for (unsigned b = 0x80; b <= 0xBF; ++b) {
    continuation(b, kOneMore, kAccept);
    continuation(b, kTwoMore, kOneMore);
    continuation(b, kThreeMore, kTwoMore);
    if (b >= 0xA0) continuation(b, kAfterE0, kOneMore);
    if (b <= 0x9F) continuation(b, kAfterED, kOneMore);
    if (b >= 0x90) continuation(b, kAfterF0, kTwoMore);
    if (b <= 0x8F) continuation(b, kAfterF4, kTwoMore);
  }
  return rows;
}();

// Where a text is in its UTF-8: between characters, inside one, or past a
// byte that cannot stand where it stands. A character may run across the
// end of one piece into the next.
class Utf8State {
 public:
  void take(unsigned char b) { state_ = kUtf8Steps[b] >> (state_ & 63); }

  void takeBytes(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) take(static_cast<unsigned char>(p[i]));
  }

  bool failed() const { return (state_ & 63) == utf8_states::kError; }
  bool complete() const { return (state_ & 63) == utf8_states::kAccept; }

 private:
  std::uint64_t state_ = utf8_states::kAccept;
};

// ---- The writer ---------------------------------------------------------------

// Room that one step of the word loop may fill: eight escaped bytes.
constexpr std::size_t kRoomForAWord = kWordBytes * kLongestReplacement;

// Every store may write a whole word, so the buffer holds this many bytes
// beyond what a limit allows.
constexpr std::size_t kSlack = kWordBytes;

// Writes the pieces of one string, taken in order as one text, as the bytes
// between its quotes, and checks that the text is valid UTF-8. A write
// stops where the room runs short and the next one goes on from there.
class EscapedWriter {
 public:
  enum class Outcome { kDone, kOutOfRoom, kInvalid };

  explicit EscapedWriter(std::span<const std::string_view> pieces) : pieces_(pieces) {}

  // Writes from `out` on, within `limit` (and kSlack beyond it for stores);
  // moves `out` past what was written.
  Outcome write(char*& out, const char* limit) {
    for (; piece_ < pieces_.size(); ++piece_, offset_ = 0) {
      const Outcome outcome = writePiece(out, limit);
      if (outcome != Outcome::kDone) return outcome;
    }
    return utf8_.complete() ? Outcome::kDone : Outcome::kInvalid;
  }

  // The escaped size of what is left to write.
  std::size_t sizeLeft() const {
    std::size_t size = 0;
    for (std::size_t i = piece_; i < pieces_.size(); ++i) {
      for (char c : pieces_[i].substr(i == piece_ ? offset_ : 0)) {
        size += kReplacements[static_cast<unsigned char>(c)].length;
      }
    }
    return size;
  }

 private:
  // Words while they fit, then byte by byte. Bytes beyond ASCII go out
  // unchanged, so a word of ASCII after a complete character needs no
  // UTF-8 step.
  Outcome writePiece(char*& out, const char* limit) {
    const std::string_view piece = pieces_[piece_];
    const char* p = piece.data() + offset_;
    const char* const end = piece.data() + piece.size();
    while (end - p >= static_cast<std::ptrdiff_t>(kWordBytes) &&
           limit - out >= static_cast<std::ptrdiff_t>(kRoomForAWord)) {
      const Word w = loadWord(p);
      storeWord(out, w);
      if (bytesBeyondAscii(w) != 0 || !utf8_.complete()) {
        utf8_.takeBytes(p, kWordBytes);
        if (utf8_.failed()) return Outcome::kInvalid;
      }
      out = finishWord(out, w, bytesToEscape(w), kWordBytes);
      p += kWordBytes;
    }
    for (; p != end; ++p) {
      const auto b = static_cast<unsigned char>(*p);
      if (limit - out < static_cast<std::ptrdiff_t>(kReplacements[b].length)) {
        offset_ = p - piece.data();
        return utf8_.failed() ? Outcome::kInvalid : Outcome::kOutOfRoom;
      }
      utf8_.take(b);
      out = writeReplaced(out, b);
    }
    return utf8_.failed() ? Outcome::kInvalid : Outcome::kDone;
  }

  std::span<const std::string_view> pieces_;
  std::size_t piece_ = 0;   // the piece being written
  std::size_t offset_ = 0;  // where in it the next write begins
  Utf8State utf8_;
};

// Appends `pieces` as one JSON string, then `after`, into the room that
// `body` has; when that runs short, counts the escaped size of the rest and
// grows `body` once, to the exact size. False when the pieces are not valid
// UTF-8.
bool appendJsonString(std::string& body, std::span<const std::string_view> pieces, std::string_view after) {
  EscapedWriter writer(pieces);
  EscapedWriter::Outcome outcome = EscapedWriter::Outcome::kOutOfRoom;
  // The room that the writer may fill leaves space for the closing quote,
  // `after` and kSlack at the end of a buffer of `size` bytes.
  const std::size_t closing = 1 + after.size() + kSlack;
  const auto writeWithin = [&](std::size_t size) {
    const std::size_t start = body.size();
    body.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
      if (size - start < closing) return start;
      char* out = buffer + start;
      outcome = writer.write(out, buffer + size - closing);
      if (outcome == EscapedWriter::Outcome::kDone) {
        *out++ = '"';
        out = writeBytes(out, after);
      }
      return static_cast<std::size_t>(out - buffer);
    });
  };
  body += '"';
  writeWithin(body.capacity());
  if (outcome == EscapedWriter::Outcome::kOutOfRoom) writeWithin(body.size() + writer.sizeLeft() + closing);
  return outcome == EscapedWriter::Outcome::kDone;
}

std::size_t textSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

// Room for the whole body when escapes add no more than an eighth to the
// text (Markdown adds a few hundredths), and for a model name of nothing
// but escapes.
std::size_t reservedBodySize(std::string_view fullModelName, std::span<const std::string_view> textPieces) {
  const std::size_t text = textSize(textPieces);
  return kBodyHead.size() + 2 + kLongestReplacement * fullModelName.size() + kBeforeText.size() + 2 + text +
         text / 8 + kBodyTail.size() + kRoomForAWord + kSlack;
}

// A large body's buffer is fresh memory, and the kernel's first touch of
// each 4 KiB page of it can cost more than writing the page. Advising
// transparent huge pages lets it come in 2 MiB at a time. Only buffers that
// the allocator maps on their own (32 MiB and more) are advised, so the
// advice goes with the body. A kernel that does not take the hint changes
// nothing.
void adviseHugePages(std::string& body) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  constexpr std::size_t kAdviseFrom = std::size_t{32} << 20;
  if (body.capacity() < kAdviseFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + body.capacity()) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName, std::string_view text) {
  return encodeRequestBody(fullModelName, std::span<const std::string_view>(&text, 1));
}

std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName,
                                                              std::span<const std::string_view> textPieces) {
  std::string body;
  body.reserve(reservedBodySize(fullModelName, textPieces));
  adviseHugePages(body);
  body += kBodyHead;
  if (!appendJsonString(body, std::span<const std::string_view>(&fullModelName, 1), kBeforeText)) {
    return std::unexpected(platform::Error("the model name holds invalid UTF-8"));
  }
  if (!appendJsonString(body, textPieces, kBodyTail)) {
    return std::unexpected(platform::Error("the text of the part holds invalid UTF-8"));
  }
  return body;
}

}  // namespace model
