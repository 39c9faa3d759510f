// The strict detail reading of an error reply, its detail lines and their
// duration texts.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model_client/service_error.h"

namespace {

// Ends in a dot so that typed() can append a bare message name. The host part before the slash is
// not what selects the type: other tests write "x/google.protobuf.StringValue" and still expect
// the name after the slash on the line.
const std::string kType = "type.googleapis.com/google.rpc.";

// An error reply whose details are the given typed objects.
std::string replyWith(const std::string& details, const std::string& error = R"("code":429,"message":"m")") {
  // Splices raw text without checking it, so the tests can build broken replies as easily as valid
  // ones. `error` must not be empty, because a comma always follows it; `details` may be. With the
  // default error and no details the body is {"error":{"code":429,"message":"m","details":[]}}.
  return R"({"error":{)" + error + R"(,"details":[)" + details + "]}}";
}

// Builds one detail of a google.rpc kind; `fields` is the raw JSON text of its members, without
// the outer braces.
std::string typed(const std::string& kind, const std::string& fields) {
  // The comma is written only when there are fields. typed("RetryInfo", "") gives
  // {"@type":"type.googleapis.com/google.rpc.RetryInfo"}; a trailing comma there would make the
  // body invalid JSON, and the row would end as FAULT instead of testing an unset field.
  return R"({"@type":")" + kType + kind + "\"" + (fields.empty() ? "" : "," + fields) + "}";
}

// The detail lines of an error reply with `body`, or "FAULT" when the
// strict reading refuses it.
std::string linesOf(const std::string& body) {
  platform::HttpReply reply;
  // The HTTP status stays 429 even where a body carries another code, so differences between rows
  // come from the body alone.
  reply.status = 429;
  reply.body = body;
  const model::ServiceError error = model::readServiceError(reply);
  // An empty result and "FAULT" are different outcomes: empty means that the strict reading
  // succeeded and had no details to print, "FAULT" that there is no record at all.
  return error.detailRecord ? model::detailLines(*error.detailRecord) : "FAULT";
}

// One row of a table: `name` labels a failed expectation, and `lines` is the exact text expected,
// including the trailing newline and the blanks left by empty values.
struct LinesCase {
  const char* name;
  std::string body;
  std::string lines;
};

// Fields of a repeated message are printed column by column, joined by one blank, and an unset
// field still takes its place. In the PreconditionFailure row the second violation has only a
// type, so the subjects s1 and "" print as "s1 " and the descriptions as "d1 ".
TEST(ErrorDetails, EachKindHasItsLine) {
  // Some keys are accepted but not printed, such as the reason and localizedMessage of a field
  // violation or the quota keys beyond subject and description. Dropping one from the reader's
  // known keys would turn its row into FAULT, although the line never shows it.
  const LinesCase cases[] = {
      {"ErrorInfo", replyWith(typed("ErrorInfo", R"("reason":"R","domain":"d","metadata":{"b":"2","a":"1"})")),
       "error details: name = ErrorInfo reason = R domain = d metadata = [a:1 b:2]\n"},
      {"ErrorInfo without metadata", replyWith(typed("ErrorInfo", "")),
       "error details: name = ErrorInfo reason =  domain =  metadata = []\n"},
      {"BadRequest",
       replyWith(typed("BadRequest",
                       R"("fieldViolations":[{"field":"f1","description":"d1","reason":"r",)"
                       R"("localizedMessage":{"locale":"en","message":"lm"}},{"field":"f2","description":"d2"}])")),
       "error details: name = BadRequest field = f1 f2 desc = d1 d2\n"},
      {"PreconditionFailure",
       replyWith(typed("PreconditionFailure",
                       R"("violations":[{"type":"TOS","subject":"s1","description":"d1"},{"type":"T2"}])")),
       "error details: name = PreconditionFailure type = TOS T2 subj = s1  desc = d1 \n"},
      {"QuotaFailure with every published key",
       replyWith(typed("QuotaFailure",
                       R"("violations":[{"subject":"a","description":"x","apiService":"s","quotaMetric":"qm",)"
                       R"("quotaId":"qi","quotaDimensions":{"region":"eu"},"quotaValue":"10",)"
                       R"("futureQuotaValue":20},{"subject":"b","description":"y"}])")),
       "error details: name = QuotaFailure subj = a b desc = x y\n"},
      {"RequestInfo", replyWith(typed("RequestInfo", R"("requestId":"q","servingData":"sd")")),
       "error details: name = RequestInfo id = q data = sd\n"},
      {"ResourceInfo",
       replyWith(typed("ResourceInfo", R"("resourceType":"t","resourceName":"n","owner":"o","description":"d")")),
       "error details: name = ResourceInfo type = t resourcename = n owner = o desc = d\n"},
      {"RetryInfo", replyWith(typed("RetryInfo", R"("retryDelay":"53s")")), "error details: retry in 53s\n"},
      {"RetryInfo without delay", replyWith(typed("RetryInfo", "")), "error details: retry in 0s\n"},
      {"DebugInfo", replyWith(typed("DebugInfo", R"("stackEntries":["a","b"],"detail":"dd")")),
       "error details: name = DebugInfo detail = dd stack = a b\n"},
      {"Help", replyWith(typed("Help", R"("links":[{"description":"d1","url":"u1"},{"description":"d2","url":"u2"}])")),
       "error details: name = Help desc = d1 d2 url = u1 u2\n"},
      {"LocalizedMessage", replyWith(typed("LocalizedMessage", R"("locale":"de","message":"Fehler")")),
       "error details: name = LocalizedMessage locale = de msg = Fehler\n"},
      {"field names instead of JSON names",
       replyWith(typed("RequestInfo", R"("request_id":"q","serving_data":"sd")") + "," +
                 typed("RetryInfo", R"("retry_delay":"1.5s")")),
       "error details: name = RequestInfo id = q data = sd\nerror details: retry in 1.5s\n"},
      {"values go in unchanged", replyWith(typed("LocalizedMessage", R"("locale":" x ","message":"a\nb")")),
       "error details: name = LocalizedMessage locale =  x  msg = a\nb\n"},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(linesOf(c.body), c.lines) << c.name;
}

TEST(ErrorDetails, LinesComeInFixedOrderAndTheLastOfAKindCounts) {
  // The details stand in exactly the reverse of the expected line order, so printing them in reply
  // order would fail. Two ErrorInfo details follow each other at the end, and only the reason
  // "second" may appear.
  const std::string body = replyWith(
      typed("LocalizedMessage", R"("locale":"en","message":"lm")") + "," + typed("Help", R"("links":[{"url":"u"}])") +
      "," + typed("DebugInfo", R"("detail":"dd")") + R"(,{"@type":"x/google.protobuf.StringValue","value":"s"})" +
      "," + typed("RetryInfo", R"("retryDelay":"1s")") + "," + typed("ResourceInfo", R"("owner":"o")") + "," +
      typed("RequestInfo", R"("requestId":"q")") + "," + typed("QuotaFailure", R"("violations":[{"subject":"s"}])") +
      "," + typed("PreconditionFailure", R"("violations":[{"type":"t"}])") + "," +
      typed("BadRequest", R"("fieldViolations":[{"field":"f"}])") + "," + typed("ErrorInfo", R"("reason":"first")") +
      "," + typed("ErrorInfo", R"("reason":"second")"));
  // Details without a line of their own kind share the Unknown line, which has its fixed place
  // between RetryInfo and DebugInfo.
  EXPECT_EQ(linesOf(body),
            "error details: name = ErrorInfo reason = second domain =  metadata = []\n"
            "error details: name = BadRequest field = f desc = \n"
            "error details: name = PreconditionFailure type = t subj =  desc = \n"
            "error details: name = QuotaFailure subj = s desc = \n"
            "error details: name = RequestInfo id = q data = \n"
            "error details: name = ResourceInfo type =  resourcename =  owner = o desc = \n"
            "error details: retry in 1s\n"
            "error details: name = Unknown  desc = google.protobuf.StringValue: \"s\"\n"
            "error details: name = DebugInfo detail = dd stack = \n"
            "error details: name = Help desc =  url = u\n"
            "error details: name = LocalizedMessage locale = en msg = lm\n");
}

// These types have no line of their own, so all six are joined on one line as "type name: value",
// separated by a blank. Here the order of the reply does count, unlike that of the kinds with
// their own lines.
TEST(ErrorDetails, OtherTypesGoOnTheUnknownLineInReplyOrder) {
  const std::string p = "type.googleapis.com/google.protobuf.";
  // The value 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double
  // holds exactly. The string value is a"b once its JSON escape is read, and is quoted and escaped
  // again for output.
  const std::string body = replyWith(R"({"@type":")" + p + R"(Int64Value","value":"5"},)"
                                     R"({"@type":")" + p + R"(Empty"},)"
                                     R"({"@type":")" + p + R"(Duration","value":"-0.25s"},)"
                                     R"({"@type":")" + p + R"(BoolValue","value":true},)"
                                     R"({"@type":")" + p + R"(UInt64Value","value":18446744073709551615},)"
                                     R"({"@type":")" + p + R"(StringValue","value":"a\"b"})");
  EXPECT_EQ(linesOf(body),
            "error details: name = Unknown  desc = google.protobuf.Int64Value: 5 google.protobuf.Empty: {} "
            "google.protobuf.Duration: -250ms google.protobuf.BoolValue: true "
            "google.protobuf.UInt64Value: 18446744073709551615 google.protobuf.StringValue: \"a\\\"b\"\n");
}

TEST(ErrorDetails, MetadataInByteOrderOfKeys) {
  EXPECT_EQ(linesOf(replyWith(typed("ErrorInfo", "\"metadata\":{\"b\":\"2\",\"\\u00e9\":\"3\",\"B\":\"0\",\"a\":\"1\"}"))),
            "error details: name = ErrorInfo reason =  domain =  metadata = [B:0 a:1 b:2 \u00e9:3]\n");
}

// Only a fully empty object is passed over. An object that has keys but no @type, or a null in the
// list, makes the whole reading fail, as the fault table below shows.
TEST(ErrorDetails, AnEmptyTypedObjectIsSkipped) {
  EXPECT_EQ(linesOf(replyWith("{}," + typed("RequestInfo", R"("requestId":"q")"))),
            "error details: name = RequestInfo id = q data = \n");
}

TEST(ErrorDetails, DurationsInTheirJsonForm) {
  // The range check and the clamp are separate steps. 315576000000s is still accepted, but signed
  // 64-bit nanoseconds end near 9223372036.85 s, so the text shows that limit; one second more,
  // 315576000001s, is refused outright. Within the range the text is normalised: 0.000001500s is
  // 1500 ns and prints as 1.5µs.
  const std::pair<const char*, const char*> cases[] = {
      {"53s", "53s"},          {"1.5s", "1.5s"},         {"-0.25s", "-250ms"},
      {"0s", "0s"},            {"61.5s", "1m1.5s"},      {"3600s", "1h0m0s"},
      {"0.000001500s", "1.5\u00B5s"}, {"1.000000001s", "1.000000001s"},
      {"315576000000s", "2562047h47m16.854775807s"},  // clamped to the 64-bit range
      {"-315576000000.999999999s", "-2562047h47m16.854775808s"},
  };
  for (const auto& [json, text] : cases) {
    EXPECT_EQ(linesOf(replyWith(typed("RetryInfo", std::string("\"retryDelay\":\"") + json + "\""))),
              std::string("error details: retry in ") + text + "\n")
        << json;
  }
}

TEST(ErrorDetails, AcceptedFormsOfTheErrorObject) {
  // The detail lines show nothing of the code, message or status, so one expected text serves all
  // the accepted forms.
  const std::string lines = "error details: name = RequestInfo id = q data = \n";
  const std::string detail = typed("RequestInfo", R"("requestId":"q")");
  // A code may be a number or a numeric text, and 503.0 and 5.03e2 pass because their value is
  // whole. A null counts as unset. A status may be a name or a number, even one as large as
  // 2147483647, but not a numeric text: "14" is among the faults.
  const char* errors[] = {
      R"("code":"503")",
      R"("code":503.0)",
      R"("code":5.03e2)",
      R"("code":-2147483648,"status":"UNAVAILABLE")",
      R"("code":null,"message":null,"status":14)",
      R"("status":2147483647)",
      R"("message":"")",
  };
  // The valid RequestInfo detail makes acceptance visible, since its line appears only if the
  // whole error object was read.
  for (const char* error : errors) EXPECT_EQ(linesOf(replyWith(detail, error)), lines) << error;
  // With no details to print, success shows as an empty text rather than "FAULT". A null list of
  // details counts as absent, while an object in its place is refused.
  EXPECT_EQ(linesOf(R"({"error":{"code":1,"details":null}})"), "");
  EXPECT_EQ(linesOf(R"({"error":null})"), "");
  EXPECT_EQ(linesOf("{}"), "");
}

// The reading is all or nothing: one fault anywhere in the body discards the details that were
// read correctly as well.
TEST(ErrorDetails, AnyFaultGivesNoLinesAtAll) {
  // Many rows put this valid detail beside the fault, so a reader that kept what it had understood
  // would return its line and fail the row.
  const std::string good = typed("RequestInfo", R"("requestId":"q")");
  // Several rows sit one step past a limit: 2147483648 is one above the largest 32-bit code,
  // 9223372036854775808 one above the largest 64-bit quota value, and 1.1234567891s has one digit
  // more than nanoseconds can hold. A repeated key is refused even when both values agree, and
  // also when it appears once under its JSON name and once under its field name.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "oops"},
      {"empty", ""},
      {"array form", "[" + replyWith(good) + "]"},
      {"null", "null"},
      {"a number", "5"},
      {"key beside error", R"({"error":{"code":1},"extra":1})"},
      {"key in the error object", replyWith(good, R"("code":400,"message":"m","reason":"x")")},
      {"key in a detail", replyWith(good + "," + typed("ErrorInfo", R"("reason":"r","extra":"x")"))},
      {"key in a violation", replyWith(good + "," + typed("QuotaFailure", R"("violations":[{"subject":"s","x":1}])"))},
      {"key in a nested message",
       replyWith(typed("BadRequest", R"("fieldViolations":[{"localizedMessage":{"locale":"en","x":"y"}}])"))},
      {"keys match by case", R"({"Error":{"code":1}})"},
      {"key given twice", replyWith(good, R"("code":400,"code":400)")},
      {"JSON name and field name", replyWith(typed("RetryInfo", R"("retryDelay":"1s","retry_delay":"1s")"))},
      {"@type given twice", replyWith(R"({"@type":"a/google.rpc.Help","@type":"a/google.rpc.Help"})")},
      {"metadata key given twice", replyWith(typed("ErrorInfo", R"("metadata":{"a":"1","a":"2"})"))},
      {"unresolvable type", replyWith(good + R"(,{"@type":"type.googleapis.com/google.rpc.Nonexistent"})")},
      {"type without a name", replyWith(R"({"@type":""})")},
      {"keys without @type", replyWith(good + R"(,{"reason":"r"})")},
      {"@type not a string", replyWith(R"({"@type":5})")},
      {"code with a fraction", replyWith(good, R"("code":503.5)")},
      {"code beyond 32 bits", replyWith(good, R"("code":2147483648)")},
      {"code text not a number", replyWith(good, R"("code":"503x")")},
      {"code text with blanks", replyWith(good, R"("code":" 503")")},
      {"code as a bool", replyWith(good, R"("code":true)")},
      {"message not a string", replyWith(good, R"("message":5)")},
      {"status not a name", replyWith(good, R"("status":"NOPE")")},
      {"status as a numeric text", replyWith(good, R"("status":"14")")},
      {"status with a fraction", replyWith(good, R"("status":1.5)")},
      {"details not a list", R"({"error":{"details":{}}})"},
      {"null detail", replyWith("null")},
      {"detail not an object", replyWith(R"("x")")},
      {"string field as a number", replyWith(typed("ErrorInfo", R"("reason":5)"))},
      {"metadata value not a string", replyWith(typed("ErrorInfo", R"("metadata":{"a":1})"))},
      {"list not a list", replyWith(typed("Help", R"("links":{"url":"u"})"))},
      {"null list element", replyWith(typed("DebugInfo", R"("stackEntries":["a",null])"))},
      {"nested message not an object", replyWith(typed("BadRequest", R"("fieldViolations":[{"localizedMessage":"x"}])"))},
      {"quota value not a number", replyWith(typed("QuotaFailure", R"("violations":[{"quotaValue":"ten"}])"))},
      {"quota value beyond 64 bits", replyWith(typed("QuotaFailure", R"("violations":[{"quotaValue":9223372036854775808}])"))},
      {"delay as a number", replyWith(typed("RetryInfo", R"("retryDelay":53)"))},
      {"delay without unit", replyWith(typed("RetryInfo", R"("retryDelay":"53")"))},
      {"delay with ten fraction digits", replyWith(typed("RetryInfo", R"("retryDelay":"1.1234567891s")"))},
      {"delay with an empty fraction", replyWith(typed("RetryInfo", R"("retryDelay":"1.s")"))},
      {"delay beyond its range", replyWith(typed("RetryInfo", R"("retryDelay":"315576000001s")"))},
      {"bool value as text", replyWith(R"({"@type":"x/google.protobuf.BoolValue","value":"true"})")},
      {"UInt32 value negative", replyWith(R"({"@type":"x/google.protobuf.UInt32Value","value":-1})")},
      {"Empty with a value", replyWith(R"({"@type":"x/google.protobuf.Empty","value":{"a":1}})")},
  };
  for (const auto& [name, body] : cases) EXPECT_EQ(linesOf(body), "FAULT") << name;
}

using std::chrono::nanoseconds;

// A count of nanoseconds and the exact text expected for it.
struct DurationCase {
  std::int64_t ns;
  const char* text;
};

// Calls the formatter directly, so its units and limits are checked apart from the JSON reading of
// durations.
TEST(DurationText, WritesEachUnitRange) {
  // Below one second a single unit is used, with a fraction: 1500 ns is 1.5µs and 100000001 ns is
  // 100.000001ms. From one second on, the text is built from hours, minutes and seconds, and
  // smaller units stay once a larger one appears, so 3600 s is 1h0m0s. Zero is "0s". The minimum
  // has a magnitude one above the maximum, so negating it in 64 signed bits would overflow; its
  // text must end in 808, not 807.
  const DurationCase cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1\u00B5s"},
      {1'500, "1.5\u00B5s"},
      {999'999, "999.999\u00B5s"},
      {1'000'000, "1ms"},
      {250'000'000, "250ms"},
      {100'000'001, "100.000001ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {1'000'000'001, "1.000000001s"},
      {53'000'000'000, "53s"},
      {60'000'000'000, "1m0s"},
      {61'500'000'000, "1m1.5s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'661'000'000'000, "1h1m1s"},
      {-250'000'000, "-250ms"},
      {-53'000'000'000, "-53s"},
      {-1, "-1ns"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(model::detailDurationText(nanoseconds(c.ns)), c.text) << c.ns;
  }
}

}  // namespace
