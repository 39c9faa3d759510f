// The strict reading of reply bodies, the conversion of parts and the two
// block tests, as one table of bodies and what each gives.
#include "model_client/answer_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using model::ModelAnswer;
using model::PartKind;

// A compact picture of an answer: each candidate as {parts|none fr=N},
// and the prompt feedback's block reason when there is one.
std::string describe(const ModelAnswer& answer) {
  // Absent things must look different from empty ones here, since many rows below differ in
  // nothing else.
  std::string out = "[";
  for (const model::Candidate& candidate : answer.candidates) {
    out += "{";
    // A candidate without content prints "none", one whose content has no parts prints "parts:"
    // with nothing after it.
    if (!candidate.content) {
      out += "none";
    } else {
      out += "parts:";
      for (const model::Part& part : candidate.content->parts) {
        // Only a text part shows its value. The other kinds show just their name, so the rows
        // can't tell whether their data was read correctly, only that the part was accepted as
        // that kind.
        switch (part.kind) {
          case PartKind::kText: out += "'" + part.text + "'"; break;
          case PartKind::kInlineData: out += "inline"; break;
          case PartKind::kFunctionCall: out += "call"; break;
          case PartKind::kExecutableCode: out += "code"; break;
          case PartKind::kCodeExecutionResult: out += "result"; break;
        }
        // The comma follows each part, the last one too, so one empty text prints "''," and can't
        // be confused with an empty list.
        out += ",";
      }
    }
    // The number is printed rather than a name, so values without a name, such as 9, can be
    // compared as well.
    out += " fr=" + std::to_string(candidate.finishReason) + "}";
  }
  out += "]";
  // The block reason appears only when the body had prompt feedback: " br=0" means feedback
  // without a reason, no suffix means no feedback at all.
  if (answer.promptFeedback) out += " br=" + std::to_string(answer.promptFeedback->blockReason);
  return out;
}

// Faults in the form of the body carry this prefix. Refused parts and blocked answers don't, which
// lets a test tell the stages apart.
constexpr std::string_view kReadingError = "reading the model answer: ";

// What a body gives: "answer: " and its picture, "error: " and the exact
// text, or kAnyReadingError for a reading error whose wording is not the
// point of the case.
std::string outcome(std::string_view body) {
  // One call runs all stages: reading, conversion of the parts and both block tests. The first
  // stage that objects supplies the error text.
  const auto answer = model::readModelAnswer(body);
  if (answer) return "answer: " + describe(*answer);
  return "error: " + answer.error().text;
}

// This can never equal a real outcome, as those start with "answer: " or "error: ".
const std::string kAnyReadingError = "reading error";

// One row of the tables below, each of which runs through the same parameterized test.
struct Case {
  // Becomes the last part of the test's name, so it must be unique within its table and consist of
  // letters and digits only, as GoogleTest demands.
  const char* name;
  std::string body;
  // A full outcome text to be matched exactly, or kAnyReadingError to check the prefix alone.
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it, the listing would show the row's raw content.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A body with one candidate whose one part is `part`.
std::string onePart(std::string_view part) {
  // The argument is pasted in unchecked, so it may also be broken JSON or several parts with
  // commas between them, and rows below use both.
  return R"({"candidates":[{"content":{"parts":[)" + std::string(part) + R"(]}}]})";
}

// A body with one candidate that holds `members` beside a text part.
std::string candidateWith(std::string_view members) {
  // The members follow a comma, so they must not be empty. The text part is there so that a row
  // that passes shows "parts:'t'".
  return R"({"candidates":[{"content":{"parts":[{"text":"t"}]},)" + std::string(members) + R"(}]})";
}

// Has no state of its own; it only gives the five tables a common test body.
class AnswerReading : public testing::TestWithParam<Case> {};

TEST_P(AnswerReading, GivesTheExpectedOutcome) {
  const Case& c = GetParam();
  const std::string got = outcome(c.body);
  // The loose comparison still demands the reading prefix, so a row fails if its body is refused
  // by the conversion or by a block test instead.
  if (c.expected == kAnyReadingError) {
    EXPECT_TRUE(got.starts_with("error: " + std::string(kReadingError))) << c.body << "\n" << got;
  } else {
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

const Case kShapes[] = {
    {"EmptyObject", "{}", "answer: []"},
    {"CandidatesNull", R"({"candidates":null})", "answer: []"},
    {"CandidatesEmpty", R"({"candidates":[]})", "answer: []"},
    {"WhiteSpaceAround", " \t\r\n{}\n ", "answer: []"},
    {"IndexDecidesNothing",
     R"({"candidates":[{"index":1,"content":{"parts":[{"text":"a"}]}},{"index":0,"content":{"parts":[{"text":"b"}]}}]})",
     "answer: [{parts:'a', fr=0}{parts:'b', fr=0}]"},
    {"NoContent", R"({"candidates":[{"finishReason":1}]})", "answer: [{none fr=1}]"},
    {"ContentNull", R"({"candidates":[{"content":null}]})", "answer: [{none fr=0}]"},
    {"ContentEmpty", R"({"candidates":[{"content":{}}]})", "answer: [{parts: fr=0}]"},
    {"PartsNull", R"({"candidates":[{"content":{"parts":null}}]})", "answer: [{parts: fr=0}]"},
    {"PartsEmpty", R"({"candidates":[{"content":{"parts":[]}}]})", "answer: [{parts: fr=0}]"},
    {"EmptyText", onePart(R"({"text":""})"), "answer: [{parts:'', fr=0}]"},
    {"EscapedText", onePart(R"({"text":"a\"\\\n\u00e9\ud83d\ude00\u0000"})"),
     std::string("answer: [{parts:'a\"\\\n\xC3\xA9\xF0\x9F\x98\x80") + '\0' + "', fr=0}]"},
    {"EveryConvertibleKind",
     onePart(R"({"text":"a"},{"inlineData":{"mimeType":"image/png","data":"iVBORw0KGgo="}},)"
             R"({"functionCall":{"name":"f","args":{"x":[null,1,{"y":{}}]}}},)"
             R"({"executableCode":{"language":1,"code":"x = 1"}},)"
             R"({"codeExecutionResult":{"outcome":"OUTCOME_OK","output":"1"}},{"text":"b"})"),
     "answer: [{parts:'a',inline,call,code,result,'b', fr=0}]"},
    {"FieldNames",
     R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inline_data":{"mime_type":"x","data":""}},)"
     R"({"function_call":{}},{"executable_code":{}},{"code_execution_result":{}}]},"finish_reason":2}],)"
     R"("prompt_feedback":{"block_reason":0,"safety_ratings":[]},"usage_metadata":{"total_token_count":3}})",
     "answer: [{parts:'a',inline,call,code,result, fr=2}] br=0"},
    {"TextBesideNullData", onePart(R"({"text":"a","inlineData":null,"fileData":null})"),
     "answer: [{parts:'a', fr=0}]"},
    {"UnknownKeysAtEveryLevel",
     R"({"x":{"a":[1,null,{"b":"c"}],"n":-1.5e300},"candidates":[{"y":null,"content":{"z":[[]],)"
     R"("parts":[{"text":"a","w":{"deep":[true,false,"s"]}}]},"big":123456789012345678901234567890}],)"
     R"("promptFeedback":{"u":[null]},"modelVersion":"m","x":"again"})",
     "answer: [{parts:'a', fr=0}] br=0"},
};
// The function at the end names each test after its row, for example
// Shapes/AnswerReading.GivesTheExpectedOutcome/EmptyObject; without it the rows would just be
// numbered.
INSTANTIATE_TEST_SUITE_P(Shapes, AnswerReading, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the finish reasons only 3 and 4 block, in whichever candidate they stand and even beside a
// text; the others pass, negative ones too. For the prompt every number but 0 blocks, and one
// without a name is shown as BlockReason(3). The prompt is tested before the candidates. A value
// name stands for its number, while an unknown name, another enumeration's name or digits in
// quotes count as 0 and so pass. A number may be spelled as a float if it is whole: 0.4E1 is 4.
const Case kBlocks[] = {
    {"SecondCandidateSafety",
     R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":1},{"finishReason":3}]})",
     "error: blocked: candidate: FinishReasonSafety"},
    {"Recitation", candidateWith(R"("finishReason":4)"), "error: blocked: candidate: FinishReasonRecitation"},
    {"SafetyWithText", candidateWith(R"("finishReason":3)"), "error: blocked: candidate: FinishReasonSafety"},
    {"PromptBeforeCandidate",
     R"({"promptFeedback":{"blockReason":1},"candidates":[{"finishReason":4}]})",
     "error: blocked: prompt: BlockReasonSafety"},
    {"PromptOther", R"({"promptFeedback":{"blockReason":2}})", "error: blocked: prompt: BlockReasonOther"},
    {"PromptWithoutName", R"({"promptFeedback":{"blockReason":3}})", "error: blocked: prompt: BlockReason(3)"},
    {"PromptNegative", R"({"promptFeedback":{"blockReason":-7}})", "error: blocked: prompt: BlockReason(-7)"},
    {"PromptZeroPasses", R"({"promptFeedback":{"blockReason":0}})", "answer: [] br=0"},
    {"PromptEmptyPasses", R"({"promptFeedback":{}})", "answer: [] br=0"},
    {"FinishReasonsThatPass",
     R"({"candidates":[{"finishReason":2},{"finishReason":5},{"finishReason":9},{"finishReason":0},)"
     R"({"finishReason":-2147483648}]})",
     "answer: [{none fr=2}{none fr=5}{none fr=9}{none fr=0}{none fr=-2147483648}]"},
    {"NameSafety", candidateWith(R"("finishReason":"SAFETY")"), "error: blocked: candidate: FinishReasonSafety"},
    {"NameRecitation", candidateWith(R"("finishReason":"RECITATION")"),
     "error: blocked: candidate: FinishReasonRecitation"},
    {"NameStop", candidateWith(R"("finishReason":"STOP")"), "answer: [{parts:'t', fr=1}]"},
    {"UnknownNameIsZero", candidateWith(R"("finishReason":"BLOCKED_FOR_FUN")"), "answer: [{parts:'t', fr=0}]"},
    {"DigitsAreNoName", candidateWith(R"("finishReason":"3")"), "answer: [{parts:'t', fr=0}]"},
    {"OtherEnumerationsNameIsNoName", candidateWith(R"("finishReason":"BLOCK_REASON_UNSPECIFIED")"),
     "answer: [{parts:'t', fr=0}]"},
    {"BlockReasonName", R"({"promptFeedback":{"blockReason":"OTHER"}})", "error: blocked: prompt: BlockReasonOther"},
    {"BlockReasonUnknownName", R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})", "answer: [] br=0"},
    {"FinishReasonNull", candidateWith(R"("finishReason":null)"), "answer: [{parts:'t', fr=0}]"},
    {"WholeFloat", candidateWith(R"("finishReason":3.0)"), "error: blocked: candidate: FinishReasonSafety"},
    {"Exponent", candidateWith(R"("finishReason":3e0)"), "error: blocked: candidate: FinishReasonSafety"},
    {"ScaledExponent", candidateWith(R"("finishReason":0.4E1)"), "error: blocked: candidate: FinishReasonRecitation"},
};
// Each table needs its own prefix because all of them are instantiated on the same fixture.
INSTANTIATE_TEST_SUITE_P(Blocks, AnswerReading, testing::ValuesIn(kBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

// These three texts lack the reading prefix: the body was well formed, but holds a part that can't
// be converted.
const std::string kFileDataError = "error: part data type not recognised: fileData";
// Used for a part with no keys, with unknown keys only, or whose only known key is null.
const std::string kNoDataError = "error: part data type not recognised: a part without data";
// Function responses have their own wording, unlike file data, which shares the "not recognised"
// text with empty parts.
const std::string kFunctionResponseError = "error: function response parts are not implemented";

// The first bad part in the order of the body decides, over all candidates. Conversion ends before
// either block test starts, so a body with blockReason 1 and a fileData part reports the part.
// Likewise {"finishReason":3} followed by a candidate with an empty part gives the error for the
// empty part, not the safety block.
const Case kConversions[] = {
    {"EmptyPart", onePart("{}"), kNoDataError},
    {"OnlyUnknownKeys", onePart(R"({"thought":true,"videoMetadata":{}})"), kNoDataError},
    {"OnlyNullText", onePart(R"({"text":null})"), kNoDataError},
    {"FileData", onePart(R"({"fileData":{"mimeType":"text/plain","fileUri":"u"}})"), kFileDataError},
    {"FileDataInLaterCandidate",
     R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},{"content":{"parts":[{"file_data":{}}]}}]})",
     kFileDataError},
    {"FunctionResponse", onePart(R"({"text":"a"},{"functionResponse":{"name":"f","response":{"r":1}}})"),
     kFunctionResponseError},
    {"FirstBadPartDecides", onePart(R"({"fileData":{}},{"functionResponse":{}})"), kFileDataError},
    {"FirstBadPartDecidesReversed", onePart(R"({"functionResponse":{}},{"fileData":{}})"),
     kFunctionResponseError},
    {"ConversionBeforePromptBlock",
     R"({"promptFeedback":{"blockReason":1},"candidates":[{"content":{"parts":[{"fileData":{}}]}}]})",
     kFileDataError},
    {"ConversionBeforeCandidateBlock",
     R"({"candidates":[{"finishReason":3},{"content":{"parts":[{}]}}]})", kNoDataError},
};
// Every row here is an error, so a part kind that becomes convertible has to move to the table of
// shapes.
INSTANTIATE_TEST_SUITE_P(Conversions, AnswerReading, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// Null is allowed as the value of a key but not as an element of a list. Two spellings of one key
// count as a repetition, and so does a null followed by a value. A part may hold just one kind of
// data. Integers must fit 32 bits: 2147483648 and -2147483649 each lie one outside the range. Text
// must be valid UTF-8 without raw control characters, in unknown keys as well, because the whole
// body is checked and not only what is used. Nothing but JSON white space may stand before or
// after the object.
const Case kReadingFaults[] = {
    {"EmptyBody", "", "error: reading the model answer: the body is empty"},
    {"OnlyWhiteSpace", "  \n", kAnyReadingError},
    {"NotJson", "<html>", kAnyReadingError},
    {"JsonNull", "null", "error: reading the model answer: the body is not a JSON object"},
    {"JsonArray", "[{}]", "error: reading the model answer: the body is not a JSON object"},
    {"JsonString", R"("{}")", "error: reading the model answer: the body is not a JSON object"},
    {"JsonNumber", "1", "error: reading the model answer: the body is not a JSON object"},
    {"MoreAfterObject", "{} x", kAnyReadingError},
    {"SecondObject", "{}{}", kAnyReadingError},
    {"CutShort", R"({"candidates":[)", kAnyReadingError},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", kAnyReadingError},
    {"OtherWhiteSpace", "\f{}", kAnyReadingError},
    {"Comment", "{} // done", kAnyReadingError},
    {"NullCandidate", R"({"candidates":[null]})",
     R"(error: reading the model answer: an element of key "candidates" of GenerateContentResponse is null)"},
    {"NullPart", R"({"candidates":[{"content":{"parts":[{"text":"a"},null]}}]})", kAnyReadingError},
    {"NullSafetyRating", candidateWith(R"("safetyRatings":[null])"), kAnyReadingError},
    {"CandidatesObject", R"({"candidates":{}})",
     R"(error: reading the model answer: key "candidates" of GenerateContentResponse holds an object, not a list)"},
    {"CandidateNotObject", R"({"candidates":[[]]})", kAnyReadingError},
    {"ContentString", R"({"candidates":[{"content":"x"}]})", kAnyReadingError},
    {"TwoDataKeys", onePart(R"({"text":"a","inlineData":{}})"),
     R"(error: reading the model answer: a Part holds both "text" and "inlineData")"},
    {"TwoMessageDataKeys", onePart(R"({"functionCall":{},"fileData":{}})"), kAnyReadingError},
    {"RepeatedText", onePart(R"({"text":"a","text":"b"})"), kAnyReadingError},
    {"BothSpellings", candidateWith(R"("finishReason":1,"finish_reason":1)"),
     R"(error: reading the model answer: key "finishReason" repeated in Candidate)"},
    {"RepeatedWithNull", candidateWith(R"("finishReason":null,"finishReason":1)"), kAnyReadingError},
    {"RepeatedCandidates", R"({"candidates":[],"candidates":[]})", kAnyReadingError},
    {"TextNumber", onePart(R"({"text":1})"),
     R"(error: reading the model answer: key "text" of Part holds a number, not a string)"},
    {"FinishReasonFraction", candidateWith(R"("finishReason":3.5)"),
     R"(error: reading the model answer: key "finishReason" of Candidate holds a number that is not a 32-bit integer)"},
    {"FinishReasonTooLarge", candidateWith(R"("finishReason":2147483648)"), kAnyReadingError},
    {"FinishReasonTooSmall", candidateWith(R"("finishReason":-2147483649)"), kAnyReadingError},
    {"FinishReasonHuge", candidateWith(R"("finishReason":1e300)"), kAnyReadingError},
    {"FinishReasonBoolean", candidateWith(R"("finishReason":true)"), kAnyReadingError},
    {"FinishReasonObject", candidateWith(R"("finishReason":{})"), kAnyReadingError},
    {"BlockReasonArray", R"({"promptFeedback":{"blockReason":[1]}})", kAnyReadingError},
    {"InvalidUtf8InText", onePart("{\"text\":\"a\xFF\"}"), kAnyReadingError},
    {"InvalidUtf8InUnknownKey", "{\"x\":\"\xC0\xAF\"}", kAnyReadingError},
    {"InvalidUtf8InKey", "{\"\xED\xA0\x80\":1}", kAnyReadingError},
    {"LoneSurrogateEscape", onePart(R"({"text":"\ud800"})"), kAnyReadingError},
    {"RawControlCharacter", onePart("{\"text\":\"a\tb\"}"), kAnyReadingError},
    {"RawLineEndInUnknownKey", "{\"x\":\"a\nb\"}", kAnyReadingError},
    {"PromptFeedbackList", R"({"promptFeedback":[]})", kAnyReadingError},
};
// The rows that expect an exact text pin the key and message names in it, so renaming one of those
// in the reader has to be matched in the table.
INSTANTIATE_TEST_SUITE_P(ReadingFaults, AnswerReading, testing::ValuesIn(kReadingFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys whose values are read for their form and then dropped.
const Case kDroppedKeys[] = {
    {"UsageCounts",
     R"({"usageMetadata":{"promptTokenCount":75,"cachedContentTokenCount":"0","candidatesTokenCount":2.0e1,)"
     R"("totalTokenCount":"9.5e1","promptTokensDetails":[{"modality":"TEXT","tokenCount":75}]}})",
     "answer: []"},
    {"UsageNull", R"({"usageMetadata":null})", "answer: []"},
    {"UsageCountWithBlank", R"({"usageMetadata":{"promptTokenCount":" 75"}})",
     R"(error: reading the model answer: key "promptTokenCount" of UsageMetadata holds a string that is not a 32-bit integer)"},
    {"UsageCountWord", R"({"usageMetadata":{"totalTokenCount":"many"}})", kAnyReadingError},
    {"UsageCountFraction", R"({"usageMetadata":{"totalTokenCount":1.5}})", kAnyReadingError},
    {"UsageCountStringFraction", R"({"usageMetadata":{"totalTokenCount":"1.5"}})", kAnyReadingError},
    {"UsageCountBoolean", R"({"usageMetadata":{"totalTokenCount":true}})", kAnyReadingError},
    {"UsageList", R"({"usageMetadata":[]})", kAnyReadingError},
    {"UsageRepeatedCount", R"({"usageMetadata":{"totalTokenCount":1,"total_token_count":1}})", kAnyReadingError},
    {"SafetyRatings",
     candidateWith(R"("safetyRatings":[{"category":8,"probability":1},)"
                   R"({"category":"HARM_CATEGORY_HARASSMENT","probability":"NEGLIGIBLE","blocked":false}])"),
     "answer: [{parts:'t', fr=0}]"},
    {"SafetyBlockedString", candidateWith(R"("safetyRatings":[{"blocked":"false"}])"), kAnyReadingError},
    {"SafetyCategoryFraction", candidateWith(R"("safetyRatings":[{"category":1.5}])"), kAnyReadingError},
    {"SafetyRatingsObject", candidateWith(R"("safetyRatings":{})"), kAnyReadingError},
    {"PromptSafetyRatings", R"({"promptFeedback":{"safetyRatings":[{"category":7,"probability":"4"}]}})",
     "answer: [] br=0"},
    {"PromptSafetyRatingNumberString", R"({"promptFeedback":{"safetyRatings":[{"probability":1,"blocked":0}]}})",
     kAnyReadingError},
    {"Citations",
     candidateWith(R"("citationMetadata":{"citationSources":[{"startIndex":1,"endIndex":"20",)"
                   R"("uri":"https://example.com","license":""},{}]})"),
     "answer: [{parts:'t', fr=0}]"},
    {"CitationUriNumber", candidateWith(R"("citationMetadata":{"citationSources":[{"uri":5}]})"), kAnyReadingError},
    {"CitationSourcesNullElement", candidateWith(R"("citationMetadata":{"citationSources":[null]})"),
     kAnyReadingError},
    {"IndexAndTokenCount", candidateWith(R"("index":"1","tokenCount":2147483647)"), "answer: [{parts:'t', fr=0}]"},
    {"IndexWord", candidateWith(R"("index":"first")"), kAnyReadingError},
    {"TokenCountTooLarge", candidateWith(R"("tokenCount":2147483648)"), kAnyReadingError},
    {"TokenCountStringTooLarge", candidateWith(R"("tokenCount":"2147483648")"), kAnyReadingError},
    {"RoleNumber", R"({"candidates":[{"content":{"role":1}}]})", kAnyReadingError},
    {"GroundingContentIsNotConverted",
     candidateWith(R"("groundingAttributions":[{"sourceId":{"groundingPassage":{"passageId":"p","partIndex":0}},)"
                   R"("content":{"parts":[{"fileData":{}},{},{"functionResponse":{}}],"role":"x"}},)"
                   R"({"sourceId":{"semanticRetrieverChunk":{"source":"s","chunk":"c"}}}])"),
     "answer: [{parts:'t', fr=0}]"},
    {"GroundingPartTwoDataKeys",
     candidateWith(R"("groundingAttributions":[{"content":{"parts":[{"text":"a","fileData":{}}]}}])"),
     kAnyReadingError},
    {"GroundingBothSources",
     candidateWith(R"("groundingAttributions":[{"sourceId":{"groundingPassage":{},"semanticRetrieverChunk":{}}}])"),
     kAnyReadingError},
    {"GroundingPassageIndexWord",
     candidateWith(R"("groundingAttributions":[{"sourceId":{"groundingPassage":{"partIndex":"x"}}}])"),
     kAnyReadingError},
    {"GroundingChunkNumber",
     candidateWith(R"("groundingAttributions":[{"sourceId":{"semanticRetrieverChunk":{"chunk":1}}}])"),
     kAnyReadingError},
    {"GroundingNullElement", candidateWith(R"("groundingAttributions":[null])"), kAnyReadingError},
    {"BlobMimeTypeNumber", onePart(R"({"inlineData":{"mimeType":1}})"), kAnyReadingError},
    {"BlobDataNotBase64", onePart(R"({"inlineData":{"data":"a"}})"),
     R"(error: reading the model answer: key "data" of Blob holds a string that is not base64)"},
    {"BlobDataMixedAlphabets", onePart(R"({"inlineData":{"data":"ab-/"}})"), kAnyReadingError},
    {"BlobDataNumber", onePart(R"({"inlineData":{"data":12}})"), kAnyReadingError},
    {"BlobDataUrlSafeUnpadded", onePart(R"({"inlineData":{"data":"-_8"}})"), "answer: [{parts:inline, fr=0}]"},
    {"BlobDataStandardPadded", onePart(R"({"inlineData":{"data":"ab+/AA=="}})"), "answer: [{parts:inline, fr=0}]"},
    {"FunctionArgsList", onePart(R"({"functionCall":{"args":[]}})"), kAnyReadingError},
    {"FunctionArgsString", onePart(R"({"functionCall":{"args":"{}"}})"), kAnyReadingError},
    {"FunctionArgsNull", onePart(R"({"functionCall":{"name":"f","args":null}})"), "answer: [{parts:call, fr=0}]"},
    {"FunctionNameNumber", onePart(R"({"functionCall":{"name":1}})"), kAnyReadingError},
    {"FunctionResponseFormFirst", onePart(R"({"functionResponse":{"response":[]}})"), kAnyReadingError},
    {"FileDataFormFirst", onePart(R"({"fileData":{"fileUri":false}})"), kAnyReadingError},
    {"CodeLanguageName", onePart(R"({"executableCode":{"language":"PYTHON","code":"x"}})"),
     "answer: [{parts:code, fr=0}]"},
    {"CodeLanguageBoolean", onePart(R"({"executableCode":{"language":true}})"), kAnyReadingError},
    {"OutcomeFraction", onePart(R"({"codeExecutionResult":{"outcome":0.5}})"), kAnyReadingError},
    {"OutputNumber", onePart(R"({"codeExecutionResult":{"output":1}})"), kAnyReadingError},
};
// Dropping a value doesn't excuse its form. A count may be a number or a string, so 2.0e1 and
// "9.5e1" pass as 20 and 95, while 1.5, "1.5" and " 75" are refused. Parts below
// groundingAttributions are checked for form but never converted: an empty part or fileData there
// is fine, two kinds of data in one part are not. For the answer's own parts the form comes first
// too, so a functionResponse with a list as its response is a reading error, not a conversion
// error.
INSTANTIATE_TEST_SUITE_P(DroppedKeys, AnswerReading, testing::ValuesIn(kDroppedKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes in base64: the URL-safe alphabet when the text holds "-" or "_",
// else the standard one; the closing "=" signs may be left off.
struct Base64Case {
  // Goes between the quotes of a JSON string as it stands, so a text with a quote or backslash
  // would change the body around it.
  const char* text;
  // Tells acceptance from refusal; the decoded bytes themselves are not compared.
  bool valid;
};

// The quotes make blanks and the empty text visible in a failure message.
void PrintTo(const Base64Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Separate from the table of bodies because its rows need only a text and a flag; the body and the
// expected outcome are built in the test.
class Base64Data : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Data, IsTakenOrRefused) {
  std::string text = GetParam().text;
  // A raw line end inside a JSON string is a fault of the JSON itself, and the text would never
  // reach the base64 check. Written as the two characters \n it is decoded by the parser and
  // arrives there as a line end.
  if (text.ends_with('\n')) text.replace(text.size() - 1, 1, "\\n");
  // The refusal is compared in full, so a text turned down for another reason, such as broken
  // JSON, fails the test.
  const std::string expected =
      GetParam().valid ? "answer: [{parts:inline, fr=0}]"
                       : R"(error: reading the model answer: key "data" of Blob holds a string that is not base64)";
  EXPECT_EQ(outcome(onePart(R"({"inlineData":{"data":")" + text + R"("}})")), expected) << GetParam().text;
}

// Without "=" signs a text may have any length except one more than a multiple of four, since a
// single leftover character holds just six bits: "ab" and "abc" pass, "a" and "abcde" don't. Once
// "=" signs appear they must fill the last group exactly, so "ab==" passes and "ab=" fails. "ab-/"
// and "ab_+" each mix the two alphabets. The last row is four bytes long, so its length is fine
// and only its characters can be the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Data,
    testing::Values(Base64Case{"", true}, Base64Case{"AAAA", true}, Base64Case{"ab+/", true},
                    Base64Case{"ab-_", true}, Base64Case{"iVBORw0KGgo=", true}, Base64Case{"iVBORw0KGgo", true},
                    Base64Case{"ab==", true}, Base64Case{"ab", true}, Base64Case{"abc=", true},
                    Base64Case{"abc", true}, Base64Case{"-_8", true}, Base64Case{"-_8=", true},
                    Base64Case{"a", false}, Base64Case{"abcde", false}, Base64Case{"a===", false},
                    Base64Case{"ab=", false}, Base64Case{"abc==", false}, Base64Case{"====", false},
                    Base64Case{"ab=c", false}, Base64Case{"ab-/", false}, Base64Case{"ab_+", false},
                    Base64Case{"ab cd", false}, Base64Case{"abcd\n", false}, Base64Case{"ab.c", false},
                    Base64Case{"\xC3\xA9\xC3\xA9", false}));

// A reply as the service sends it today: numeric enumerations, keys that
// no table names, a usage block with details.
TEST(AnswerReading, ReadsTodaysServiceReply) {
  const std::string body = R"({
  "candidates": [
    {
      "content": {
        "parts": [
          {
            "text": "- **Spelling**: \"teh\" \u2192 \"the\".\n- Consider a shorter title.\n"
          }
        ],
        "role": "model"
      },
      "finishReason": 1,
      "index": 0,
      "safetyRatings": [
        {"category": 8, "probability": 1},
        {"category": 10, "probability": 1},
        {"category": 7, "probability": 1},
        {"category": 9, "probability": 1}
      ],
      "citationMetadata": {
        "citationSources": [
          {"startIndex": 12, "endIndex": 140, "uri": "https://example.com/style", "license": ""}
        ]
      },
      "avgLogprobs": -0.21470355987548828
    }
  ],
  "usageMetadata": {
    "promptTokenCount": 75,
    "candidatesTokenCount": 20,
    "totalTokenCount": 95,
    "promptTokensDetails": [{"modality": 1, "tokenCount": 75}],
    "candidatesTokensDetails": [{"modality": 1, "tokenCount": 20}]
  },
  "modelVersion": "gemini-1.5-flash-002",
  "responseId": "Zq9xZ4aBCdef"
}
)";
  const auto answer = model::readModelAnswer(body);
  // Stops the test here on an error, because the next line dereferences the answer.
  ASSERT_TRUE(answer) << answer.error().text;
  // The arrow is expected as its UTF-8 bytes E2 86 92 and \n as a real line end. There is no "
  // br=" because the body has no prompt feedback.
  EXPECT_EQ(describe(*answer),
            "[{parts:'- **Spelling**: \"teh\" \xE2\x86\x92 \"the\".\n- Consider a shorter title.\n', fr=1}]");
}

// The same reply with its enumerations written as value names.
TEST(AnswerReading, ReadsTodaysServiceReplyWithEnumerationNames) {
  // "STOP" has to give the same fr=1 as the number does. The names in the safety ratings and token
  // details are accepted and leave no trace in the answer.
  const std::string body =
      R"({"candidates":[{"content":{"parts":[{"text":"ok"}],"role":"model"},"finishReason":"STOP","index":0,)"
      R"("safetyRatings":[{"category":"HARM_CATEGORY_HATE_SPEECH","probability":"NEGLIGIBLE"}]}],)"
      R"("usageMetadata":{"promptTokenCount":5,"totalTokenCount":6,)"
      R"("promptTokensDetails":[{"modality":"TEXT","tokenCount":5}]},"modelVersion":"gemini-1.5-flash-002"})";
  const auto answer = model::readModelAnswer(body);
  ASSERT_TRUE(answer) << answer.error().text;
  // Just the text and the finish reason survive; role, index and usage are not part of the
  // picture.
  EXPECT_EQ(describe(*answer), "[{parts:'ok', fr=1}]");
}

// `levels` nested arrays under an unknown key, inside the body's object.
std::string nestedBody(int levels) {
  // The object around the arrays adds one level, so the body is levels + 1 deep.
  return R"({"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(AnswerReading, NestingIsBoundedAtTenThousandLevels) {
  // The body's own object is the first level.
  EXPECT_TRUE(model::readModelAnswer(nestedBody(model::kMaxAnswerDepth - 1)));
  // With kMaxAnswerDepth at 10,000, that many arrays plus the object make 10,001 levels, the first
  // depth to be refused. The accepted body above has 9,999 arrays and so exactly 10,000 levels.
  const auto tooDeep = model::readModelAnswer(nestedBody(model::kMaxAnswerDepth));
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().text, "reading the model answer: nesting deeper than 10000 levels");
}

// Neither body is ever closed, so both are invalid at any depth. What counts is that the call
// returns an error at all instead of overflowing the stack.
TEST(AnswerReading, VeryDeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string deepObjects;
  // Objects and arrays are tried separately, as a parser may handle them on different paths.
  for (int i = 0; i < 1'000'000; ++i) deepObjects += R"({"x":)";
  EXPECT_FALSE(model::readModelAnswer(deepObjects));
  EXPECT_FALSE(model::readModelAnswer(std::string(1'000'000, '[')));
}

TEST(AnswerReading, ParseErrorsDoNotEchoTheBody) {
  // The bare word is not valid JSON, so parsing stops right at it. Parser messages often quote the
  // token they stopped at, which would carry text from the reply into the error.
  const auto answer = model::readModelAnswer(R"({"candidates":[secret-key-in-reply]})");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text.starts_with(kReadingError)) << answer.error().text;
  // The search is for the first piece of the word, so quoting just its beginning fails the test
  // too.
  EXPECT_EQ(answer.error().text.find("secret"), std::string::npos) << answer.error().text;
}

}  // namespace
