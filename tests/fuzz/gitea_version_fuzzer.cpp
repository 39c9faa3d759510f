// The server-version gate. The input is up to three version texts separated
// by zero bytes; the first one goes through the gate.
//
// The parser is checked against the version grammar as a regular expression
// (on short texts, where the library's matcher is safe), the order for
// reflexivity and antisymmetry, and the gate for giving exactly one of its
// refusals, filled with the version text unchanged.
#include <regex>
#include <vector>

#include "gitea_client/version.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr std::string_view kBaseUrl = "https://gitea.example";
constexpr std::size_t kLongestTextForRegex = 256;

// Built once and kept across inputs. matchGrammar() reads group 1, the dotted numbers, and group
// 3, the pre-release part, by index, so a new group before either shifts them. "v1.11.0-rc1+5"
// gives "1.11.0" and "-rc1".
const std::regex& grammar() {
  static const std::regex expression(
      R"(^v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|(-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?(\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??$)");
  return expression;
}

struct GrammarMatch {
  bool matches = false;
  std::vector<std::int64_t> segments;  // empty when a segment is beyond 2^63 - 1
  bool hasPreRelease = false;
};

// Splits group 1 at its dots and pads with zeros to three segments, so "1.11" becomes 1, 11, 0.
GrammarMatch matchGrammar(std::string_view text) {
  GrammarMatch result;
  std::match_results<std::string_view::const_iterator> m;
  result.matches = std::regex_match(text.begin(), text.end(), m, grammar());
  if (!result.matches) return result;
  result.hasPreRelease = m[3].matched;
  const std::string numbers = m[1].str();
  // For the last number find() gives npos, which min() turns into the text's length; start then
  // lands one past the end and stops the loop.
  for (std::size_t start = 0; start <= numbers.size();) {
    const std::size_t dot = std::min(numbers.find('.', start), numbers.size());
    const auto segment = platform::parseInt64(std::string_view(numbers).substr(start, dot - start));
    // The grammar puts no limit on a number's size. Matching with no segments tells the caller
    // that the text fits the grammar but must still be refused.
    if (!segment) return {true, {}, false};
    result.segments.push_back(*segment);
    start = dot + 1;
  }
  while (result.segments.size() < 3) result.segments.push_back(0);
  return result;
}

// Empty or white space only, by the gate's list of white-space characters.
bool isBlank(std::string_view text) {
  static const std::vector<std::string_view> kSpaces = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
      "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  while (!text.empty()) {
    bool found = false;
    for (std::string_view space : kSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Reduces a comparison result to -1, 0 or 1, so that the antisymmetry check depends on direction
// and not on magnitude.
int sign(int n) { return (n > 0) - (n < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_support::asText(data, size);
  std::vector<std::string_view> texts;
  // Pushes before testing for the end, so even empty input gives one text and texts[0] below
  // exists. Anything after a third zero byte is ignored.
  while (texts.size() < 3) {
    const std::size_t zero = input.find('\0');
    texts.push_back(input.substr(0, zero));
    if (zero == std::string_view::npos) break;
    input.remove_prefix(zero + 1);
  }

  std::vector<gitea::Version> versions;
  for (std::string_view text : texts) {
    const auto version = gitea::parseVersion(text);
    // Longer texts miss only the comparison with the grammar; the checks on a parsed version still
    // run for them.
    if (text.size() <= kLongestTextForRegex) {
      const GrammarMatch expected = matchGrammar(text);
      check(version.has_value() == (expected.matches && !expected.segments.empty()),
            "a text parses exactly when it fits the grammar and its numbers fit 64 bits");
      if (version) {
        check(version->segments == expected.segments, "the segments are the numbers written, at least three");
        check(version->preRelease.empty() != expected.hasPreRelease, "a pre-release part is found as the grammar finds it");
      }
    }
    if (!version) continue;
    check(version->segments.size() >= 3, "at least three segments");
    check(gitea::compareVersions(*version, *version) == 0, "a version equals itself");
    versions.push_back(*version);
  }
  // Takes each pair in both orders, and each version with itself.
  for (const gitea::Version& a : versions) {
    for (const gitea::Version& b : versions) {
      check(sign(gitea::compareVersions(a, b)) == -sign(gitea::compareVersions(b, a)), "the order is antisymmetric");
    }
  }

  const std::string text(texts[0]);
  const auto gate = gitea::checkServerVersion(text, kBaseUrl);
  // Parsed again because `versions` leaves out refused texts, so its front need not come from
  // texts[0].
  const auto version = gitea::parseVersion(text);
  if (!version) {
    // The refusal's opening depends on blankness: empty text expects "Malformed version: " with
    // nothing after it, "abc" expects "unknown version: abc".
    const std::string expected = (isBlank(text) ? "Malformed version: " : "unknown version: ") + text;
    check(!gate && gate.error().text == expected, "a text that is not a version gets its refusal, text unchanged");
    return 0;
  }
  static const gitea::Version minimum = *gitea::parseVersion("1.11.0");
  // The expected result comes from compareVersions() itself, so this ties the gate to that order,
  // pre-release versions included.
  const bool older = gitea::compareVersions(*version, minimum) < 0;
  check(gate.has_value() == !older, "the gate passes exactly the versions from 1.11.0 on");
  if (!gate) {
    check(gate.error().text == "gitea server at " + std::string(kBaseUrl) + " is older than 1.11.0",
          "an older server gets the old-server refusal");
  }
  return 0;
}
