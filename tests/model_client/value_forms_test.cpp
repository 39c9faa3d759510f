// Number texts as 32-bit integers, and base64 texts.
#include "model_client/value_forms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs two tables of short texts through int32FromNumberText and isBase64, one test per row. Each
// row type pairs a text with its expected result, an empty optional meaning that the text is
// refused. The parameterised fixtures hand the rows to the test bodies, and the PrintTo overloads
// let GoogleTest show a row by its text.
struct NumberCase {
  const char* text;
  std::optional<std::int32_t> value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberText : public testing::TestWithParam<NumberCase> {};

// The value decides, not the spelling: 30e-1 is 3 and 214748364.7e1 is 2147483647, the largest
// allowed, while 3.5 and 1e-1 are not whole. A huge exponent is harmless on a zero but refused on
// a 1. Leading zeros, a plus sign, blanks and a bare point are refused as in JSON.
TEST_P(NumberText, IsAWhole32BitNumberOrNot) {
  EXPECT_EQ(model::int32FromNumberText(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberText,
    testing::Values(NumberCase{"0", 0}, NumberCase{"-0", 0}, NumberCase{"3", 3}, NumberCase{"3.0", 3},
                    NumberCase{"3e0", 3}, NumberCase{"3E+0", 3}, NumberCase{"30e-1", 3}, NumberCase{"0.3e1", 3},
                    NumberCase{"-12.000", -12}, NumberCase{"1e2", 100}, NumberCase{"2147483647", INT32_MAX},
                    NumberCase{"-2147483648", INT32_MIN}, NumberCase{"214748364.7e1", INT32_MAX},
                    NumberCase{"0.0000000000000000000001e22", 1}, NumberCase{"0e99999999999999999999", 0},
                    NumberCase{"2147483648", std::nullopt}, NumberCase{"-2147483649", std::nullopt},
                    NumberCase{"1e10", std::nullopt}, NumberCase{"1e99999999999999999999", std::nullopt},
                    NumberCase{"3.5", std::nullopt}, NumberCase{"1e-1", std::nullopt},
                    NumberCase{"1e-99999999999999999999", std::nullopt}, NumberCase{"00", std::nullopt},
                    NumberCase{"01", std::nullopt}, NumberCase{"+1", std::nullopt}, NumberCase{" 1", std::nullopt},
                    NumberCase{"1 ", std::nullopt}, NumberCase{"1.", std::nullopt}, NumberCase{".5", std::nullopt},
                    NumberCase{"1e", std::nullopt}, NumberCase{"1e+", std::nullopt}, NumberCase{"-", std::nullopt},
                    NumberCase{"", std::nullopt}, NumberCase{"0x10", std::nullopt},
                    NumberCase{"Infinity", std::nullopt}, NumberCase{"NaN", std::nullopt}));

struct Base64Case {
  const char* text;
  bool valid;
};

void PrintTo(const Base64Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Base64Text : public testing::TestWithParam<Base64Case> {};

// Padding may be left out, but if present it must be complete: "ab" and "ab==" pass, "ab=" does
// not. A single left-over character holds only 6 bits, too few for a byte, so "a" and "abcde"
// fail.
TEST_P(Base64Text, IsBase64OrNot) { EXPECT_EQ(model::isBase64(GetParam().text), GetParam().valid) << GetParam().text; }

// Both the standard and the URL alphabet are accepted, but not mixed in one text, as "ab-/" shows.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Text,
    testing::Values(Base64Case{"", true}, Base64Case{"AAAA", true}, Base64Case{"ab+/", true},
                    Base64Case{"ab-_", true}, Base64Case{"iVBORw0KGgo=", true}, Base64Case{"iVBORw0KGgo", true},
                    Base64Case{"ab==", true}, Base64Case{"ab", true}, Base64Case{"abc=", true},
                    Base64Case{"abc", true}, Base64Case{"-_8", true}, Base64Case{"-_8=", true},
                    Base64Case{"a", false}, Base64Case{"abcde", false}, Base64Case{"a===", false},
                    Base64Case{"ab=", false}, Base64Case{"abc==", false}, Base64Case{"====", false},
                    Base64Case{"ab=c", false}, Base64Case{"ab-/", false}, Base64Case{"ab_+", false},
                    Base64Case{"ab cd", false}, Base64Case{"abcd\n", false}, Base64Case{"ab.c", false},
                    Base64Case{"\xC3\xA9\xC3\xA9", false}));

}  // namespace
