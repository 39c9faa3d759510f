// parseInt64(): the whole text, one optional sign, decimal digits, int64 range.
#include "platform/parse_int.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Accepted {
  std::string text;
  std::int64_t value;
};

TEST(ParseInt64, AcceptsSignedDecimalIntegers) {
  // The lowest value has a magnitude one above the highest, so it cannot be reached by negating a
  // positive int64. The long row of zeros ending in 1 shows that the value counts against the
  // range, not the number of digits.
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
    // Has to be an ASSERT: the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(result) << c.text << ": " << result.error().text;
    EXPECT_EQ(*result, c.value) << c.text;
  }
}

struct Refused {
  std::string text;
  std::string error;
};

TEST(ParseInt64, RefusesWithTheFirstProblemAsReason) {
  // Nineteen nines still fit in 64 unsigned bits, whose highest value is 18446744073709551615,
  // though they exceed int64. Twenty nines do not fit, so the two strings lie on either side of
  // the point where the digits alone decide the error.
  const std::string nineteenNines(19, '9');
  const std::string twentyNines(20, '9');
  // The error quotes the input, with full-width digits kept as they are because they are
  // printable. The row with a NUL gives its length, as the string would otherwise end there, and
  // splits the literal so that "\02" is not read as one octal escape.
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
    // Prints the expected error instead of the input, which may hold a NUL or ill-formed UTF-8; in
    // the error those bytes are escaped.
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text, c.error);
  }
}

}  // namespace
