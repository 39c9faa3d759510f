#include "platform/json.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace platform::json {
namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---- Numbers

constexpr long kExponentLimit = 100'000;  // far beyond any 64-bit value
constexpr long kMaxDigits = 20;           // digits of the largest 64-bit value

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `pos` past a run of digits; false when there is none.
bool skipDigits(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && isDigit(s[pos])) ++pos;
  return pos > start;
}

// The whole number that `literal` denotes, when it is within 64 bits
// (signed or unsigned).
std::optional<WholeNumber> wholeValue(std::string_view literal) {
  std::size_t pos = 0;
  const bool negative = pos < literal.size() && literal[pos] == '-';
  if (negative) ++pos;

  const std::size_t intStart = pos;
  if (!skipDigits(literal, pos)) return std::nullopt;
  if (literal[intStart] == '0' && pos - intStart > 1) return std::nullopt;
  std::string digits(literal.substr(intStart, pos - intStart));
  long point = static_cast<long>(digits.size());

  if (pos < literal.size() && literal[pos] == '.') {
    const std::size_t fracStart = ++pos;
    if (!skipDigits(literal, pos)) return std::nullopt;
    digits += literal.substr(fracStart, pos - fracStart);
  }
  if (pos < literal.size() && (literal[pos] == 'e' || literal[pos] == 'E')) {
    ++pos;
    const bool negativeExponent = pos < literal.size() && literal[pos] == '-';
    if (pos < literal.size() && (literal[pos] == '-' || literal[pos] == '+')) ++pos;
    long exponent = 0;
    const std::size_t expStart = pos;
    for (; pos < literal.size() && isDigit(literal[pos]); ++pos) {
      exponent = std::min(kExponentLimit, exponent * 10 + (literal[pos] - '0'));
    }
    if (pos == expStart) return std::nullopt;
    point += negativeExponent ? -exponent : exponent;
  }
  if (pos != literal.size()) return std::nullopt;

  // The value is `digits` with the decimal point after `point` of them.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return WholeNumber{0};
  digits.erase(0, first);
  point -= static_cast<long>(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  if (point < static_cast<long>(digits.size())) return std::nullopt;  // a fraction remains
  if (point > kMaxDigits) return std::nullopt;

  unsigned __int128 magnitude = 0;
  for (long i = 0; i < point; ++i) {
    const int digit = i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + static_cast<unsigned>(digit);
  }
  if (magnitude > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  const auto value = static_cast<WholeNumber>(magnitude);
  return negative ? -value : value;
}

template <class T>
bool fits(WholeNumber v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

bool inRange(WholeNumber v, Range range) {
  switch (range) {
    case Range::kInt32: return fits<std::int32_t>(v);
    case Range::kInt64: return fits<std::int64_t>(v);
    case Range::kUint32: return fits<std::uint32_t>(v);
    case Range::kUint64: return fits<std::uint64_t>(v);
  }
  return false;
}

bool isIntegerLiteral(std::string_view literal) { return literal.find_first_of(".eE") == std::string_view::npos; }

// ---- Keys

// The simple case folding of the characters that keys use: ASCII capitals,
// and the two characters beyond ASCII that fold to an ASCII letter.
char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == U'\u017F') return U's';
  if (c == U'\u212A') return U'k';
  return c;
}

// True when `key` folds to `name`, which is lower case.
bool foldsTo(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char expected : name) {
    if (i == key.size()) return false;
    const Utf8Char c = decodeUtf8(key.substr(i));
    if (c.length == 0 || foldCase(c.codePoint) != static_cast<unsigned char>(expected)) return false;
    i += c.length;
  }
  return i == key.size();
}

bool names(const Field& field, std::string_view key, bool folded) {
  if (folded) return foldsTo(key, field.name) || (!field.otherName.empty() && foldsTo(key, field.otherName));
  return key == field.name || (!field.otherName.empty() && key == field.otherName);
}

// ---- Events

enum class Event : std::uint8_t {
  kNull, kBoolean, kNumber, kString, kBeginObject, kKey, kEndObject, kBeginArray, kEndArray
};

struct Token {
  Event event;
  bool boolean = false;
  std::string_view text = {};  // a string, key or number
};

// A token kept while an object waits for its type.
struct KeptToken {
  Event event;
  bool boolean;
  std::string text;

  Token token() const { return {event, boolean, text}; }
};

Kind kindOf(Event event) {
  switch (event) {
    case Event::kBoolean: return Kind::kBoolean;
    case Event::kNumber: return Kind::kNumber;
    case Event::kString: return Kind::kString;
    case Event::kBeginObject: return Kind::kObject;
    case Event::kBeginArray: return Kind::kArray;
    default: return Kind::kNull;
  }
}

bool opens(Event e) { return e == Event::kBeginObject || e == Event::kBeginArray; }
bool closes(Event e) { return e == Event::kEndObject || e == Event::kEndArray; }

// An object or array of kAny being written out as compact JSON text.
struct Capture {
  Place place;
  Kind kind = Kind::kNull;
  std::string text = {};
  std::vector<bool> started = {};  // of each open container: whether a member has come
  bool afterKey = false;

  // Puts the comma before a member, unless it is a key's value or the first.
  void separate() {
    if (std::exchange(afterKey, false)) return;
    if (started.back()) text += ',';
    started.back() = true;
  }

  // Takes one token; true once the captured value is complete.
  bool take(const Token& t) {
    switch (t.event) {
      case Event::kKey:
        separate();
        text += quoted(t.text);
        text += ':';
        afterKey = true;
        return false;
      case Event::kBeginObject:
      case Event::kBeginArray:
        separate();
        text += t.event == Event::kBeginObject ? '{' : '[';
        started.push_back(false);
        return false;
      case Event::kEndObject:
      case Event::kEndArray:
        text += t.event == Event::kEndObject ? '}' : ']';
        started.pop_back();
        return started.empty();
      case Event::kNull: separate(); text += "null"; return false;
      case Event::kBoolean: separate(); text += t.boolean ? "true" : "false"; return false;
      case Event::kNumber: separate(); text += t.text; return false;
      case Event::kString: separate(); text += quoted(t.text); return false;
    }
    return false;
  }
};

// One reading's walk through the text's tokens, by its tables.
class Walker {
 public:
  explicit Walker(Reading& reading) : reading_(reading), rules_(reading.keys()) {}

  bool failed() const { return fault_.has_value(); }
  std::optional<Fault>& fault() { return fault_; }

  // Takes the next token; false once the reading has failed.
  bool feed(const Token& t) {
    if (fault_) return false;
    if (capture_) {
      if (capture_->take(t)) return finishCapture();
      return true;
    }
    if (skipped_ > 0) {
      if (opens(t.event)) ++skipped_;
      if (closes(t.event)) --skipped_;
      return true;
    }
    if (!frames_.empty() && frames_.back().type == Frame::kTyped) return waitForType(t);
    switch (t.event) {
      case Event::kKey: return key(t.text);
      case Event::kEndObject:
      case Event::kEndArray: return close();
      default: break;
    }
    const std::optional<Place> place = nextPlace();
    if (!place) {
      if (opens(t.event)) skipped_ = 1;
      return true;
    }
    return take(*place, t);
  }

  bool fail(Fault f) {
    if (!fault_) {
      f.place.key = {};
      fault_ = std::move(f);
    }
    return false;
  }

 private:
  struct Frame {
    enum Type : std::uint8_t { kMessage, kList, kMap, kTyped } type;
    Place place = {};                         // where the object or array stands
    std::string_view typeKey = {};            // of a typed message: its type key
    const Field* pending = nullptr;           // kMessage: the field of the value that comes next
    std::uint64_t seen = 0;                   // kMessage: the fields met, by index
    const Field* exclusive = nullptr;         // kMessage: the exclusive field that holds a value
    std::size_t elements = 0;                 // kList
    std::string key = {};                     // kMap: the key of the value that comes next
    std::set<std::string, std::less<>> keys = {};  // kMap: the keys met, when repeats are refused
    std::vector<KeptToken> waiting = {};      // kTyped: the members before the type key
    int waitingDepth = 0;                     // kTyped: containers open among them
    bool typeNext = false;                    // kTyped: the next value is the type key's
  };

  // Where the next value goes; none when it is skipped.
  std::optional<Place> nextPlace() {
    if (frames_.empty()) return Place{.field = &reading_.top()};
    Frame& f = frames_.back();
    switch (f.type) {
      case Frame::kList:
        return Place{.field = f.place.field, .owner = f.place.owner, .element = true, .index = f.elements++};
      case Frame::kMap: return Place{.field = f.place.field->values, .key = f.key};
      default: break;
    }
    const Field* field = std::exchange(f.pending, nullptr);
    if (field == nullptr) return std::nullopt;
    return Place{.field = field, .owner = f.place.message};
  }

  bool key(std::string_view k) {
    Frame& f = frames_.back();
    if (f.type == Frame::kMap) {
      if (rules_.refuseRepeated && !f.keys.emplace(k).second) {
        return fail({.cause = Fault::Cause::kRepeatedKey, .place = f.place, .text = std::string(k)});
      }
      f.key = k;
      return true;
    }
    const Message& m = *f.place.message;
    f.pending = nullptr;
    // A typed message became one when its type key came, so the key seen
    // again here is a repeat.
    if (!f.typeKey.empty() && k == f.typeKey) {
      if (rules_.refuseRepeated) {
        return fail({.cause = Fault::Cause::kRepeatedKey, .place = f.place, .text = std::string(k)});
      }
      return true;
    }
    const auto field = std::ranges::find_if(m.fields, [&](const Field& x) { return names(x, k, rules_.foldCase); });
    if (field == m.fields.end()) {
      if (!rules_.refuseUnknown) return true;
      return fail({.cause = Fault::Cause::kUnknownKey, .place = f.place, .text = std::string(k)});
    }
    const std::uint64_t bit = std::uint64_t{1} << (field - m.fields.begin());
    if ((f.seen & bit) != 0 && rules_.refuseRepeated) {
      return fail({.cause = Fault::Cause::kRepeatedKey, .place = {.field = &*field, .owner = &m}});
    }
    f.seen |= bit;
    f.pending = &*field;
    return true;
  }

  bool close() {
    const Place place = frames_.back().place;
    frames_.pop_back();
    reading_.leave(place);
    return true;
  }

  // The value that `t` begins, for `p`.
  bool take(const Place& p, const Token& t) {
    const Field& f = *p.field;
    const bool wholeList = f.list && !p.element;
    switch (t.event) {
      case Event::kNull: return deliver(p, Value{});
      case Event::kBeginArray:
        if (wholeList) return open(Frame::kList, p);
        if (f.form == Form::kAny) return holdExclusive(p) && startCapture(p, t);
        return wrongForm(p, t);
      case Event::kBeginObject:
        if (wholeList) return wrongForm(p, t);
        if (!holdExclusive(p)) return false;
        return object(p, t);
      default:
        if (wholeList) return wrongForm(p, t);
        if (!holdExclusive(p)) return false;
        return scalar(p, t);
    }
  }

  bool object(const Place& p, const Token& t) {
    const Field& f = *p.field;
    switch (f.form) {
      case Form::kObject: {
        if (f.message == nullptr) {
          skipped_ = 1;
          return true;
        }
        Place inner = p;
        inner.message = f.message;
        if (f.message->typeNamed != nullptr) {
          frames_.push_back({.type = Frame::kTyped, .place = inner, .typeKey = f.message->typeKey});
          return true;
        }
        return open(Frame::kMessage, inner);
      }
      case Form::kMap: return open(Frame::kMap, p);
      case Form::kAny: return startCapture(p, t);
      default: return wrongForm(p, t);
    }
  }

  bool scalar(const Place& p, const Token& t) {
    const Field& f = *p.field;
    Value v{.kind = kindOf(t.event), .boolean = t.boolean, .text = t.text};
    switch (f.form) {
      case Form::kString:
        if (v.kind != Kind::kString) return wrongForm(p, t);
        if (f.accepts != nullptr && !f.accepts(t.text)) return wrongValue(p, t);
        break;
      case Form::kBoolean:
        if (v.kind != Kind::kBoolean) return wrongForm(p, t);
        break;
      case Form::kInteger: {
        if (v.kind != Kind::kNumber || !isIntegerLiteral(t.text)) return wrongForm(p, t);
        const std::optional<WholeNumber> n = wholeNumber(t.text, Range::kInt64);
        if (!n) return wrongForm(p, t);
        v.whole = *n;
        break;
      }
      case Form::kWhole: {
        if (v.kind != Kind::kNumber && v.kind != Kind::kString) return wrongForm(p, t);
        const std::optional<WholeNumber> n = wholeNumber(t.text, f.range);
        if (!n) return wrongValue(p, t);
        v.whole = *n;
        break;
      }
      case Form::kEnum:
        if (v.kind == Kind::kNumber) {
          const std::optional<WholeNumber> n = wholeNumber(t.text, Range::kInt32);
          if (!n) return wrongValue(p, t);
          v.whole = *n;
        } else if (v.kind != Kind::kString) {
          return wrongForm(p, t);
        } else if (f.accepts != nullptr && !f.accepts(t.text)) {
          return wrongValue(p, t);
        }
        break;
      case Form::kAny: break;
      case Form::kObject:
      case Form::kMap: return wrongForm(p, t);
    }
    return deliver(p, v);
  }

  // An exclusive field is to hold a value: no other of its object may.
  bool holdExclusive(const Place& p) {
    if (!p.field->exclusive || p.element || frames_.empty()) return true;
    Frame& owner = frames_.back();
    if (owner.exclusive != nullptr) {
      return fail({.cause = Fault::Cause::kExclusive, .place = p, .other = owner.exclusive});
    }
    owner.exclusive = p.field;
    return true;
  }

  bool open(Frame::Type type, const Place& p) {
    reading_.enter(p);
    frames_.push_back({.type = type, .place = p});
    return true;
  }

  // The members of an object of a typed message wait for its type key.
  bool waitForType(const Token& t) {
    Frame& f = frames_.back();
    if (f.typeNext) {
      if (t.event != Event::kString) return untyped(f.place);
      const Message* named = f.place.message->typeNamed(t.text);
      if (named == nullptr) return untyped(f.place);
      return resolve(*named);
    }
    if (f.waitingDepth == 0) {
      if (t.event == Event::kKey && t.text == f.typeKey) {
        f.typeNext = true;
        return true;
      }
      if (t.event == Event::kEndObject) {
        if (!f.waiting.empty()) return untyped(f.place);
        frames_.pop_back();  // an empty object is passed over
        return true;
      }
    }
    if (opens(t.event)) ++f.waitingDepth;
    if (closes(t.event)) --f.waitingDepth;
    f.waiting.push_back({t.event, t.boolean, std::string(t.text)});
    return true;
  }

  bool resolve(const Message& named) {
    Frame& f = frames_.back();
    std::vector<KeptToken> waiting = std::move(f.waiting);
    f.type = Frame::kMessage;
    f.place.message = &named;
    reading_.enter(f.place);
    for (const KeptToken& kept : waiting) {
      if (!feed(kept.token())) return false;
    }
    return true;
  }

  bool startCapture(const Place& p, const Token& t) {
    capture_.emplace(Capture{.place = p, .kind = kindOf(t.event)});
    capture_->text = t.event == Event::kBeginObject ? "{" : "[";
    capture_->started.push_back(false);
    return true;
  }

  bool finishCapture() {
    const Capture c = std::move(*capture_);
    capture_.reset();
    return deliver(c.place, Value{.kind = c.kind, .text = c.text});
  }

  bool deliver(const Place& p, const Value& v) {
    if (reading_.value(p, v)) return true;
    return fail({.cause = Fault::Cause::kRefused, .place = p, .got = v.kind, .text = std::string(v.text)});
  }

  bool wrongForm(const Place& p, const Token& t) { return faultAt(Fault::Cause::kForm, p, t); }
  bool wrongValue(const Place& p, const Token& t) { return faultAt(Fault::Cause::kValue, p, t); }
  bool untyped(const Place& p) { return fail({.cause = Fault::Cause::kUntyped, .place = p}); }

  bool faultAt(Fault::Cause cause, const Place& p, const Token& t) {
    return fail({.cause = cause, .place = p, .got = kindOf(t.event), .text = std::string(t.text)});
  }

  Reading& reading_;
  const KeyRules rules_;
  std::deque<Frame> frames_;  // a deque: a place's key views a frame's key, which must not move
  int skipped_ = 0;           // containers open inside a skipped value
  std::optional<Capture> capture_;
  std::optional<Fault> fault_;
};

// The words of the JSON library's parse error: its tag dropped and, unless
// the text may be quoted, the echo of the text ("; last read: ...") and what
// follows it left out.
std::string syntaxText(const nlohmann::detail::exception& e, bool quoteText) {
  if (e.id == 406 && !quoteText) return "a number beyond the range of a double";
  std::string_view what = e.what();
  if (const std::size_t close = what.find("] "); what.starts_with('[') && close != std::string_view::npos) {
    what.remove_prefix(close + 2);
  }
  if (!quoteText) what = what.substr(0, what.find("; last read"));
  return std::string(what);
}

// Turns the JSON library's events into tokens for every walker that has
// not failed, and owns what is the text's: its depth and its syntax.
class Driver final : public Sax {
 public:
  Driver(const TextRules& rules, std::span<Walker> walkers) : rules_(rules), walkers_(walkers) {}

  bool null() override { return feed({Event::kNull}); }
  bool boolean(bool v) override { return feed({Event::kBoolean, v}); }
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& literal) override { return feed({Event::kNumber, false, literal}); }
  bool string(string_t& v) override { return feed({Event::kString, false, v}); }
  bool binary(binary_t&) override { return failAll({.cause = Fault::Cause::kSyntax, .text = "a binary value"}); }
  bool start_object(std::size_t) override { return enterLevel() && feed({Event::kBeginObject}); }
  bool key(string_t& k) override { return feed({Event::kKey, false, k}); }
  bool end_object() override { return leaveLevel() && feed({Event::kEndObject}); }
  bool start_array(std::size_t) override { return enterLevel() && feed({Event::kBeginArray}); }
  bool end_array() override { return leaveLevel() && feed({Event::kEndArray}); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return failAll({.cause = Fault::Cause::kSyntax, .text = syntaxText(e, rules_.quoteText)});
  }

  bool failAll(const Fault& f) {
    for (Walker& w : walkers_) w.fail(f);
    return false;
  }

  bool failed() const {
    return std::ranges::all_of(walkers_, [](const Walker& w) { return w.failed(); });
  }

 private:
  bool feed(const Token& t) {
    bool anyLeft = false;
    for (Walker& w : walkers_) {
      if (!w.failed()) anyLeft = w.feed(t) || anyLeft;
    }
    return anyLeft;
  }

  bool number(std::string text) {
    number_ = std::move(text);
    return feed({Event::kNumber, false, number_});
  }

  bool enterLevel() {
    if (rules_.maxDepth != 0 && depth_ == rules_.maxDepth) {
      return failAll({.cause = Fault::Cause::kTooDeep,
                      .text = "nesting deeper than " + std::to_string(rules_.maxDepth) + " levels"});
    }
    ++depth_;
    return true;
  }

  bool leaveLevel() {
    --depth_;
    return true;
  }

  const TextRules& rules_;
  std::span<Walker> walkers_;
  std::size_t depth_ = 0;
  std::string number_;
};

// Builds the library's own tree of a well-formed text, for writing it anew.
// Every open container is an element of its parent that gets no sibling
// while it is open, so the pointers on the stack stay valid.
class TreeBuilder final : public Sax {
 public:
  nlohmann::json root;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  nlohmann::json& add(nlohmann::json value) {
    if (open_.empty()) return root = std::move(value);
    nlohmann::json& parent = *open_.back();
    if (parent.is_array()) return parent.emplace_back(std::move(value));
    return parent[key_] = std::move(value);  // of a repeated key, the last value
  }
  bool put(nlohmann::json value) {
    add(std::move(value));
    return true;
  }
  bool open(nlohmann::json container) {
    open_.push_back(&add(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<nlohmann::json*> open_;
  std::string key_;
};

// The one parse of the JSON library that every reading goes through.
bool parse(std::string_view text, Sax& sax) {
  try {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

std::optional<WholeNumber> wholeNumber(std::string_view literal, Range range) {
  const std::optional<WholeNumber> value = wholeValue(literal);
  if (!value || !inRange(*value, range)) return std::nullopt;
  return value;
}

void read(std::string_view text, const TextRules& rules, std::span<Reading* const> readings) {
  std::vector<Walker> walkers;
  walkers.reserve(readings.size());
  for (Reading* r : readings) walkers.emplace_back(*r);
  Driver driver(rules, walkers);
  std::string repaired;
  if (text.starts_with(kByteOrderMark)) {
    driver.failAll({.cause = Fault::Cause::kByteOrderMark});
  } else {
    if (rules.replaceBadUtf8 && !isValidUtf8(text)) {
      repaired = toValidUtf8(text);
      text = repaired;
    }
    if (!parse(text, driver) && !driver.failed()) {
      driver.failAll({.cause = Fault::Cause::kSyntax, .text = "invalid JSON"});
    }
  }
  for (std::size_t i = 0; i < readings.size(); ++i) readings[i]->fault_ = std::move(walkers[i].fault());
}

void read(std::string_view text, const TextRules& rules, Reading& reading) {
  Reading* const readings[] = {&reading};
  read(text, rules, readings);
}

std::string quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string indented(std::string_view text) {
  TreeBuilder builder;
  if (!parse(text, builder)) return std::string(text);
  return builder.root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return "a boolean";
    case Kind::kNumber: return "a number";
    case Kind::kString: return "a string";
    case Kind::kObject: return "an object";
    case Kind::kArray: return "an array";
  }
  return "a value";
}

}  // namespace platform::json
