// Strict reading of JSON texts by tables that say what a reading takes.
//
// A text must be exactly one JSON value with nothing but JSON white space
// around it: an empty text, anything after the value and a byte-order mark
// before it fail. Strings must be valid UTF-8, unless TextRules say to read
// each byte that is not as U+FFFD; a number beyond the range of a double
// fails, and so does nesting deeper than TextRules::maxDepth objects and
// arrays. The text is read event by event with a stack of its own, so deep
// nesting costs heap and not the call stack.
//
// A reading describes the value it takes by a Field: its Form and, for an
// object, the Message whose fields name the object's keys. A key names a
// field by its name or its other name, exactly or with letter case folded
// (KeyRules); of a repeated key the last value counts, or the repeat fails;
// the value of a key that names no field is skipped, whatever well-formed
// value it is, or the key fails. Each value of a field goes to the reading
// once it has the field's form: scalars, null and kAny values to value(),
// objects of a message or map and lists between enter() and leave(). The
// first value that does not have its form, or that the reading refuses,
// ends the reading with a Fault, and so does the first fault of the text;
// the reading words it. One text may be read once for several readings:
// each ends at its own first fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::json {

enum class Kind : std::uint8_t { kNull, kBoolean, kNumber, kString, kObject, kArray };

// The kind as error texts name it: "null", "a boolean", "a number",
// "a string", "an object", "an array".
std::string_view kindName(Kind kind);

using WholeNumber = __int128;

enum class Range : std::uint8_t { kInt32, kInt64, kUint32, kUint64 };

// The value of `literal` when it is exactly one JSON number that denotes a
// whole number within `range`: "503", "503.0", "5.03e2" and "-0" are whole
// numbers; "1.5" and "1e-3" are not.
std::optional<WholeNumber> wholeNumber(std::string_view literal, Range range);

// The form that a field's value must have. Null is of every form.
enum class Form : std::uint8_t {
  kString,   // a string; its text passes Field::accepts when that is set
  kBoolean,  // true or false
  kInteger,  // a number written without fraction or exponent, within 64 bits
  kWhole,    // a whole number within Field::range, as a number or as a string that holds one
  kEnum,     // a number within 32 bits, or a string that passes Field::accepts when that is set
  kObject,   // an object of Field::message; without a message, any object, skipped unseen
  kMap,      // an object whose keys are free and whose values have the form of Field::values
  kAny,      // any value; an object or array comes whole, as compact JSON text
};

struct Message;

struct Field {
  std::string_view name = {};
  std::string_view otherName = {};   // a second spelling of the key, or empty
  Form form = Form::kString;
  bool list = false;                 // an array of values of the form; null elements go to the reading
  const Message* message = nullptr;  // kObject
  const Field* values = nullptr;     // kMap: the form of every value
  Range range = Range::kInt32;       // kWhole
  bool (*accepts)(std::string_view text) = nullptr;  // kString, kEnum
  bool exclusive = false;  // at most one exclusive field of an object holds a value other than null
  std::uint8_t target = 0;  // the reading's own mark of what the value becomes
};

// An object's keys, at most 64 fields. A typed message names the message of
// each of its objects by the string value of the object's type key; the
// other members wait until that key is read. An empty object of a typed
// message is passed over.
struct Message {
  std::string_view name = {};
  std::span<const Field> fields = {};
  std::string_view typeKey = {};
  const Message* (*typeNamed)(std::string_view type) = nullptr;
  std::uint8_t target = 0;  // the reading's own mark
};

// Where a value stands. Views are valid for the call they are passed to.
struct Place {
  const Field* field = nullptr;      // whose value it is; the reading's top field for the whole text
  const Message* owner = nullptr;    // the message that names the field; none for the top value and map values
  const Message* message = nullptr;  // enter(): the message of the object; for a typed one, the named message
  bool element = false;              // one element of the field's list
  std::size_t index = 0;             // an element: its position
  std::string_view key = {};         // a map value: its key
};

struct Value {
  Kind kind = Kind::kNull;
  bool boolean = false;
  // A string's text; a number as written, an integer in decimal form; for
  // kAny, an object or array as compact JSON text, keys in the order of the
  // text.
  std::string_view text = {};
  WholeNumber whole = 0;  // a number of kInteger, kWhole or kEnum, and a string of kWhole
};

struct Fault {
  enum class Cause : std::uint8_t {
    kByteOrderMark,  // before the value
    kSyntax,         // the text is not one JSON value; `text` says why
    kTooDeep,        // `text` says how deep
    kForm,           // the value at `place` is not of its form
    kValue,          // the value at `place` has the form's kind, not its value: range, name or text test
    kRefused,        // the reading refused the value at `place`
    kRepeatedKey,    // `place` is a field met before in its object; for a map, `text` is the key
    kUnknownKey,     // `text` is a key that `place.message` does not name
    kExclusive,      // `place` is an exclusive field beside `other`, which holds a value
    kUntyped,        // an object of the typed message `place.message` names no message
  };
  Cause cause = Cause::kSyntax;
  Place place = {};  // without its key
  Kind got = Kind::kNull;        // kForm, kValue, kRefused: the kind of the value
  std::string text = {};         // kForm, kValue, kRefused: a string's or number's text
  const Field* other = nullptr;  // kExclusive
};

struct KeyRules {
  // ASCII capitals, U+017F (long s) and U+212A (Kelvin sign) in a key read
  // as the lower-case letters they fold to; the table's names are lower case.
  bool foldCase = false;
  bool refuseRepeated = false;  // else the last value counts
  bool refuseUnknown = false;   // else the value is skipped
};

// How a text is read, for all its readings.
struct TextRules {
  std::size_t maxDepth = 0;     // most objects and arrays open at once; 0: no bound
  bool replaceBadUtf8 = false;  // read each byte that is not valid UTF-8 as U+FFFD; else fail
  bool quoteText = false;       // a syntax fault's text may quote the text; else it shows none of it
};

class Reading {
 public:
  Reading(const Field& top, KeyRules keys) : top_(top), keys_(keys) {}
  virtual ~Reading() = default;
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  const Field& top() const { return top_; }
  const KeyRules& keys() const { return keys_; }
  // The fault that ended the reading, once read() is done; none when it took
  // the whole text.
  const std::optional<Fault>& fault() const { return fault_; }

  // A scalar or null, or a kAny object or array; false refuses it.
  virtual bool value(const Place& place, const Value& value) = 0;
  // An object of a message or map, or a field's list, begins or ends.
  virtual void enter(const Place& /*place*/) {}
  virtual void leave(const Place& /*place*/) {}

 private:
  friend void read(std::string_view text, const TextRules& rules, std::span<Reading* const> readings);

  const Field& top_;
  KeyRules keys_;
  std::optional<Fault> fault_;
};

// Reads `text` once for every one of `readings`.
void read(std::string_view text, const TextRules& rules, std::span<Reading* const> readings);
void read(std::string_view text, const TextRules& rules, Reading& reading);

// `text` as a JSON string, in double quotes with the escapes JSON needs.
std::string quoted(std::string_view text);

// A well-formed JSON text written anew: keys in byte order, of a repeated
// key the last value, numbers in their shortest form, indented by two blanks.
std::string indented(std::string_view text);

}  // namespace platform::json
