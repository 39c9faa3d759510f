// The service error of a reply that is not 2xx: the lenient reading of its
// body, and its two texts.
#include <gtest/gtest.h>

#include "model_client/service_error.h"

namespace {

using model::ErrorItem;
using model::ServiceError;

// Held as a `std::string` so that it can be joined to the expected texts with `+`.
const std::string kPrefix(model::kServiceErrorPrefix);

// Builds the reply in memory, with no server. The two headers matter to the tests: they check that
// the count stays 2 and that the second value is "t1".
ServiceError errorOf(int status, std::string body) {
  platform::HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t1"}};
  return model::readServiceError(reply);
}

// `status` is the HTTP status of the reply, `code` the one expected in the error. They mostly
// differ within a row, which shows where the code was taken from.
struct LenientCase {
  const char* name;
  int status;
  std::string body;
  std::int64_t code;
  std::string message;
};

// A body that cannot be read as a whole yields the status and an empty message, even if one part
// was good: status 500 with `"code":"503","message":"m"` gives 500 and "". A code of 0 or none
// falls back to the status but keeps the message.
TEST(ServiceError, LenientReadingOfTheBody) {
  // In the array form each element must have the right form though only the first is used, so a 5
  // in second place voids the first too. The form needs `[` as the very first byte; one blank
  // before it gives the status. For the depth limit, two objects and 998 arrays make exactly 1000
  // levels, which still reads.
  const LenientCase cases[] = {
      {"code and message", 500, R"({"error":{"code":503,"message":"overloaded"}})", 503, "overloaded"},
      {"code 0 gives the status", 503, R"({"error":{"code":0,"message":"m"}})", 503, "m"},
      {"no code gives the status", 503, R"({"error":{"message":"m"}})", 503, "m"},
      {"negative code", 500, R"({"error":{"code":-5,"message":"m"}})", -5, "m"},
      {"empty body", 503, "", 503, ""},
      {"not JSON", 503, "Service Unavailable", 503, ""},
      {"code as a string", 500, R"({"error":{"code":"503","message":"m"}})", 500, ""},
      {"code with a fraction", 500, R"({"error":{"code":503.0,"message":"m"}})", 500, ""},
      {"code with an exponent", 500, R"({"error":{"code":5e2,"message":"m"}})", 500, ""},
      {"code beyond 64 bits", 500, R"({"error":{"code":9223372036854775808,"message":"m"}})", 500, ""},
      {"message of the wrong form", 400, R"({"error":{"code":401,"message":5}})", 400, ""},
      {"keys ignore case", 400, R"({"ERROR":{"Code":429,"MESSAGE":"slow"}})", 429, "slow"},
      {"long s folds to s", 400, "{\"error\":{\"code\":401,\"me\u017F\u017Fage\":\"x\"}}", 401, "x"},
      {"a later key wins", 400, R"({"error":{"code":401,"message":"a","Message":"b"}})", 401, "b"},
      {"null counts as absent", 400, R"({"error":{"code":401,"message":"a","message":null}})", 401, "a"},
      {"keys not listed are skipped", 400,
       R"({"error":{"code":401,"message":"m","status":"X","extra":{"a":[1]}},"other":true})", 401, "m"},
      {"error null", 400, R"({"error":null})", 400, ""},
      {"error of the wrong form", 400, R"({"error":"x"})", 400, ""},
      {"header of the wrong form", 400, R"({"error":{"code":401,"message":"m","header":{"a":"b"}}})", 400, ""},
      {"body of the wrong form", 400, R"({"error":{"code":401,"message":"m","body":1}})", 400, ""},
      {"array form: the first element", 400, R"([{"error":{"code":401,"message":"first"}},{"error":{"code":402}}])",
       401, "first"},
      {"array form: an element of the wrong form", 400, R"([{"error":{"code":401,"message":"m"}},5])", 400, ""},
      {"array form: null first", 400, R"([null,{"error":{"code":401}}])", 400, ""},
      {"array form: empty", 400, "[]", 400, ""},
      {"a blank before the array", 400, R"( [{"error":{"code":401,"message":"m"}}])", 400, ""},
      {"trailing text", 400, R"({"error":{"code":401,"message":"m"}} x)", 400, ""},
      {"a byte order mark", 400, "\xEF\xBB\xBF{\"error\":{\"code\":401}}", 400, ""},
      {"invalid UTF-8", 400, "{\"error\":{\"code\":401,\"message\":\"\xFF\"}}", 400, ""},
      {"nesting 1000 deep", 400,
       R"({"error":{"code":401,"details":)" + std::string(998, '[') + std::string(998, ']') + "}}", 401, ""},
      {"nesting beyond 1000", 400, std::string(100000, '['), 400, ""},
  };
  for (const LenientCase& c : cases) {
    const ServiceError e = errorOf(c.status, c.body);
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    // The body is kept byte for byte whether or not it could be read.
    EXPECT_EQ(e.body, c.body) << c.name;
    // These are the headers of the reply; a "header" member in the JSON neither adds to them nor
    // replaces them.
    EXPECT_EQ(e.header.size(), 2u) << c.name;
  }
}

TEST(ServiceError, KeepsDetailsAndErrorItems) {
  const ServiceError e = errorOf(
      400, R"({"error":{"code":400,"message":"m","details":[{"b":1,"a":[true,null]}, "x"],)"
           R"("errors":[{"Reason":"r1","message":"m1","domain":"d"},null],)"
           R"("header":{"A":["1",null],"B":null},"body":"ignored"}})");
  // The details are written out again in compact form: the blank before "x" in the input is gone,
  // while order and values stay.
  EXPECT_EQ(e.details, R"([{"b":1,"a":[true,null]},"x"])");
  // The null element still counts as an item, with its fields left empty.
  ASSERT_EQ(e.errorItems.size(), 2u);
  // The input spells this key "Reason"; items are matched without regard to case as well.
  EXPECT_EQ(e.errorItems[0].reason, "r1");
  EXPECT_EQ(e.errorItems[0].message, "m1");
  EXPECT_EQ(e.errorItems[1].reason, "");
  // Index 1 is X-Trace from the reply. Had the JSON's "header" been taken, its "A" or "B" would
  // show up here.
  EXPECT_EQ(e.header[1].value, "t1");
}

TEST(ServiceError, AFailedBodyReadKeepsWhatWasRead) {
  platform::HttpReply reply;
  reply.status = 503;
  // The text breaks off inside a key, after a complete code of 500. The expected 503 shows that
  // nothing is taken from the part that did arrive.
  reply.body = R"({"error":{"code":500,"mess)";
  reply.bodyError = platform::Error("context deadline exceeded");
  const ServiceError e = model::readServiceError(reply);
  EXPECT_EQ(e.code, 503);
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.body, reply.body);
}

// `text` is what `serviceErrorText` gives and `raw` what `rawServiceErrorText` gives, both without
// the prefix, which the loop puts in front.
struct TextCase {
  const char* name;
  int status;
  std::string body;
  std::string text;
  std::string raw;
};

TEST(ServiceError, Texts) {
  const std::string detail = R"("details":[{"@type":"type.googleapis.com/google.rpc.RequestInfo","requestId":"q1"}])";
  // The raw text falls back to "got HTTP response code" when there is neither a message nor an
  // error item; details alone do not prevent that, as the last row shows. A single item whose
  // message equals the main one adds just its reason, as in ", badRequest"; otherwise the items
  // are listed one to a line. Trimming works on the ends of the finished text, so the blank in "m
  // " survives when a list follows it.
  const TextCase cases[] = {
      {"empty body", 500, "", "Error 500:", "got HTTP response code 500 with body: "},
      {"plain-text body kept unchanged in the raw text", 503, " busy \n", "Error 503:",
       "got HTTP response code 503 with body:  busy \n"},
      {"message", 400, R"({"error":{"code":400,"message":"bad thing"}})", "Error 400: bad thing",
       "Error 400: bad thing"},
      {"white space at both ends trimmed, inside kept", 400,
       "{\"error\":{\"code\":400,\"message\":\"two\\nlines \\t\\u3000\\u00a0\"}}", "Error 400: two\nlines",
       "Error 400: two\nlines"},
      {"details", 400, R"({"error":{"code":400,"message":"m",)" + detail + "}}",
       "Error 400: m\nerror details: name = RequestInfo id = q1 data =",
       "Error 400: m\nDetails:\n[\n  {\n    \"@type\": \"type.googleapis.com/google.rpc.RequestInfo\",\n"
       "    \"requestId\": \"q1\"\n  }\n]"},
      {"one error item with the same message", 400,
       R"({"error":{"code":400,"message":"m","errors":[{"reason":"badRequest","message":"m"}]}})",
       "Error 400: m", "Error 400: m, badRequest"},
      {"one error item with another message", 400,
       R"({"error":{"code":400,"message":"m ","errors":[{"reason":"r","message":"x"}]}})", "Error 400: m",
       "Error 400: m \nMore details:\nReason: r, Message: x\n"},
      {"error items without a message", 400,
       R"({"error":{"code":400,"errors":[{"reason":"r1","message":"x"},{"reason":"r2"}]}})", "Error 400:",
       "Error 400: \nMore details:\nReason: r1, Message: x\nReason: r2, Message: \n"},
      {"details and one matching item", 400,
       R"({"error":{"code":400,"message":"m","details":[1],"errors":[{"reason":"r","message":"m"}]}})",
       "Error 400: m", "Error 400: m\nDetails:\n[\n  1\n]\n, r"},
      {"an empty details list", 400, R"({"error":{"code":400,"message":"m","details":[]}})", "Error 400: m",
       "Error 400: m"},
      {"details without message or items", 500, R"({"error":{"code":500,"details":[1]}})", "Error 500:",
       "got HTTP response code 500 with body: {\"error\":{\"code\":500,\"details\":[1]}}"},
  };
  for (const TextCase& c : cases) {
    // Both texts are made from one error, so the first call must not change what the second one
    // reads.
    const ServiceError e = errorOf(c.status, c.body);
    EXPECT_EQ(model::serviceErrorText(e), kPrefix + c.text) << c.name;
    EXPECT_EQ(model::rawServiceErrorText(e), kPrefix + c.raw) << c.name;
  }
}

// The detail reading is strict where the lenient one is not: a code written
// as a string fails the lenient reading yet its detail lines stand.
TEST(ServiceError, DetailLinesFollowALenientFailure) {
  // The string "503" makes the lenient reading give up, so the status 500 becomes the code and the
  // message "m" is lost.
  const ServiceError e = errorOf(
      500, R"({"error":{"code":"503","message":"m","details":[)"
           R"({"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"R","domain":"d"}]}})");
  // The blank after "Error 500:" stays because the detail line follows it; at the end of the text
  // it would be trimmed. Metadata that the detail does not have is written as `[]`.
  EXPECT_EQ(model::serviceErrorText(e),
            kPrefix + "Error 500: \nerror details: name = ErrorInfo reason = R domain = d metadata = []");
}

}  // namespace
