// The strict JSON layer: the syntax of a text, key rules, value forms, typed
// messages, and one text read for several readings. A recording reading
// shows what reaches it.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace json = platform::json;
using json::Field;
using json::Form;
using json::Message;
using Cause = json::Fault::Cause;

// The words returned here are part of the expected outcomes in the tables below, so changing one
// changes what those tables must say. The switch has no default, which lets a compiler that warns
// about unhandled enumerators point at a newly added cause; until it is listed, such a cause shows
// as "?".
std::string causeName(Cause c) {
  switch (c) {
    case Cause::kByteOrderMark: return "byte-order mark";
    case Cause::kSyntax: return "syntax";
    case Cause::kTooDeep: return "too deep";
    case Cause::kForm: return "form";
    case Cause::kValue: return "value";
    case Cause::kRefused: return "refused";
    case Cause::kRepeatedKey: return "repeated key";
    case Cause::kUnknownKey: return "unknown key";
    case Cause::kExclusive: return "exclusive";
    case Cause::kUntyped: return "untyped";
  }
  return "?";
}

// Writes down every call as "place=value", "place{" and "}"; a place is
// its field's name, "[i]" for an element and "<key>" for a map value.
class Recorder final : public json::Reading {
 public:
  explicit Recorder(const Field& top, json::KeyRules keys = {}) : Reading(top, keys) {}

  // Set between construction and read(); it makes value() answer false for a null, which ends the
  // reading with the cause kRefused.
  bool refuseNull = false;
  // Grows through a whole reading and is never cleared, so a recorder used for a second text would
  // still show the first.
  std::string log;

  // The entry is logged before the answer is given, so a refused value still appears in the log,
  // just ahead of its fault.
  bool value(const json::Place& p, const json::Value& v) override {
    log += name(p) + "=";
    switch (v.kind) {
      case json::Kind::kNull: log += "null"; break;
      case json::Kind::kBoolean: log += v.boolean ? "true" : "false"; break;
      default: log += std::string(v.text);
    }
    // The number follows the text it came from: the string "4.2e1" in a whole field logs
    // "whole=4.2e1#42". A zero adds nothing, so it cannot be told here from a value that carries
    // no number.
    if (v.whole != 0) log += "#" + std::to_string(static_cast<long long>(v.whole));
    log += " ";
    return !(refuseNull && v.kind == json::Kind::kNull);
  }
  // A message adds its name, as in "object:Inner{", while a list or map opens with the bare field
  // name. For a list of messages the list itself has no message, only its elements do: "animals{
  // animals[0]:Dog{".
  void enter(const json::Place& p) override {
    log += name(p) + (p.message != nullptr ? ":" + std::string(p.message->name) : "") + "{ ";
  }
  // A fault ends the calls without closing what is open, so the braces left unclosed in an outcome
  // show how deep the reading was when it stopped.
  void leave(const json::Place&) override { log += "} "; }

  // The log, then the fault if there is one.
  std::string outcome() const {
    // Each log entry ends in a space, so the verdict can be appended directly. A fault of the text
    // as a whole, such as a syntax error, has no field and gets no " at"; one without a text gets
    // no colon, as in "form at whole".
    if (!fault()) return log + "ok";
    std::string out = log + causeName(fault()->cause);
    if (fault()->place.field != nullptr) out += " at " + std::string(fault()->place.field->name);
    if (!fault()->text.empty()) out += ": " + fault()->text;
    return out;
  }

 private:
  // Only the field's name is certain to be there. A map value whose key is the empty string comes
  // out without the angle brackets.
  static std::string name(const json::Place& p) {
    std::string out(p.field->name);
    if (p.element) out += "[" + std::to_string(p.index) + "]";
    if (!p.key.empty()) out += "<" + std::string(p.key) + ">";
    return out;
  }
};

// Makes a new recorder for each call, so neither log nor fault carries over from one table row to
// the next.
std::string readWith(const Field& top, std::string_view text, json::TextRules rules = {}, json::KeyRules keys = {}) {
  Recorder r(top, keys);
  json::read(text, rules, r);
  return r.outcome();
}

// Accepts every kind of JSON value and receives it in a single value() call, so in the syntax
// table the outcome depends on the text and its rules alone.
constexpr Field kAnyValue{.name = "v", .form = Form::kAny};

// An empty value means that the text must be refused.
struct NumberCase {
  const char* text;
  std::optional<std::int32_t> value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase. Without it a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, IsAWhole32BitNumberOrNot) {
  const auto got = json::wholeNumber(GetParam().text, json::Range::kInt32);
  // The narrowing cast loses nothing, because wholeNumber() has already held the number to the
  // 32-bit range.
  const std::optional<std::int32_t> value = got ? std::optional(static_cast<std::int32_t>(*got)) : std::nullopt;
  EXPECT_EQ(value, GetParam().value) << GetParam().text;
}

// The value decides, not the spelling: "30e-1" is 3 and "214748364.7e1" is exactly 2147483647,
// while "3.5" and "1e-1" leave a fraction and are refused. Exponents too long for 64 bits must not
// wrap round: with a zero in front the result is 0, with a 1 it is refused. The last rows break
// the JSON number grammar, for instance by a leading zero, a plus sign or a space.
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

TEST(Json, WholeNumberRanges) {
  // Mostly pairs at the edge of a range, the last number inside and the first outside: 4294967295
  // fits kUint32 and 4294967296 does not. Only acceptance is compared here, not the number itself.
  const std::tuple<const char*, json::Range, bool> cases[] = {
      {"18446744073709551615", json::Range::kUint64, true}, {"18446744073709551616", json::Range::kUint64, false},
      {"-1", json::Range::kUint64, false},                  {"-1", json::Range::kUint32, false},
      {"4294967295", json::Range::kUint32, true},           {"4294967296", json::Range::kUint32, false},
      {"-9223372036854775808", json::Range::kInt64, true},  {"9223372036854775808", json::Range::kInt64, false},
  };
  for (const auto& [text, range, ok] : cases) EXPECT_EQ(json::wholeNumber(text, range).has_value(), ok) << text;
}

TEST(Json, TheSyntaxOfTheText) {
  struct Case {
    std::string text;
    json::TextRules rules;
    std::string outcome;
  };
  // Values reach the reading before the rest of the text is checked: "1 x" logs v=1 and then
  // fails. With replaceBadUtf8 the cut-off sequence E2 82 becomes two replacement characters, one
  // for each byte. A maxDepth of 2 admits "[[1]]" and refuses a third bracket, while 0 sets no
  // limit, so a million brackets are read up to the missing end at column 1000001. Literals are
  // split after some hex escapes because "\xBF1" would be taken as one escape.
  const Case cases[] = {
      {" \t\r\n1\n ", {}, "v=1 ok"},
      {"\"a\\u00e9\"", {}, "v=a\xC3\xA9 ok"},
      {"", {}, "syntax: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
               "expected '[', '{', or a literal"},
      {"1 x", {}, "v=1 syntax: parse error at line 1, column 3: syntax error while parsing value - invalid literal"},
      {"1 x", {.quoteText = true},
       "v=1 syntax: parse error at line 1, column 3: syntax error while parsing value - invalid literal; last read: "
       "'1 x'; expected end of input"},
      {"\xEF\xBB\xBF" "1", {}, "byte-order mark"},
      {"\"a\xFF\"", {}, "syntax: parse error at line 1, column 3: syntax error while parsing value - invalid string: "
                        "ill-formed UTF-8 byte"},
      {"\"a\xFF" "b\xE2\x82\"", {.replaceBadUtf8 = true}, "v=a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD ok"},
      {"1e400", {}, "syntax: a number beyond the range of a double"},
      {"1e400", {.quoteText = true}, "syntax: number overflow parsing '1e400'"},
      {"[[1]]", {.maxDepth = 2}, "v=[[1]] ok"},
      {"[[[1]]]", {.maxDepth = 2}, "too deep: nesting deeper than 2 levels"},
      {std::string(1'000'000, '['), {.maxDepth = 0}, "syntax: parse error at line 1, column 1000001: syntax error "
                                                     "while parsing value - unexpected end of input; expected '[', "
                                                     "'{', or a literal"},
  };
  // The cut to 20 bytes keeps the million brackets out of a failure message.
  for (const Case& c : cases) EXPECT_EQ(readWith(kAnyValue, c.text, c.rules), c.outcome) << c.text.substr(0, 20);
}

TEST(Json, AnyValueComesWholeAsCompactTextAsWritten) {
  // Spaces between tokens go, but member order, the repeated "b" and the digits of 1.50 stay. The
  // one number that changes is -0, which arrives as 0.
  EXPECT_EQ(readWith(kAnyValue, R"( {"b" : [1, -0, 1.50, "x\"\u0001"], "a":{}, "b":null, "c":[[],{}]} )"),
            R"(v={"b":[1,0,1.50,"x\"\u0001"],"a":{},"b":null,"c":[[],{}]} ok)");
  // Unlike the compact form, the indented one sorts the keys and keeps only the last of a repeated
  // key, so "b" is 3 and its earlier array is gone.
  EXPECT_EQ(json::indented(R"({"b":[1,2.50],"a":{"y":true,"x":null},"b":3})"),
            "{\n  \"a\": {\n    \"x\": null,\n    \"y\": true\n  },\n  \"b\": 3\n}");
  // The expected text holds é as a plain character, so the comparison counts on this source being
  // compiled as UTF-8. Neither é nor the slash is escaped.
  EXPECT_EQ(json::quoted("a\"\\\n\x01\xC3\xA9/"), R"("a\"\\\n\u0001é/")");
}

// The names "kelvin" and "s" contain the two ASCII letters that Unicode case folding also reaches
// from outside ASCII: the Kelvin sign U+212A folds to k and the long s U+017F to s.
constexpr Field kKeyFields[] = {
    {.name = "name", .otherName = "other_name"},
    {.name = "kelvin"},
    {.name = "s"},
};
constexpr Message kKeys{"Keys", kKeyFields};
// The field tables live at namespace scope because a constexpr object may hold the address of
// another only if that one has static storage.
constexpr Field kKeysTop{.name = "top", .form = Form::kObject, .message = &kKeys};

TEST(Json, KeyRules) {
  struct Case {
    const char* text;
    json::KeyRules keys;
    std::string outcome;
  };
  // Both spellings of a field count as the same key, so "name" followed by "other_name" is a
  // repeat under refuseRepeated, and a null counts as the first use. An unknown key is skipped
  // with all it holds: the "name" inside "x" is not reported. When refused, it is placed at the
  // message around it, hence "at top: x".
  const Case cases[] = {
      {R"({"name":"a","other_name":"b"})", {}, "top:Keys{ name=a name=b } ok"},
      {R"({"NAME":"a","x":{"name":[1]}})", {}, "top:Keys{ } ok"},
      {R"({"NAME":"a","Other_Name":"b"})", {.foldCase = true}, "top:Keys{ name=a name=b } ok"},
      {"{\"\xE2\x84\xAA" "elvin\":\"k\",\"\xC5\xBF\":\"s\",\"\xC3\xA9\":\"no\"}", {.foldCase = true},
       "top:Keys{ kelvin=k s=s } ok"},
      {R"({"name":"a","other_name":"b"})", {.refuseRepeated = true}, "top:Keys{ name=a repeated key at name"},
      {R"({"name":null,"name":"b"})", {.refuseRepeated = true}, "top:Keys{ name=null repeated key at name"},
      {R"({"x":1,"name":"a"})", {.refuseUnknown = true}, "top:Keys{ unknown key at top: x"},
      {R"({"name":"a"} )", {.refuseRepeated = true, .refuseUnknown = true}, "top:Keys{ name=a } ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(readWith(kKeysTop, c.text, {}, c.keys), c.outcome) << c.text;
}

// Serves as the accepts test of two fields below: "ab" passes, and "abc" gives the cause kValue
// rather than kForm.
bool isShort(std::string_view text) { return text.size() < 3; }

constexpr Field kInner[] = {{.name = "i", .form = Form::kBoolean}};
constexpr Message kInnerMessage{"Inner", kInner};
// Describes the values of the map field. Its own name, not that of the map, labels each entry, as
// in "m<a>=1".
constexpr Field kTextValues{.name = "m"};
// A field that names no form takes strings. The last two are exclusive, so at most one of them may
// hold something other than null.
constexpr Field kFormFields[] = {
    {.name = "string"},
    {.name = "short", .accepts = isShort},
    {.name = "boolean", .form = Form::kBoolean},
    {.name = "integer", .form = Form::kInteger},
    {.name = "whole", .form = Form::kWhole, .range = json::Range::kUint32},
    {.name = "enum", .form = Form::kEnum, .accepts = isShort},
    {.name = "object", .form = Form::kObject, .message = &kInnerMessage},
    {.name = "free", .form = Form::kObject},
    {.name = "map", .form = Form::kMap, .values = &kTextValues},
    {.name = "list", .form = Form::kWhole, .list = true},
    {.name = "one", .exclusive = true},
    {.name = "two", .form = Form::kObject, .message = &kInnerMessage, .exclusive = true},
};
constexpr Message kForms{"Forms", kFormFields};
constexpr Field kFormsTop{.name = "top", .form = Form::kObject, .message = &kForms};

TEST(Json, ValueForms) {
  // A value of the wrong kind gives "form", one of the right kind that is not allowed gives
  // "value". The integer form takes only a plain integer literal, so 1.0, "1" and a number beyond
  // int64 are all form faults, while the whole form also takes strings and exponents and reports
  // 4294967296 as a value fault. A null does not use up an exclusive choice; otherwise the member
  // that comes second gets the fault, whichever it is.
  const std::pair<const char*, std::string> cases[] = {
      {R"("string":"x")", "top:Forms{ string=x } ok"},
      {R"("string":1)", "top:Forms{ form at string: 1"},
      {R"("string":null)", "top:Forms{ string=null } ok"},
      {R"("short":"ab")", "top:Forms{ short=ab } ok"},
      {R"("short":"abc")", "top:Forms{ value at short: abc"},
      {R"("boolean":false)", "top:Forms{ boolean=false } ok"},
      {R"("boolean":"true")", "top:Forms{ form at boolean: true"},
      {R"("integer":-9223372036854775808)", "top:Forms{ integer=-9223372036854775808#-9223372036854775808 } ok"},
      {R"("integer":9223372036854775808)", "top:Forms{ form at integer: 9223372036854775808"},
      {R"("integer":1.0)", "top:Forms{ form at integer: 1.0"},
      {R"("integer":"1")", "top:Forms{ form at integer: 1"},
      {R"("whole":"4.2e1")", "top:Forms{ whole=4.2e1#42 } ok"},
      {R"("whole":4294967296)", "top:Forms{ value at whole: 4294967296"},
      {R"("whole":-1)", "top:Forms{ value at whole: -1"},
      {R"("whole":true)", "top:Forms{ form at whole"},
      {R"("enum":7)", "top:Forms{ enum=7#7 } ok"},
      {R"("enum":"ab")", "top:Forms{ enum=ab } ok"},
      {R"("enum":"abc")", "top:Forms{ value at enum: abc"},
      {R"("enum":2147483648)", "top:Forms{ value at enum: 2147483648"},
      {R"("enum":[])", "top:Forms{ form at enum"},
      {R"("object":{"i":true,"j":[{}]})", "top:Forms{ object:Inner{ i=true } } ok"},
      {R"("object":[])", "top:Forms{ form at object"},
      {R"("free":{"i":"not read"})", "top:Forms{ } ok"},
      {R"("free":"x")", "top:Forms{ form at free: x"},
      {R"("map":{"a":"1","b":null,"a":"2"})", "top:Forms{ map{ m<a>=1 m<b>=null m<a>=2 } } ok"},
      {R"("map":{"a":1})", "top:Forms{ map{ form at m: 1"},
      {R"("list":[1,null,"2"])", "top:Forms{ list{ list[0]=1#1 list[1]=null list[2]=2#2 } } ok"},
      {R"("list":1)", "top:Forms{ form at list: 1"},
      {R"("list":[[1]])", "top:Forms{ list{ form at list"},
      {R"("one":"a","two":null)", "top:Forms{ one=a two=null } ok"},
      {R"("one":"a","two":{})", "top:Forms{ one=a exclusive at two"},
      {R"("two":{},"one":"a")", "top:Forms{ two:Inner{ } exclusive at one"},
  };
  for (const auto& [members, outcome] : cases) {
    EXPECT_EQ(readWith(kFormsTop, "{" + std::string(members) + "}"), outcome) << members;
  }
}

TEST(Json, TheReadingRefusesValues) {
  Recorder r(kFormsTop);
  r.refuseNull = true;
  json::read(R"({"string":"a","list":[1,null]})", {}, r);
  EXPECT_EQ(r.outcome(), "top:Forms{ string=a list{ list[0]=1#1 list[1]=null refused at list");
  // The outcome names only the field, so the position is checked here: the null is the second
  // element, which has index 1.
  EXPECT_EQ(r.fault()->place.index, 1u);
  EXPECT_TRUE(r.fault()->place.element);
}

// A typed message: "kind" names the message of the other members.
constexpr Field kCatFields[] = {{.name = "purr", .form = Form::kBoolean}, {.name = "toy", .form = Form::kAny}};
constexpr Field kDogFields[] = {{.name = "bark"}};
constexpr Message kCat{"Cat", kCatFields};
constexpr Message kDog{"Dog", kDogFields};
// A null result means that the name stands for no message; the reading then ends with kUntyped, as
// for "fish".
const Message* animalNamed(std::string_view name) {
  if (name == "cat") return &kCat;
  if (name == "dog") return &kDog;
  return nullptr;
}
// Has no members of its own. The type key belongs to every animal, so "kind" passes even when
// unknown keys are refused.
constexpr Message kAnimal{.name = "Animal", .typeKey = "kind", .typeNamed = animalNamed};
constexpr Field kAnimals{.name = "animals", .form = Form::kObject, .list = true, .message = &kAnimal};

TEST(Json, TypedMessagesWaitForTheirType) {
  // Members that come before the type are held back and then delivered in their written order once
  // it is known. They are checked against that type: "purr" ahead of "dog" opens a Dog and then
  // fails as an unknown key. A "kind" nested inside "toy" does not name the type. An empty object
  // needs no type and logs nothing, whereas one with members but no usable type is a fault.
  const std::pair<const char*, std::string> cases[] = {
      {R"([{"kind":"dog","bark":"woof"}])", "animals{ animals[0]:Dog{ bark=woof } } ok"},
      {R"([{"toy":{"kind":"x"},"purr":true,"kind":"cat"},{}])",
       R"(animals{ animals[0]:Cat{ toy={"kind":"x"} purr=true } } ok)"},
      {R"([{"bark":"woof"}])", "animals{ untyped at animals"},
      {R"([{"kind":5}])", "animals{ untyped at animals"},
      {R"([{"kind":"fish"}])", "animals{ untyped at animals"},
      {R"([{"purr":true,"kind":"dog"}])", "animals{ animals[0]:Dog{ unknown key at animals: purr"},
      {R"([{"kind":"dog","kind":"dog"}])", "animals{ animals[0]:Dog{ repeated key at animals: kind"},
  };
  for (const auto& [text, outcome] : cases) {
    EXPECT_EQ(readWith(kAnimals, text, {}, {.refuseRepeated = true, .refuseUnknown = true}), outcome) << text;
  }
}

TEST(Json, OneTextForSeveralReadingsEachEndingAtItsOwnFault) {
  Recorder strict(kKeysTop, {.refuseUnknown = true});
  Recorder lenient(kKeysTop);
  json::Reading* const both[] = {&strict, &lenient};
  // The unknown key ends the strict reading only; the lenient one goes on to the end of the same
  // text.
  json::read(R"({"x":1,"name":"a"})", {}, both);
  EXPECT_EQ(strict.outcome(), "top:Keys{ unknown key at top: x");
  EXPECT_EQ(lenient.outcome(), "top:Keys{ name=a } ok");

  Recorder first(kKeysTop);
  Recorder second(kAnyValue);
  json::Reading* const again[] = {&first, &second};
  // The stray x comes after a complete object, and this fault belongs to the text, so both
  // readings get it even though neither had a complaint of its own.
  json::read(R"({"name":"a"} x)", {}, again);
  EXPECT_EQ(first.fault()->cause, Cause::kSyntax);
  EXPECT_EQ(second.fault()->cause, Cause::kSyntax);
}

}  // namespace
