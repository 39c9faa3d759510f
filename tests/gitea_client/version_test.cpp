// The server-version gate: the grammar, the order and the refusal texts.
#include "gitea_client/version.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using gitea::checkServerVersion;
using gitea::parseVersion;

// One version text with what the parser reads from it and whether the gate lets it through.
struct GateCase {
  std::string text;
  // Padded with zeros to at least three numbers, so "1" is {1, 0, 0}; a longer text keeps its
  // extra segments.
  std::vector<std::int64_t> segments;
  // Whether a pre-release part is present. A lone trailing "-" counts as one.
  bool preRelease;
  bool passes;
};

// The gate's whole table of version texts.
const GateCase kGateCases[] = {
    {"1.11.0", {1, 11, 0}, false, true},
    {"1.11", {1, 11, 0}, false, true},
    {"01.011.000", {1, 11, 0}, false, true},
    {"1.11.0+dev", {1, 11, 0}, false, true},
    {"v1.21.4", {1, 21, 4}, false, true},
    {"1.22.0+dev-12-gabc", {1, 22, 0}, false, true},
    {"1.21.0-dev", {1, 21, 0}, true, true},
    {"1.11.0.1", {1, 11, 0, 1}, false, true},
    {"1.11.0.0-rc1", {1, 11, 0, 0}, true, true},
    {"1.11.0-rc1", {1, 11, 0}, true, false},
    {"1.11.0rc1", {1, 11, 0}, true, false},
    {"1.11.0-1", {1, 11, 0}, true, false},
    {"1.11.0-", {1, 11, 0}, true, false},
    {"1.10.99", {1, 10, 99}, false, false},
    {"1.10.0.5", {1, 10, 0, 5}, false, false},
    {"1", {1, 0, 0}, false, false},
    {"2", {2, 0, 0}, false, true},
    {"9223372036854775807.0", {9223372036854775807, 0, 0}, false, true},
};

TEST(Version, TheGateTable) {
  for (const GateCase& c : kGateCases) {
    auto v = parseVersion(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->segments, c.segments) << c.text;
    EXPECT_EQ(!v->preRelease.empty(), c.preRelease) << c.text;
    const auto gate = checkServerVersion(c.text, "https://gitea.example");
    EXPECT_EQ(gate.has_value(), c.passes) << c.text;
    if (!gate) {
      EXPECT_EQ(gate.error().text, "gitea server at https://gitea.example is older than 1.11.0");
    }
  }
}

// The pre-release keeps its leading dash but the build loses its plus sign. Because of that dash,
// an empty pre-release string means that there was none, even for "1.11.0-".
TEST(Version, PartsOfTheText) {
  auto v = parseVersion("v1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->preRelease, "-rc.1");
  EXPECT_EQ(v->build, "build.5");
}

// Blank includes the Unicode spaces, such as U+00A0, U+3000 and U+0085, not just the ASCII ones.
// These texts get a wording of their own, apart from other unreadable versions.
TEST(Version, BlankTextsAreMalformed) {
  for (const std::string text : {"", "   ", "\t\n\v\f\r", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xE1\x9A\x80",
                                 "\xE2\x80\x80\xE2\x80\x8A", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xAF\xE2\x81\x9F"}) {
    const auto gate = checkServerVersion(text, "https://gitea.example");
    ASSERT_FALSE(gate) << text;
    EXPECT_EQ(gate.error().text, "Malformed version: " + text);
  }
}

// Blanks around a version are not trimmed. U+200B is no white space and so lands here, not among
// the blank texts. 9223372036854775808 is one more than a signed 64-bit segment holds; the gate
// table accepts the number just below it.
TEST(Version, OtherTextsAreUnknown) {
  for (const std::string text :
       {" 1.21.0", "1.21.0 ", "1.21.0\n", "V1.21.0", "development", "1_21", "1..2", ".1.2", "1.2.", "1.2+", "1.2+a.",
        "1.2-a..b", "1.2-a_b", "v", "1.2 3", "9223372036854775808", "1.9223372036854775808",
        "99999999999999999999", "\xE2\x80\x8B", "1.2\xC2\xA0", "\xFF", "1.0-\xC3\xA9"}) {
    const auto gate = checkServerVersion(text, "https://gitea.example");
    ASSERT_FALSE(gate) << text;
    EXPECT_EQ(gate.error().text, "unknown version: " + text);
  }
}

// Build parts never decide, and two different pre-releases of the same numbers are equal. A
// missing segment counts as zero however long the other text is.
TEST(Version, TheOrder) {
  struct Case {
    std::string a;
    std::string b;
    int order;
  };
  const Case cases[] = {
      {"1.11.0", "1.11", 0},        {"1.11.0.0", "1.11.0", 0},     {"1.11.0.0-rc1", "1.11.0", 0},
      {"1.11.0-rc1", "1.11.0", -1}, {"1.11.0", "1.11.0-rc1", 1},   {"1.11.0-a", "1.11.0-b", 0},
      {"1.11.0.1", "1.11.0", 1},    {"1.10.9999", "1.11.0", -1},   {"2.0.0", "1.99.99", 1},
      {"1.11.0+a", "1.11.0+b", 0},  {"1.0.0.0.0.1", "1.0.0", 1},   {"1.0.0", "1.0.0.0.0.1", -1},
  };
  for (const Case& c : cases) {
    auto a = parseVersion(c.a);
    auto b = parseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int order = gitea::compareVersions(*a, *b);
    // Only the sign of the result is compared, so compareVersions may return any positive or
    // negative number.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
}

// The reader agrees with the grammar's regular expression on every short
// text over the characters that matter, and on random longer ones.
TEST(Version, TheReaderMatchesTheRegularExpression) {
  // Group 1 holds the dotted numbers and group 3 the pre-release with its dash; the checks below
  // rely on these positions.
  static const std::regex grammar(
      R"(^v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|(-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?(\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??$)");
  const std::string alphabet = "v1.-+a~_";
  std::vector<std::string> texts = {""};
  // Each round extends the texts of the previous length, which lie in [begin, end). The first
  // round turns "" into 8 texts, the next turns those into 64, and after length 5 there are 37,449
  // in all. The end is taken before the loop because the vector grows inside it.
  for (std::size_t begin = 0, length = 1; length <= 5; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20240229);
  const std::string wider = "v0123456789.-+~aZ_ V";
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    // At most 13 characters, so no number can leave the 64-bit range. A longer one could match the
    // expression and still be refused by the reader.
    const int length = static_cast<int>(random() % 14);
    for (int j = 0; j < length; ++j) t += wider[random() % wider.size()];
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    std::smatch m;
    const bool matches = std::regex_match(text, m, grammar);
    const auto v = parseVersion(text);
    ASSERT_EQ(v.has_value(), matches) << '"' << text << '"';
    if (!matches) continue;
    EXPECT_EQ(!v->preRelease.empty(), m[3].matched) << text;
    std::vector<std::int64_t> segments;
    const std::string numbers = m[1].str();
    // For "1.11" the dots are found at 1 and then, with npos cut to the size, at 4. The next
    // position is 5, past the size, which ends the loop.
    for (std::size_t pos = 0; pos <= numbers.size();) {
      const std::size_t dot = std::min(numbers.find('.', pos), numbers.size());
      segments.push_back(std::stoll(numbers.substr(pos, dot - pos)));
      pos = dot + 1;
    }
    // The expression knows nothing of padding, so the expected list is filled up to three segments
    // as the reader does it.
    segments.resize(std::max<std::size_t>(segments.size(), 3), 0);
    EXPECT_EQ(v->segments, segments) << text;
  }
}

// The sizes would make repeated scanning or backtracking show as a very slow test. The trailing
// dot is a fault found only at the very end, and the million nines must be refused for their range
// without overflowing.
TEST(Version, LongTextsAreReadInOnePass) {
  std::string many = "1";
  for (int i = 0; i < 200'000; ++i) many += ".0";
  auto v = parseVersion(many + "-rc" + std::string(100'000, 'a'));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->segments.size(), 200'001u);
  EXPECT_FALSE(parseVersion(many + "."));
  EXPECT_FALSE(parseVersion(std::string(1'000'000, '9')));
}

}  // namespace
