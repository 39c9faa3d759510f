// The generate-content body, byte for byte.
#include "model_client/request_body.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model_review.h"

namespace {

constexpr std::string_view kModel = "models/gemini-1.5-flash";
// kHead ends with the opening quote of the text and kTail starts with the closing one, so kHead,
// the escaped text and kTail make the whole body. The blanks after some of the commas belong to
// the expected bytes.
constexpr std::string_view kHead = R"({"model":"models/gemini-1.5-flash", "contents":[{"parts":[{"text":")";
constexpr std::string_view kTail = R"("}], "role":"user"}], "generationConfig":{}})";

std::string bodyFor(std::string_view text) {
  auto body = model::encodeRequestBody(kModel, text);
  EXPECT_TRUE(body) << body.error().text;
  return body.value_or("");
}

TEST(RequestBody, FixedBytesAroundThePrompt) {
  EXPECT_EQ(kHead.size(), 67u);
  EXPECT_EQ(kTail.size(), 44u);
  EXPECT_EQ(bodyFor("x"), std::string(kHead) + "x" + std::string(kTail));
}

// The fixed bytes are 67 + 44 = 111, so the prompt around empty content takes 275 written bytes,
// in which each line end counts as two.
TEST(RequestBody, EmptyContentGives386Bytes) {
  const std::string body = bodyFor(fillReviewPrompt(""));
  EXPECT_EQ(body.size(), 386u);
  EXPECT_TRUE(body.starts_with(std::string(kHead) + "\\nReview the following Markdown content"));
  EXPECT_TRUE(body.ends_with("\\n3. Suggest an alternative or fix.\\n\\nContent:\\n\\n" + std::string(kTail)));
}

struct Escape {
  const char* name;
  std::string text;
  std::string written;
};

// GoogleTest finds this function through the namespace of Escape and prints the name. Without it a
// failure would show the raw bytes of the object.
void PrintTo(const Escape& e, std::ostream* os) { *os << e.name; }

class StringEscaping : public testing::TestWithParam<Escape> {};

TEST_P(StringEscaping, WritesTheTextAsTheTableSays) {
  EXPECT_EQ(bodyFor(GetParam().text), std::string(kHead) + GetParam().written + std::string(kTail));
}

// The NUL is built with a count, since a std::string made from the literal "\0" would be empty.
// The last argument turns each name into a test name, so names have to be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StringEscaping,
    testing::Values(
        Escape{"QuoteAndBackslash", "\"\\", "\\\"\\\\"},
        Escape{"ShortEscapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        Escape{"Nul", std::string(1, '\0'), "\\u0000"},
        Escape{"OtherControlsLowerHex", "\x01\x1b\x1f\x0b", "\\u0001\\u001b\\u001f\\u000b"},
        Escape{"HtmlAndSlashUnchanged", "</a> & b", "</a> & b"},
        Escape{"DeleteUnchanged", "\x7f", "\x7f"},
        Escape{"LineSeparatorsUnchanged", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},
        Escape{"NonAsciiLetterUnchanged", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        Escape{"ReplacementCharacterUnchanged", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        Escape{"FourByteCharacterUnchanged", "\xF0\x9F\xA4\x96", "\xF0\x9F\xA4\x96"},
        Escape{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        Escape{"PercentSignsUnchanged", "%s %d %%", "%s %d %%"},
        Escape{"Mixed", "a\"b\\c\td\re" + std::string(1, '\0') + "\x1b/<&\x7f\xE2\x80\xA8\xC3\xA9",
               "a\\\"b\\\\c\\td\\re\\u0000\\u001b/<&\x7f\xE2\x80\xA8\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

class InvalidUtf8 : public testing::TestWithParam<std::string> {};

TEST_P(InvalidUtf8, RefusesTheBody) {
  const auto body = model::encodeRequestBody(kModel, "ok " + GetParam() + " ok");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "the text of the part holds invalid UTF-8");
}

// 0xC0 0xAF, 0xE0 0x80 0xAF and 0xF0 0x80 0x80 0xAF are overlong spellings of the slash. 0xED 0xA0
// 0x80 and 0xED 0xBF 0xBF are the two ends of the surrogate range, and 0xF4 0x90 0x80 0x80 would
// be U+110000, one above the highest code point.
INSTANTIATE_TEST_SUITE_P(Table, InvalidUtf8,
                         testing::Values("\xFF", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF",
                                         "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                         "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3\x28"));

// No further byte shows the gap here, so an unfinished character has to be noticed when the text
// ends.
TEST(RequestBody, TruncatedSequenceAtTheEndIsRefused) {
  EXPECT_FALSE(model::encodeRequestBody(kModel, "ends in \xE2\x82"));
}

TEST(RequestBody, PiecesAreWrittenAsTheirJoinedText) {
  const std::string content = "# T\xC3\xA9tle\n\n\"quoted\"\tand\\more\n";
  const std::array<std::string_view, 3> pieces{"head\n", content, "\n"};
  const auto joined = model::encodeRequestBody(kModel, "head\n" + content + "\n");
  const auto fromPieces = model::encodeRequestBody(kModel, pieces);
  ASSERT_TRUE(joined && fromPieces);
  EXPECT_EQ(*fromPieces, *joined);
}

// 0xF0 0x9F waits for two more bytes, and that wait has to carry over to the next piece, where
// 0xA4 0x96 completes the character and z breaks it. Checking each piece on its own would refuse
// both.
TEST(RequestBody, CharacterAcrossTwoPiecesIsValid) {
  const std::array<std::string_view, 2> split{"a\xF0\x9F", "\xA4\x96z"};
  const auto body = model::encodeRequestBody(kModel, split);
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, std::string(kHead) + "a\xF0\x9F\xA4\x96z" + std::string(kTail));
  const std::array<std::string_view, 2> broken{"a\xF0\x9F", "z"};
  EXPECT_FALSE(model::encodeRequestBody(kModel, broken));
}

// A quote in the model name would end the JSON string early if it went in unescaped.
TEST(RequestBody, ModelNameIsAJsonStringToo) {
  const auto body = model::encodeRequestBody("tuned\"Models/x", "t");
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->starts_with(R"({"model":"tuned\"Models/x", )")) << *body;
}

}  // namespace

// The encoder reads eight bytes at a time, writes into room reserved for a
// text with few escapes, and checks UTF-8 across word and piece boundaries:
// each case below stands at every position against those boundaries.

struct Placed {
  const char* name;
  std::string text;
  std::string written;  // empty: the text is refused
};

void PrintTo(const Placed& p, std::ostream* os) { *os << p.name; }

// An accepted text here writes at least one byte, which leaves the empty text free to mark a
// refusal. Many cases are the ends of a length range, such as 0xDF 0xBF for U+07FF and 0xE0 0xA0
// 0x80 for U+0800. AsciiInsideACharacter uses two literals, because \x80a would be read as a
// single hex escape.
const Placed kPlacedCases[] = {
    {"Quote", "\"", "\\\""},
    {"Backslash", "\\", "\\\\"},
    {"LineEnd", "\n", "\\n"},
    {"Nul", std::string(1, '\0'), "\\u0000"},
    {"UnitSeparator", "\x1f", "\\u001f"},
    {"Space", " ", " "},
    {"Delete", "\x7f", "\x7f"},
    {"LowestTwoByte", "\xC2\x80", "\xC2\x80"},
    {"HighestTwoByte", "\xDF\xBF", "\xDF\xBF"},
    {"LowestThreeByte", "\xE0\xA0\x80", "\xE0\xA0\x80"},
    {"BelowSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"AboveSurrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
    {"HighestThreeByte", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
    {"LowestFourByte", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"EscapesAroundACharacter", "\t\xE2\x80\x94\"", "\\t\xE2\x80\x94\\\""},
    {"LoneContinuation", "\x80", ""},
    {"InvalidByte", "\xFF", ""},
    {"TruncatedTwoByte", "\xC3", ""},
    {"TruncatedFourByte", "\xF0\x9F\xA4", ""},
    {"Overlong", "\xE0\x80\xAF", ""},
    {"Surrogate", "\xED\xA0\x80", ""},
    {"AboveHighestCodePoint", "\xF4\x90\x80\x80", ""},
    {"AsciiInsideACharacter", "\xE2\x80" "a", ""},
};

class EveryPosition : public testing::TestWithParam<Placed> {};

// 25 lengths before and 18 after make 450 bodies for each case. Up to 24 bytes in front move the
// case through each offset of an eight-byte word at least three times, and up to 17 behind it
// leave from none to two full words to read.
TEST_P(EveryPosition, BetweenPlainBytesAtEachOffsetAndEachDistanceFromTheEnd) {
  const Placed& c = GetParam();
  for (std::size_t before = 0; before <= 24; ++before) {
    for (std::size_t after = 0; after <= 17; ++after) {
      const std::string prefix(before, 'a');
      const std::string suffix(after, 'z');
      const auto body = model::encodeRequestBody(kModel, prefix + c.text + suffix);
      if (c.written.empty()) {
        EXPECT_FALSE(body) << before << " + " << after;
      } else {
        ASSERT_TRUE(body) << before << " + " << after;
        EXPECT_EQ(*body, std::string(kHead) + prefix + c.written + suffix + std::string(kTail))
            << before << " + " << after;
      }
    }
  }
}

// The two cuts run over all positions with first <= second, so a piece may be empty. For a
// one-byte case the text has 21 bytes and 22 cut positions, which gives 253 splits.
TEST_P(EveryPosition, SplitIntoPiecesAtEachByte) {
  const Placed& c = GetParam();
  const std::string text = "0123456789" + c.text + "abcdefghij";
  const auto whole = model::encodeRequestBody(kModel, text);
  // Fixes the verdict on the unsplit text first. Otherwise the whole and the split text could
  // agree on the same wrong verdict and pass.
  ASSERT_EQ(whole.has_value(), !c.written.empty());
  for (std::size_t first = 0; first <= text.size(); ++first) {
    for (std::size_t second = first; second <= text.size(); ++second) {
      const std::string_view t(text);
      const std::array<std::string_view, 3> pieces{t.substr(0, first), t.substr(first, second - first),
                                                   t.substr(second)};
      const auto split = model::encodeRequestBody(kModel, pieces);
      ASSERT_EQ(split.has_value(), whole.has_value()) << first << ", " << second;
      if (split) {
        EXPECT_EQ(*split, *whole) << first << ", " << second;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPosition, testing::ValuesIn(kPlacedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Six bytes for each control character: far more than the room reserved
// for escapes, so the body grows once while it is written.
TEST(RequestBody, TextOfEscapesOnlyAtEachLength) {
  // The plain bytes in front shift the point at which the reserved room runs out.
  for (std::size_t plain : {0, 5, 4096}) {
    for (std::size_t n = 0; n <= 200; ++n) {
      std::string text(plain, 'p');
      std::string written(plain, 'p');
      // Even steps add a line end, written as two bytes, and odd steps add 0x01, written as six.
      // At n = 200 that makes 100 * 2 + 100 * 6 = 800 bytes.
      for (std::size_t i = 0; i < n; ++i) {
        text += i % 2 ? '\x01' : '\n';
        written += i % 2 ? "\\u0001" : "\\n";
      }
      EXPECT_EQ(bodyFor(text), std::string(kHead) + written + std::string(kTail)) << plain << " + " << n;
    }
  }
}

// The 300 control characters take 1800 written bytes before the invalid byte is met. The call
// still has to fail instead of returning what it has written so far.
TEST(RequestBody, InvalidByteAfterTheBodyHasGrown) {
  const std::string text = std::string(300, '\x01') + "\xFF";
  EXPECT_FALSE(model::encodeRequestBody(kModel, text));
}
