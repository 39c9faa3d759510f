// The review prompt and the review text of a model answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_review.h"
#include "tests/run/stand_ins.h"

namespace {

// Checks the text at both ends of a model call: fillReviewPrompt() puts the file content after a
// fixed head, and reviewText() takes the review out of a decoded answer. The answers are built
// directly from model structs by the helpers text(), other() and candidate(), so no JSON is parsed
// and no server is needed.
TEST(ReviewPrompt, HeadIsTheFixedTextOfNineLineEnds) {
  const std::string empty = fillReviewPrompt("");
  EXPECT_EQ(empty.size(), 266u);
  EXPECT_EQ(empty, run_test::expectedPrompt(""));
  EXPECT_TRUE(empty.ends_with("Content:\n\n"));

  std::vector<std::size_t> lineLengths;
  std::size_t start = 0;
  // `end` is set in the condition, and each round starts one past the line end just found.
  for (std::size_t end; (end = empty.find('\n', start)) != std::string::npos; start = end + 1) {
    lineLengths.push_back(end - start);
  }
  // The lengths add up to 257; with the nine line ends that makes the 266 bytes checked above.
  EXPECT_EQ(lineLengths, (std::vector<std::size_t>{0, 100, 65, 22, 29, 33, 0, 8, 0}));
}

TEST(ReviewPrompt, ContentGoesInAsData) {
  // The sample with a zero byte passes its length, 11, because a string built from the bare
  // literal would stop at that byte.
  const std::string contents[] = {
      "# Title\n",
      "no final line end",
      "%s %d %% %v %n %",
      "`code` and ```fences```\r\n\t",
      std::string("zero\0byte\x01\x7f", 11),
      "\xFF\xFE not UTF-8 \xC0",
      std::string(100'000, 'x'),
  };
  for (const std::string& content : contents) {
    const std::string prompt = fillReviewPrompt(content);
    // Each content byte adds exactly one byte, so nothing is escaped, cut or converted, not even
    // invalid UTF-8.
    EXPECT_EQ(prompt.size(), 266 + content.size());
    EXPECT_EQ(prompt, run_test::expectedPrompt(content));
  }
}

model::Part text(std::string t) { return {model::PartKind::kText, std::move(t)}; }
model::Part other(model::PartKind kind) { return {kind, ""}; }
// The default finish reason 1 stands for an ordinary end; cases that care about another pass it
// themselves.
model::Candidate candidate(std::vector<model::Part> parts, std::int32_t finishReason = 1) {
  return {model::Content{std::move(parts)}, finishReason};
}

struct AnswerCase {
  const char* name;
  model::ModelAnswer answer;
  std::string review;
};

TEST(ReviewText, JoinsTheFirstCandidatesTextParts) {
  using model::PartKind;
  // The default text appears when the first candidate is missing, has no content or has no parts.
  // Once it has parts, their text is used even if that gives an empty string, as for "no text
  // part". The finish reason plays no role in this function.
  const AnswerCase cases[] = {
      {"no candidate", {}, "No suggestions found."},
      {"no content", {{model::Candidate{std::nullopt, 1}}, std::nullopt}, "No suggestions found."},
      {"no parts", {{candidate({})}, std::nullopt}, "No suggestions found."},
      {"one text", {{candidate({text("- fix it")})}, std::nullopt}, "- fix it"},
      {"text, data, text",
       {{candidate({text("first "), other(PartKind::kInlineData), text("second")})}, std::nullopt},
       "first second"},
      {"no text part",
       {{candidate({other(PartKind::kInlineData), other(PartKind::kFunctionCall), other(PartKind::kExecutableCode),
                    other(PartKind::kCodeExecutionResult)})},
        std::nullopt},
       ""},
      {"empty text", {{candidate({text("")})}, std::nullopt}, ""},
      {"blanks kept", {{candidate({text("  \n- a\n\n")})}, std::nullopt}, "  \n- a\n\n"},
      {"second candidate unread", {{candidate({text("one")}), candidate({text("two")})}, std::nullopt}, "one"},
      {"first without content, second with",
       {{model::Candidate{std::nullopt, 1}, candidate({text("two")})}, std::nullopt},
       "No suggestions found."},
      {"token limit", {{candidate({text("cut sh")}, 2)}, std::nullopt}, "cut sh"},
      {"other reason", {{candidate({text("odd")}, 5)}, std::nullopt}, "odd"},
  };
  for (const AnswerCase& c : cases) EXPECT_EQ(reviewText(c.answer), c.review) << c.name;
}

}  // namespace
