#include "platform/secret_mask.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/utf8.h"

namespace platform {
namespace {

// One written character of a text, read back: the bytes that it stands for
// (a \u escape stands for up to four) and where the next one begins.
struct Unit {
  char bytes[4] = {};
  std::size_t size = 0;
  std::size_t next = 0;
};

Unit byteUnit(char byte, std::size_t next) {
  Unit unit;
  unit.bytes[0] = byte;
  unit.size = 1;
  unit.next = next;
  return unit;
}

// The character `cp` in UTF-8; its at most four bytes fit in the string's
// own small buffer, so nothing is allocated.
Unit utf8Unit(char32_t cp, std::size_t next) {
  Unit unit;
  unit.next = next;
  std::string encoded;
  appendUtf8(encoded, cp);
  unit.size = encoded.copy(unit.bytes, sizeof unit.bytes);
  return unit;
}

// The value of `digits` hexadecimal digits (either case) at `at`.
std::optional<std::uint32_t> hexAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A \u escape whose "u" stands at `at`, with the second half of a surrogate
// pair introduced by `lead` as the first half was.
std::optional<Unit> unicodeEscape(std::string_view text, std::size_t at, std::string_view lead) {
  const auto first = hexAt(text, at + 1, 4);
  if (!first || (*first >= 0xDC00 && *first <= 0xDFFF)) return std::nullopt;
  if (*first < 0xD800 || *first > 0xDBFF) return utf8Unit(*first, at + 5);
  const std::size_t second = at + 5 + lead.size();
  if (text.substr(at + 5, lead.size()) != lead || second >= text.size() || text[second] != 'u') return std::nullopt;
  const auto low = hexAt(text, second + 1, 4);
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
  return utf8Unit(0x10000 + ((*first - 0xD800) << 10) + (*low - 0xDC00), second + 5);
}

// The body of a backslash escape at `at`, after its introducer `lead`: one
// backslash, or two when the escape was quoted once more (and then a
// double quote or a backslash as the body is written with a backslash too).
std::optional<Unit> escapeBody(std::string_view text, std::size_t at, std::string_view lead) {
  if (at >= text.size()) return std::nullopt;
  const char c = text[at];
  if (lead.size() == 2) {
    if (c == '"') return std::nullopt;
    if (c == '\\') {
      if (at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) return byteUnit(text[at + 1], at + 2);
      return std::nullopt;
    }
  }
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return byteUnit(c, at + 1);
    case 'a': return byteUnit('\a', at + 1);
    case 'b': return byteUnit('\b', at + 1);
    case 'f': return byteUnit('\f', at + 1);
    case 'n': return byteUnit('\n', at + 1);
    case 'r': return byteUnit('\r', at + 1);
    case 't': return byteUnit('\t', at + 1);
    case 'v': return byteUnit('\v', at + 1);
    case 'x':
      if (const auto byte = hexAt(text, at + 1, 2)) return byteUnit(static_cast<char>(*byte), at + 3);
      return std::nullopt;
    case 'u':
      return unicodeEscape(text, at, lead);
    default:
      return std::nullopt;
  }
}

// Hands `take` every reading of the written character at `at`.
template <typename Take>
void forEachUnit(std::string_view text, std::size_t at, Take&& take) {
  const char c = text[at];
  take(byteUnit(c, at + 1));
  if (c == '+') take(byteUnit(' ', at + 1));
  if (c == '%') {
    if (const auto byte = hexAt(text, at + 1, 2)) take(byteUnit(static_cast<char>(*byte), at + 3));
  }
  if (c == '\\') {
    if (const auto unit = escapeBody(text, at + 1, "\\")) take(*unit);
    if (at + 1 < text.size() && text[at + 1] == '\\') {
      if (const auto unit = escapeBody(text, at + 2, "\\\\")) take(*unit);
    }
  }
}

// A count of a secret's bytes read and the place in the text after them.
using State = std::pair<std::size_t, std::size_t>;

// Room for the search below, reused from one place in the text to the next.
struct Search {
  std::vector<State> pending;
  std::vector<State> seen;
};

// Where the longest occurrence of `secret` that begins at `start` ends, if
// one does. Most places allow one reading at most, which is followed
// straight on; from the first place that allows more, every reading is
// searched, each state once, since several readings can reach it.
std::optional<std::size_t> occurrenceEnd(std::string_view text, std::size_t start, std::string_view secret,
                                         Search& search) {
  auto fits = [secret](std::size_t matched, const Unit& unit) {
    return secret.substr(matched, unit.size) == std::string_view(unit.bytes, unit.size);
  };
  State state{0, start};
  for (;;) {
    if (state.first == secret.size()) return state.second;
    if (state.second >= text.size()) return std::nullopt;
    int readings = 0;
    Unit only;
    forEachUnit(text, state.second, [&](const Unit& unit) {
      if (fits(state.first, unit) && readings++ == 0) only = unit;
    });
    if (readings == 0) return std::nullopt;
    if (readings > 1) break;
    state = {state.first + only.size, only.next};
  }

  std::vector<State>& pending = search.pending;
  std::vector<State>& seen = search.seen;
  pending.assign(1, state);
  seen = pending;
  std::optional<std::size_t> end;
  while (!pending.empty()) {
    const auto [matched, at] = pending.back();
    pending.pop_back();
    if (matched == secret.size()) {
      end = std::max(end.value_or(at), at);
      continue;
    }
    if (at >= text.size()) continue;
    forEachUnit(text, at, [&](const Unit& unit) {
      if (!fits(matched, unit)) return;
      const State next{matched + unit.size, unit.next};
      if (std::find(seen.begin(), seen.end(), next) != seen.end()) return;
      seen.push_back(next);
      pending.push_back(next);
    });
  }
  return end;
}

// Whether an occurrence of `secret` can begin at `at`, by the first
// character alone: the secret's first byte as is or percent-escaped, a "+"
// for a blank, or a backslash escape.
bool mayBegin(std::string_view text, std::size_t at, std::string_view secret) {
  const char c = text[at];
  if (c == secret[0] || c == '\\') return true;
  if (c == '+') return secret[0] == ' ';
  if (c != '%') return false;
  const auto byte = hexAt(text, at + 1, 2);
  return byte && static_cast<char>(*byte) == secret[0];
}

}  // namespace

SecretMask::SecretMask(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() < kMinMaskedSecretLength) continue;
    if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.push_back(secret);
  }
  // The bytes with which an occurrence of some secret can begin.
  for (const char c : {'%', '\\', '+'}) begins_[static_cast<unsigned char>(c)] = true;
  for (const std::string& secret : secrets_) begins_[static_cast<unsigned char>(secret[0])] = true;
}

std::size_t SecretMask::nextBeginning(std::string_view text, std::size_t from) const {
  while (from < text.size() && !begins_[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

std::string SecretMask::apply(std::string_view text) const {
  if (secrets_.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  Search search;
  for (std::size_t at = nextBeginning(text, 0); at < text.size(); at = nextBeginning(text, at)) {
    std::optional<std::size_t> end;
    for (const std::string& secret : secrets_) {
      if (!mayBegin(text, at, secret)) continue;
      if (const auto e = occurrenceEnd(text, at, secret, search)) end = std::max(end.value_or(*e), *e);
    }
    if (!end) {
      ++at;
      continue;
    }
    out.append(text.substr(done, at - done));
    out += "***";
    done = at = *end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace platform
