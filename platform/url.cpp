/*
 * Splits a URL text into the raw parts of a Url, combines two of them, and writes them back in the
 * forms for the wire, for comparison and for error texts. Parsing cuts pieces off the text in a
 * fixed order and keeps escapes undecoded; decoding happens only when hostName(), decodedPath() or
 * a helper such as possiblePasswords() asks for it. One PieceQuoter over the whole text goes
 * through the checks of a parse, so that their errors can quote a piece without the bytes that may
 * be a password. displayUrl() parses only to choose how to mask, then edits the text as written.
 */
#include "platform/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/text.h"

namespace platform {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Needs a character that isHex() accepts: "F" is lowered to "f" and gives 5 + 10 = 15, while
// another character would give a meaningless number.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes beyond ASCII are negative and would count as below 0x20; the
    // cast keeps international names acceptable. A blank (0x20) passes here too.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Where a URL text may hold user information: from its first "//" to the
// last "@" after it, wherever a parser would end the authority. No error
// text and no shown form of a URL that does not parse shows any of it.
std::optional<std::pair<std::size_t, std::size_t>> possibleUserInfo(std::string_view text) {
  const std::size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  // The last "@" is sought in the whole text, past any "/", "?" or "#", because a password written
  // without escapes may hold these. The result is a half-open range that ends before the "@".
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < slashes + 2) return std::nullopt;
  return std::pair{slashes + 2, at};
}

// Quotes pieces of one URL text for error texts, with the bytes that lie
// where user information may stand shown as "***".
class PieceQuoter {
 public:
  // Keeps only a view, so the text must outlive the quoter.
  explicit PieceQuoter(std::string_view text) : text_(text), hidden_(possibleUserInfo(text)) {}

  // `piece` must be a view into the text.
  std::string operator()(std::string_view piece) const {
    if (!hidden_) return quoteText(piece);
    // The piece's place in the text comes from the distance between the two pointers, which is
    // defined only within one buffer; a copy of the piece would not do.
    const auto begin = static_cast<std::size_t>(piece.data() - text_.data());
    const std::size_t end = begin + piece.size();
    const auto [hiddenBegin, hiddenEnd] = *hidden_;
    if (end <= hiddenBegin || begin >= hiddenEnd) return quoteText(piece);
    // Keeps what lies before and after the hidden range. In "//u:p%z@h" the range is 2 to 7 and
    // the bad escape "%z@" covers 5 to 8: nothing stands before the range, one byte after it, and
    // the quoted text is "***@".
    std::string shown(piece.substr(0, hiddenBegin > begin ? hiddenBegin - begin : 0));
    shown += "***";
    if (end > hiddenEnd) shown += piece.substr(hiddenEnd - begin);
    return quoteText(shown);
  }

 private:
  std::string_view text_;
  std::optional<std::pair<std::size_t, std::size_t>> hidden_;
};

// Every "%" must begin an escape of two hexadecimal digits.
std::optional<Error> checkEscapes(std::string_view text, const PieceQuoter& quote) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The length test comes first, so a "%" among the last two bytes is refused without reading
    // past the end; substr() then quotes just what is there.
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      return Error("bad percent escape " + quote(text.substr(i, 3)));
    }
  }
  return std::nullopt;
}

// The ASCII characters a host may hold besides letters and digits; bytes
// beyond ASCII (international names) pass as they stand.
bool isHostCharacter(unsigned char c) {
  // "%" passes here because checkHost() tests the escapes afterwards. strchr() also matches the
  // terminating zero, so a zero byte would pass; parseUrl() has refused control characters before
  // this runs.
  return c >= 0x80 || std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:[]<>\"%", c) != nullptr;
}

std::optional<Error> checkHost(std::string_view host, const PieceQuoter& quote) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (!isHostCharacter(static_cast<unsigned char>(host[i]))) {
      return Error("character " + quote(host.substr(i, 1)) + " not allowed in a host name");
    }
  }
  return checkEscapes(host, quote);
}

// True for an empty text, which lets a host end in a bare ":".
bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bytes that may stand in a request target as they are.
bool keptOnWire(unsigned char b) {
  // "%" is kept, so an escape already written is not escaped again: "/a b%2F" becomes "/a%20b%2F".
  // The lower bound also keeps the zero byte away from strchr(), which would find it.
  return b > 0x20 && b < 0x7F && std::strchr("\"<>\\^`{|}", b) == nullptr;
}

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view path) {
  // Used as a stack of the segments that remain. "/a/b/../c" pushes "a" and "b", pops "b" at "..",
  // pushes "c" and gives "/a/c".
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path[0] == '/';
  std::string_view rest = absolute ? path.substr(1) : path;
  bool trailingSlash = false;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    // Reset for each segment, so only a dot segment at the very end counts: "/a/b/.." gives "/a/",
    // not "/a".
    trailingSlash = false;
    if (seg == ".") {
      trailingSlash = true;
    } else if (seg == "..") {
      // A ".." with nothing left to remove is dropped, so a path cannot climb above its root.
      if (!out.empty()) out.pop_back();
      trailingSlash = true;
    } else {
      out.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailingSlash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// Puts the reference in place of the base's last segment: "/a/b" with "c" gives "/a/c". A base
// with a host but no path gets a "/" first, or host and path would run together.
std::string mergePaths(const Url& base, std::string_view refPath) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(refPath);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(refPath);
  return base.path.substr(0, slash + 1) + std::string(refPath);
}

// Takes a scheme ("letter *( letter / digit / + / - / . ) :") off the front
// of `rest`. A text whose first character is not a letter has no scheme.
std::expected<std::string, Error> takeScheme(std::string_view& rest) {
  // An empty result means no scheme, with `rest` left untouched; otherwise the scheme and its
  // colon are gone from `rest`. Whatever stands before the first colon counts if its characters
  // fit, so "localhost:8080/x" has the scheme "localhost" and the path "8080/x".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::string();
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected(Error("empty URL scheme before \":\""));
      std::string scheme = lower(rest.substr(0, i));
      rest.remove_prefix(i + 1);
      return scheme;
    }
    return std::string();
  }
  return std::string();
}

// Fills `url` as it goes, so after an error it may hold some of the parts; parseUrl() then returns
// the error alone. The user part must come off first, since its colons would otherwise be taken
// for the port's.
std::optional<Error> parseAuthority(std::string_view authority, Url& url, const PieceQuoter& quote) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    if (auto err = checkEscapes(userinfo, quote)) return err;
    authority = authority.substr(at + 1);
    // The first colon divides, so a password may hold more of them: "u:p:q@h" gives the user "u"
    // and the password "p:q". "u:@h" sets an empty password, "u@h" none, and toString() keeps the
    // two apart.
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
      url.user = std::string(userinfo.substr(0, colon));
      url.password = std::string(userinfo.substr(colon + 1));
    } else {
      url.user = std::string(userinfo);
    }
  }
  std::size_t portColon = std::string_view::npos;
  // The colons inside an IPv6 literal are not the port's, so the search starts after the bracket:
  // in "[::1]:8080" the "]" is at 4 and the port's colon at 5.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        return Error("port " + quote(authority.substr(close + 1)) + " is not a number");
      }
      portColon = close + 1;
    }
  } else {
    portColon = authority.rfind(':');
  }
  if (portColon != std::string_view::npos) {
    const std::string_view port = authority.substr(portColon + 1);
    if (!isDigits(port)) return Error("port " + quote(authority.substr(portColon)) + " is not a number");
    url.port = std::string(port);
    authority = authority.substr(0, portColon);
  }
  if (auto err = checkHost(authority, quote)) return err;
  url.host = std::string(authority);
  return std::nullopt;
}

}  // namespace

std::string Url::hostPort() const { return port.empty() ? host : host + ":" + port; }

std::string Url::hostName() const {
  std::string_view h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Decoding comes before lowering, so that an escaped capital is lowered too: "%41B" becomes
  // "AB", then "ab".
  return lower(percentDecode(h));
}

std::string Url::decodedPath() const { return percentDecode(path); }

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    // A password without a user name still needs the user part, written as ":p@".
    if (!user.empty() || password) {
      out += user;
      if (password) out += ":" + *password;
      out += "@";
    }
    out += hostPort();
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::withoutUserInfo() const {
  Url copy = *this;
  // Both must go: toString() writes the "@" as long as either is there.
  copy.user.clear();
  copy.password.reset();
  copy.fragment.reset();
  return copy.toString();
}

std::string_view defaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

std::string Url::wireForm() const {
  // Writes "://" whatever hasAuthority says, so it is meant for a URL with a scheme and a host.
  // The host goes out as stored, without escaping.
  std::string out = scheme + "://" + hostPort() + percentEscape(path, keptOnWire);
  if (query) out += "?" + percentEscape(*query, keptOnWire);
  return out;
}

std::expected<Url, Error> parseUrl(std::string_view text) {
  if (hasControlCharacter(text)) return std::unexpected(Error("control character in URL"));
  const PieceQuoter quote(text);
  Url url;
  std::string_view rest = text;

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (auto err = checkEscapes(fragment, quote)) return std::unexpected(*err);
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  auto scheme = takeScheme(rest);
  if (!scheme) return std::unexpected(scheme.error());
  url.scheme = std::move(*scheme);

  // The query is taken as written: its escapes are the server's affair.
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without a scheme, a text that starts with "///" is taken as a path and not as an empty host.
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    url.hasAuthority = true;
    rest = rest.substr(2);
    const std::size_t end = rest.find('/');
    if (auto err = parseAuthority(rest.substr(0, end), url, quote)) return std::unexpected(*err);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (url.scheme.empty() && !rest.starts_with("/")) {
    // Reached when no scheme was found, as in "1a:b/c", which starts with a digit. "a/b:c" passes,
    // since its colon is in the second segment.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return std::unexpected(Error("\":\" in the first path segment of a relative URL"));
    }
  }
  if (auto err = checkEscapes(rest, quote)) return std::unexpected(*err);
  url.path = std::string(rest);
  return url;
}

Url resolveReference(const Url& base, const Url& ref) {
  Url target;
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  target.scheme = base.scheme;
  // A reference that names its own host brings its own user part or none; the base's user and
  // password are carried over only when the host is the base's too.
  if (ref.hasAuthority) {
    target.hasAuthority = true;
    target.user = ref.user;
    target.password = ref.password;
    target.host = ref.host;
    target.port = ref.port;
    target.path = removeDotSegments(ref.path);
    target.query = ref.query;
  } else {
    target.hasAuthority = base.hasAuthority;
    target.user = base.user;
    target.password = base.password;
    target.host = base.host;
    target.port = base.port;
    if (ref.path.empty()) {
      target.path = base.path;
      // Tests presence, not content: "" keeps the base's query, while a lone "?" replaces it with
      // an empty one.
      target.query = ref.query ? ref.query : base.query;
    } else {
      // With the base path "/a/b", "../c" merges to "/a/../c" and then becomes "/c".
      target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(base, ref.path));
      target.query = ref.query;
    }
  }
  target.fragment = ref.fragment;
  return target;
}

std::string displayUrl(std::string_view url, const std::vector<std::string>& hiddenParams) {
  std::string out(url);
  if (!parseUrl(url)) {
    // Which part of a text that does not parse is the user part cannot be
    // told; all that may be is hidden.
    if (const auto hidden = possibleUserInfo(out)) out.replace(hidden->first, hidden->second - hidden->first, "***");
    return withoutQueryParams(out, hiddenParams);
  }
  // The user part lies between "://" and the last "@" before the path.
  if (const std::size_t start = out.find("://"); start != std::string::npos) {
    const std::size_t authStart = start + 3;
    // Ends the authority where parseUrl() does, so an "@" in the path or query is not taken for
    // the end of the user part.
    const std::size_t authEnd = std::min(out.find_first_of("/?#", authStart), out.size());
    const std::size_t at = out.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
    if (at != std::string::npos && at >= authStart && at < authEnd) {
      const std::size_t colon = out.find(':', authStart);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  return withoutQueryParams(out, hiddenParams);
}

std::vector<std::string> possiblePasswords(std::string_view url) {
  // Without the added "//", "u:p@h:80" would parse with "u" as its scheme and yield no password.
  const std::string text = url.find("//") == std::string_view::npos ? "//" + std::string(url) : std::string(url);
  if (const auto parsed = parseUrl(text)) {
    if (!parsed->password) return {};
    // A password that is present but empty gives a list of one empty text, not an empty list.
    return {percentDecode(*parsed->password)};
  }
  const auto span = possibleUserInfo(text);
  if (!span) return {};
  const std::string_view userInfo = std::string_view(text).substr(span->first, span->second - span->first);
  const std::size_t colon = userInfo.find(':');
  if (colon == std::string_view::npos) return {};
  return {percentDecode(userInfo.substr(colon + 1))};
}

std::string withoutQueryParams(std::string_view url, const std::vector<std::string>& names) {
  std::string out(url);
  if (names.empty()) return out;
  const std::size_t q = out.find('?');
  if (q == std::string::npos) return out;
  const std::size_t hash = out.find('#', q);
  const std::string query = out.substr(q + 1, (hash == std::string::npos ? out.size() : hash) - q - 1);
  const std::string tail = hash == std::string::npos ? "" : out.substr(hash);
  std::string kept;
  std::size_t pos = 0;
  // "<=" lets an empty last parameter have its turn; `pos` then becomes the size plus one, which
  // ends the loop.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string param = query.substr(pos, amp - pos);
    // A parameter without "=" is a name as a whole, since substr() takes npos as all the rest.
    // "%6Bey=1" matches the name "key".
    const std::string name = percentDecode(param.substr(0, param.find('=')));
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    pos = amp + 1;
  }
  out = out.substr(0, q);
  // When nothing is kept the "?" goes too: "/p?k=1#f" without "k" is "/p#f".
  if (!kept.empty()) out += "?" + kept;
  return out + tail;
}

std::string percentEscape(std::string_view text, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes beyond ASCII as
    // well: 0xE9 becomes "%E9".
    const auto b = static_cast<unsigned char>(ch);
    if (keep(b)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decodes once only: "%2541" gives "%41", not "A". The result may hold control characters,
    // from "%0A" for instance, though parseUrl() refuses them unescaped.
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform
