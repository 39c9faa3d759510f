// quoteText(): double quotes around the text, escapes for what is not printable.
// parseInt64(): the whole text, one optional sign, decimal digits, int64 range.
// equalsIgnoringAsciiCase(): the letter case of ASCII letters alone.
#include "platform/text.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  std::string text;
  std::string quoted;
};

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text 42", R"("plain text 42")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xF0\x9F\xA4\x96", "\"caf\xC3\xA9 \xF0\x9F\xA4\x96\""},
      {"\xC2\x85|\xC2\xA0|\xE2\x80\x8B|\xEF\xBB\xBF", R"("\u0085|\u00a0|\u200b|\ufeff")"},
      {"\xFF", R"("\xff")"},
      {"a\xE2\x82", R"("a\xe2\x82")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(platform::quoteText(c.text), c.quoted) << c.quoted;
}

struct Accepted {
  std::string text;
  std::int64_t value;
};

TEST(ParseInt64, AcceptsSignedDecimalIntegers) {
  const Accepted cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"000000000000000000000000000001", 1},
  };
  for (const Accepted& c : cases) {
    const auto result = platform::parseInt64(c.text);
    ASSERT_TRUE(result) << c.text << ": " << result.error().text;
    EXPECT_EQ(*result, c.value) << c.text;
  }
}

struct Refused {
  std::string text;
  std::string error;
};

TEST(ParseInt64, RefusesWithTheFirstProblemAsReason) {
  const std::string nineteenNines(19, '9');
  const std::string twentyNines(20, '9');
  const Refused cases[] = {
      {"", R"(parseInt64: parsing "": invalid syntax)"},
      {"+", R"(parseInt64: parsing "+": invalid syntax)"},
      {"-", R"(parseInt64: parsing "-": invalid syntax)"},
      {" 42", R"(parseInt64: parsing " 42": invalid syntax)"},
      {"42 ", R"(parseInt64: parsing "42 ": invalid syntax)"},
      {"4_2", R"(parseInt64: parsing "4_2": invalid syntax)"},
      {"0x2A", R"(parseInt64: parsing "0x2A": invalid syntax)"},
      {"42.0", R"(parseInt64: parsing "42.0": invalid syntax)"},
      {"+-4", R"(parseInt64: parsing "+-4": invalid syntax)"},
      {"--4", R"(parseInt64: parsing "--4": invalid syntax)"},
      {"4-", R"(parseInt64: parsing "4-": invalid syntax)"},
      {"\xEF\xBC\x94\xEF\xBC\x92", "parseInt64: parsing \"\xEF\xBC\x94\xEF\xBC\x92\": invalid syntax"},
      {"9223372036854775808", R"(parseInt64: parsing "9223372036854775808": value out of range)"},
      {"+9223372036854775808", R"(parseInt64: parsing "+9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(parseInt64: parsing "-9223372036854775809": value out of range)"},
      {"18446744073709551615", R"(parseInt64: parsing "18446744073709551615": value out of range)"},
      {"-18446744073709551616", R"(parseInt64: parsing "-18446744073709551616": value out of range)"},
      // The digit that overflows 64 bits decides before the later letter...
      {twentyNines + "x", "parseInt64: parsing \"" + twentyNines + "x\": value out of range"},
      // ...while a letter within range decides before the range test.
      {nineteenNines + "x", "parseInt64: parsing \"" + nineteenNines + "x\": invalid syntax"},
      {"1x" + twentyNines, "parseInt64: parsing \"1x" + twentyNines + "\": invalid syntax"},
      // What is not printable is written as a backslash escape.
      {"4\n2", R"(parseInt64: parsing "4\n2": invalid syntax)"},
      {"\t42\x7F", R"(parseInt64: parsing "\t42\x7f": invalid syntax)"},
      {"\"42\"\\", R"(parseInt64: parsing "\"42\"\\": invalid syntax)"},
      {std::string("4\0" "2", 3), R"(parseInt64: parsing "4\x002": invalid syntax)"},
      {"42\xFF", R"(parseInt64: parsing "42\xff": invalid syntax)"},
  };
  for (const Refused& c : cases) {
    const auto result = platform::parseInt64(c.text);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text, c.error);
  }
}

struct CaseCase {
  std::string a;
  std::string b;
  bool equal;
};

TEST(EqualsIgnoringAsciiCase, FoldsAsciiLettersAlone) {
  const CaseCase cases[] = {
      {"gzip", "GZip", true},
      {"Content-Encoding", "content-encoding", true},
      {"", "", true},
      {"gzip", "gzip ", false},
      {"a-b", "a_b", false},
      {"\xC3\x84", "\xC3\xA4", false},  // A and a with diaeresis
      {"\xE2\x84\xAA", "k", false},      // the Kelvin sign
      {"\xC5\xBF", "s", false},           // the long s
  };
  for (const CaseCase& c : cases) {
    EXPECT_EQ(platform::equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
