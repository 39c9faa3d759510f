// The generate-content body, byte for byte.
#include "model_client/request_body.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model_review.h"

namespace {

constexpr std::string_view kModel = "models/gemini-1.5-flash";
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

void PrintTo(const Escape& e, std::ostream* os) { *os << e.name; }

class StringEscaping : public testing::TestWithParam<Escape> {};

TEST_P(StringEscaping, WritesTheTextAsTheTableSays) {
  EXPECT_EQ(bodyFor(GetParam().text), std::string(kHead) + GetParam().written + std::string(kTail));
}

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

INSTANTIATE_TEST_SUITE_P(Table, InvalidUtf8,
                         testing::Values("\xFF", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF",
                                         "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                         "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3\x28"));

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

TEST(RequestBody, CharacterAcrossTwoPiecesIsValid) {
  const std::array<std::string_view, 2> split{"a\xF0\x9F", "\xA4\x96z"};
  const auto body = model::encodeRequestBody(kModel, split);
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, std::string(kHead) + "a\xF0\x9F\xA4\x96z" + std::string(kTail));
  const std::array<std::string_view, 2> broken{"a\xF0\x9F", "z"};
  EXPECT_FALSE(model::encodeRequestBody(kModel, broken));
}

TEST(RequestBody, ModelNameIsAJsonStringToo) {
  const auto body = model::encodeRequestBody("tuned\"Models/x", "t");
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->starts_with(R"({"model":"tuned\"Models/x", )")) << *body;
}

}  // namespace
