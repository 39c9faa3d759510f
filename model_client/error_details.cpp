/*
 * Turns the tree of an error reply into a detail record, or gives up at the first value that is
 * out of form. Control goes from the body to each "details" entry, whose type name selects a table
 * row with the field names and the reader. An object's members are first sorted into slots by
 * field order; the readers then take them by index, so a name list and its reader must change
 * together. A reader reports a fault by returning false, which passes up until the whole record is
 * dropped.
 */
#include "model_client/error_details.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "model_client/duration_text.h"
#include "model_client/json_number.h"
#include "model_client/json_tree.h"

namespace model {
namespace {

using Kind = JsonNode::Kind;

// A field of a message: its JSON name and its name in the schema.
struct FieldName {
  // Either spelling is accepted and leads to the same slot, so an object giving both spellings of
  // one field counts as giving it twice.
  std::string_view json;
  std::string_view proto;
};

// The values of an object's members, one slot per field of its message in
// the order of the field list; a slot is null when the field is absent or
// holds null.
using Fields = std::vector<const JsonNode*>;

// Sorts the members of `object` to `names`; none when `object` is not an
// object, or a key names no field or names a field a second time.
std::optional<Fields> fieldsOf(const JsonNode& object, std::span<const FieldName> names) {
  if (!object.is(Kind::kObject)) return std::nullopt;
  // The slots borrow nodes from the object, so they are usable only while the tree that holds it
  // is alive and unchanged.
  Fields values(names.size(), nullptr);
  // Kept apart from the slots because a null value leaves its slot empty: for "code": null
  // followed by "code": 1 the slot alone would not show the repetition.
  std::vector<bool> seen(names.size(), false);
  for (const auto& [key, value] : object.members) {
    const auto it =
        std::find_if(names.begin(), names.end(), [&](const FieldName& n) { return key == n.json || key == n.proto; });
    if (it == names.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - names.begin());
    if (seen[i]) return std::nullopt;
    seen[i] = true;
    if (!value.is(Kind::kNull)) values[i] = &value;
  }
  return values;
}

// Value readers: an absent value (null pointer) is always of its form.

bool readString(const JsonNode* node, std::string& out) {
  // Success without a write: the caller's variable keeps the value it had, so its initial value
  // acts as the default of an absent field.
  if (node == nullptr) return true;
  if (!node->is(Kind::kString)) return false;
  out = node->text;
  return true;
}

// Takes only the JSON literals; the string "true" is refused, unlike integers, which may also come
// as strings.
bool readBool(const JsonNode* node, bool& out) {
  if (node == nullptr) return true;
  if (!node->is(Kind::kBoolean)) return false;
  out = node->boolean;
  return true;
}

// Both ends are inclusive. Using WholeNumber for them lets one reader serve all the integer types,
// so it has to represent the lowest signed and the highest unsigned 64-bit value alike.
struct IntegerRange {
  WholeNumber min;
  WholeNumber max;
};
// The range of an integer type T, so that callers name the type and not its limits.
template <class T>
constexpr IntegerRange kRangeOf{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};

// A whole number within `range`, as a JSON number or a string holding one.
bool readInteger(const JsonNode* node, IntegerRange range, WholeNumber& out) {
  if (node == nullptr) return true;
  if (!node->is(Kind::kNumber) && !node->is(Kind::kString)) return false;
  // Numbers and strings both carry their characters in the node's text, so one conversion handles
  // both, and a large value is not rounded through a floating-point number on the way here.
  const std::optional<WholeNumber> value = wholeNumberValue(node->text);
  if (!value || *value < range.min || *value > range.max) return false;
  out = *value;
  return true;
}

// Checks the form only, for fields that must be valid but do not enter the record. An absent value
// passes.
bool isInteger(const JsonNode* node, IntegerRange range) {
  WholeNumber ignored = 0;
  return readInteger(node, range, ignored);
}

// Used for matching names only; no position in it is turned into a number. The array size must
// equal the number of names, since a missing one would leave an empty view that matches an empty
// status.
constexpr std::array<std::string_view, 17> kCodeNames = {
    "OK",      "CANCELLED",   "UNKNOWN",      "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED", "NOT_FOUND",
    "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
    "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS", "UNAUTHENTICATED"};

// A canonical status code: one of its names, or a 32-bit number.
bool isStatus(const JsonNode* node) {
  if (node == nullptr) return true;
  // A string is compared with the names alone, byte for byte: "NOT_FOUND" passes, "not_found" and
  // "5" do not.
  if (node->is(Kind::kString)) return std::ranges::find(kCodeNames, node->text) != kCodeNames.end();
  // The kind is tested first because isInteger would let strings through. The number need not
  // belong to a named code: 99 passes.
  return node->is(Kind::kNumber) && isInteger(node, kRangeOf<std::int32_t>);
}

// One or more decimal digits.
bool isDigits(std::string_view s) {
  // The emptiness test is needed because all_of is true for an empty range; without it ".5s" and
  // "1.s" would pass as durations.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Limits the whole seconds of a duration, for either sign, since the "-" is taken off before the
// digits are read.
constexpr std::int64_t kMaxDurationSeconds = 315'576'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A duration in its JSON form: an optional "-", whole seconds, up to nine
// fraction digits after a point, and "s".
bool readDuration(const JsonNode* node, std::chrono::nanoseconds& out) {
  if (node == nullptr) return true;
  if (!node->is(Kind::kString)) return false;
  std::string_view s = node->text;
  // Worked example for "-1.5s": the suffix and the sign come off, "1.5" splits into whole "1" and
  // fraction "5", the fraction becomes 500,000,000 ns, and the negated total is -1,500,000,000 ns.
  if (!s.ends_with('s')) return false;
  s.remove_suffix(1);
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (!isDigits(whole)) return false;
  // The point is tested apart from the fraction so that no point at all is accepted while a point
  // with nothing behind it is refused. A tenth fraction digit is a fault; it is not rounded away.
  if (point != std::string_view::npos && (fraction.size() > 9 || !isDigits(fraction))) return false;
  WholeNumber seconds = 0;
  for (const char c : whole) {
    seconds = seconds * 10 + (c - '0');
    // Testing after each digit keeps the running value small, so a digit string of any length is
    // refused before it could overflow. Leading zeros do no harm: "007s" is 7 seconds.
    if (seconds > kMaxDurationSeconds) return false;
  }
  WholeNumber nanos = 0;
  // Runs nine times whatever the length, filling up with zeros on the right, so "5" means
  // 500,000,000 ns and "05" means 50,000,000 ns. An absent fraction gives 0.
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  WholeNumber total = seconds * kNanosPerSecond + nanos;
  if (negative) total = -total;
  // The accepted seconds reach further than a signed 64-bit count of nanoseconds: 10,000,000,000 s
  // would be 10^19 ns, above the maximum of about 9.22 x 10^18. Such a value is cut to the limit,
  // not refused, and the cast below depends on that.
  total = std::clamp<WholeNumber>(total, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max());
  out = std::chrono::nanoseconds(static_cast<std::int64_t>(total));
  return true;
}

// A list whose every element (null refused) `readElement` accepts.
template <class ReadElement>
bool readList(const JsonNode* node, ReadElement readElement) {
  if (node == nullptr) return true;
  if (!node->is(Kind::kArray)) return false;
  // Stops at the first refused element, so whatever the earlier ones have already written to the
  // caller's output stays there. Callers must drop that output on failure. The null test comes
  // first because a null element, unlike a null field, does not count as absent.
  return std::ranges::all_of(node->elements,
                             [&](const JsonNode& e) { return !e.is(Kind::kNull) && readElement(e); });
}

bool readStringList(const JsonNode* node, std::vector<std::string>& out) {
  // The new string is added before the element is checked, so a failed list leaves an extra empty
  // entry; the caller discards the list then.
  return readList(node, [&](const JsonNode& e) { return readString(&e, out.emplace_back()); });
}

// A map of strings to strings; a key given twice is a fault.
bool readStringMap(const JsonNode* node, std::map<std::string, std::string>& out) {
  if (node == nullptr) return true;
  if (!node->is(Kind::kObject)) return false;
  for (const auto& [key, value] : node->members) {
    // emplace leaves an existing key untouched and reports it in second, which is how a repeated
    // key is noticed. A null value is also refused here, since it is not a string.
    if (!value.is(Kind::kString) || !out.emplace(key, value.text).second) return false;
  }
  return true;
}

// A message all of whose fields are strings, read into `out` in field order.
template <std::size_t N>
bool readStrings(const JsonNode* node, std::span<const FieldName, N> names, std::array<std::string, N>& out) {
  // An absent message leaves all the strings in the array as they were, which is empty for the
  // callers here.
  if (node == nullptr) return true;
  // N comes from both the name list and the array, so a list and an array of different lengths do
  // not compile.
  const std::optional<Fields> f = fieldsOf(*node, names);
  if (!f) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!readString((*f)[i], out[i])) return false;
  }
  return true;
}

// The messages of the ten detail kinds and their parts.

constexpr FieldName kLocalizedMessageFields[] = {{"locale", "locale"}, {"message", "message"}};
// The order of the entries is a contract: readFieldViolation takes them by index 0 to 3. Swapping
// two would put texts in the wrong place without any error.
constexpr FieldName kFieldViolationFields[] = {
    {"field", "field"}, {"description", "description"}, {"reason", "reason"},
    {"localizedMessage", "localized_message"}};
constexpr FieldName kPreconditionViolationFields[] = {
    {"type", "type"}, {"subject", "subject"}, {"description", "description"}};
// readQuotaViolation takes these by index: 0 to 4 are strings, 5 is a map, 6 and 7 are 64-bit
// integers.
constexpr FieldName kQuotaViolationFields[] = {
    {"subject", "subject"},         {"description", "description"},
    {"apiService", "api_service"},  {"quotaMetric", "quota_metric"},
    {"quotaId", "quota_id"},        {"quotaDimensions", "quota_dimensions"},
    {"quotaValue", "quota_value"},  {"futureQuotaValue", "future_quota_value"}};
constexpr FieldName kLinkFields[] = {{"description", "description"}, {"url", "url"}};

bool readFieldViolation(const JsonNode& node, DetailRecord::BadRequest& out) {
  const std::optional<Fields> f = fieldsOf(node, kFieldViolationFields);
  if (!f) return false;
  std::string field, description, reason;
  std::array<std::string, 2> localized;
  // The reason and the localized message are read only to check their form; a fault in either
  // still refuses the violation, although neither is kept.
  if (!readString((*f)[0], field) || !readString((*f)[1], description) || !readString((*f)[2], reason) ||
      !readStrings((*f)[3], std::span(kLocalizedMessageFields), localized)) {
    return false;
  }
  // Nothing is appended until every field has passed, and then one value goes to each list. The
  // lists thus stay equally long and entry i of each belongs to the same violation; an absent
  // field adds an empty string.
  out.fields.push_back(std::move(field));
  out.descriptions.push_back(std::move(description));
  return true;
}

bool readPreconditionViolation(const JsonNode& node, DetailRecord::PreconditionFailure& out) {
  std::array<std::string, 3> v;
  if (!readStrings(&node, std::span(kPreconditionViolationFields), v)) return false;
  // The indexes follow kPreconditionViolationFields: type, subject, description.
  out.types.push_back(std::move(v[0]));
  out.subjects.push_back(std::move(v[1]));
  out.descriptions.push_back(std::move(v[2]));
  return true;
}

bool readQuotaViolation(const JsonNode& node, DetailRecord::QuotaFailure& out) {
  const std::optional<Fields> f = fieldsOf(node, kQuotaViolationFields);
  if (!f) return false;
  // One variable serves the three strings that are checked but not kept; each read may overwrite
  // the one before.
  std::string subject, description, ignored;
  std::map<std::string, std::string> dimensions;
  if (!readString((*f)[0], subject) || !readString((*f)[1], description) || !readString((*f)[2], ignored) ||
      !readString((*f)[3], ignored) || !readString((*f)[4], ignored) || !readStringMap((*f)[5], dimensions) ||
      !isInteger((*f)[6], kRangeOf<std::int64_t>) || !isInteger((*f)[7], kRangeOf<std::int64_t>)) {
    return false;
  }
  out.subjects.push_back(std::move(subject));
  out.descriptions.push_back(std::move(description));
  return true;
}

// Splits each link over two parallel lists; a link without a url still adds an empty one, so the
// positions keep matching.
bool readLink(const JsonNode& node, DetailRecord::Help& out) {
  std::array<std::string, 2> v;
  if (!readStrings(&node, std::span(kLinkFields), v)) return false;
  out.descriptions.push_back(std::move(v[0]));
  out.urls.push_back(std::move(v[1]));
  return true;
}

// Reads one detail with `read` into a fresh value that fills `slot` when it
// is of its form.
template <class Detail, class Read>
bool fillSlot(std::optional<Detail>& slot, Read read) {
  // Starting from a fresh value means that a second detail of the same kind replaces the first as
  // a whole and never merges with it, and that a failed read leaves the slot as it was.
  Detail d;
  if (!read(d)) return false;
  slot = std::move(d);
  return true;
}

// Reads the list `node` element by element into one detail of a kind.
template <class Detail, class ReadElement>
bool fillSlotFromList(std::optional<Detail>& slot, const JsonNode* node, ReadElement readElement) {
  // When the list is absent, readList succeeds without a call to readElement, so the slot is
  // filled with an empty detail and its text line still appears.
  return fillSlot(slot, [&](Detail& d) { return readList(node, [&](const JsonNode& e) { return readElement(e, d); }); });
}

// Like the other readers of this shape, it relies on the order of its field table: reason, domain,
// metadata in kErrorInfoFields.
bool readErrorInfo(const Fields& f, DetailRecord& record) {
  return fillSlot(record.errorInfo, [&](DetailRecord::ErrorInfo& d) {
    return readString(f[0], d.reason) && readString(f[1], d.domain) && readStringMap(f[2], d.metadata);
  });
}

bool readBadRequest(const Fields& f, DetailRecord& record) {
  // A BadRequest has one field, the list of violations, so only slot 0 is passed on; the same goes
  // for the other kinds built from a list.
  return fillSlotFromList(record.badRequest, f[0], readFieldViolation);
}

bool readPreconditionFailure(const Fields& f, DetailRecord& record) {
  return fillSlotFromList(record.preconditionFailure, f[0], readPreconditionViolation);
}

bool readQuotaFailure(const Fields& f, DetailRecord& record) {
  return fillSlotFromList(record.quotaFailure, f[0], readQuotaViolation);
}

bool readRequestInfo(const Fields& f, DetailRecord& record) {
  return fillSlot(record.requestInfo, [&](DetailRecord::RequestInfo& d) {
    return readString(f[0], d.requestId) && readString(f[1], d.servingData);
  });
}

bool readResourceInfo(const Fields& f, DetailRecord& record) {
  return fillSlot(record.resourceInfo, [&](DetailRecord::ResourceInfo& d) {
    return readString(f[0], d.resourceType) && readString(f[1], d.resourceName) && readString(f[2], d.owner) &&
           readString(f[3], d.description);
  });
}

bool readRetryInfo(const Fields& f, DetailRecord& record) {
  // Without a retryDelay the detail still counts and keeps its zero delay, which is shown as "0s".
  return fillSlot(record.retryInfo, [&](DetailRecord::RetryInfo& d) { return readDuration(f[0], d.retryDelay); });
}

bool readDebugInfo(const Fields& f, DetailRecord& record) {
  return fillSlot(record.debugInfo, [&](DetailRecord::DebugInfo& d) {
    // The stack comes first and the detail text second, as in kDebugInfoFields.
    return readStringList(f[0], d.stackEntries) && readString(f[1], d.detail);
  });
}

bool readHelp(const Fields& f, DetailRecord& record) { return fillSlotFromList(record.help, f[0], readLink); }

bool readLocalizedMessage(const Fields& f, DetailRecord& record) {
  return fillSlot(record.localizedMessage, [&](DetailRecord::LocalizedMessage& d) {
    return readString(f[0], d.locale) && readString(f[1], d.message);
  });
}

// The other types that a detail may name. In a typed object their value
// stands under "value"; each is written as its full name, ": " and the value.

constexpr std::string_view kEmptyType = "google.protobuf.Empty";
constexpr std::string_view kStringValueType = "google.protobuf.StringValue";
constexpr std::string_view kBoolValueType = "google.protobuf.BoolValue";
constexpr std::string_view kDurationType = "google.protobuf.Duration";

// Appends without looking for an earlier entry, so a type that occurs twice gives two entries,
// unlike the slots of the ten kinds.
void addOther(DetailRecord& record, std::string_view type, const std::string& value) {
  record.others.push_back(std::string(type) + ": " + value);
}

bool readEmpty(const Fields& f, DetailRecord& record) {
  // Both no value and {} pass; an object with any member is a fault, as is a value of another
  // kind.
  if (f[0] != nullptr && !(f[0]->is(Kind::kObject) && f[0]->members.empty())) return false;
  addOther(record, kEmptyType, "{}");
  return true;
}

bool readStringValue(const Fields& f, DetailRecord& record) {
  std::string value;
  if (!readString(f[0], value)) return false;
  // Writes the value as a quoted JSON string, so a quote inside it is escaped while non-ASCII
  // characters stay as they are. The replace handler matters: by default dump throws on invalid
  // UTF-8, here the bad bytes become the replacement character.
  addOther(record, kStringValueType, nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return true;
}

bool readBoolValue(const Fields& f, DetailRecord& record) {
  // The starting value is what an absent "value" yields, so the entry then reads false.
  bool value = false;
  if (!readBool(f[0], value)) return false;
  addOther(record, kBoolValueType, value ? "true" : "false");
  return true;
}

bool readDurationValue(const Fields& f, DetailRecord& record) {
  std::chrono::nanoseconds value{0};
  if (!readDuration(f[0], value)) return false;
  // The text is rebuilt from the parsed count and not copied from the reply: "1.500s" becomes
  // "1.5s" and "90s" becomes "1m30s".
  addOther(record, kDurationType, durationText(value));
  return true;
}

// Gives readIntegerValue the type name that belongs to T; the specializations below cover the four
// integer types used in kDetailTypes.
template <class T>
constexpr std::string_view kIntegerValueType = "";
template <>
constexpr std::string_view kIntegerValueType<std::int32_t> = "google.protobuf.Int32Value";
template <>
constexpr std::string_view kIntegerValueType<std::int64_t> = "google.protobuf.Int64Value";
template <>
constexpr std::string_view kIntegerValueType<std::uint32_t> = "google.protobuf.UInt32Value";
template <>
constexpr std::string_view kIntegerValueType<std::uint64_t> = "google.protobuf.UInt64Value";

template <class T>
bool readIntegerValue(const Fields& f, DetailRecord& record) {
  WholeNumber value = 0;
  if (!readInteger(f[0], kRangeOf<T>, value)) return false;
  // The cast loses nothing, because readInteger has already held the value to the range of T; it
  // also selects the to_string overload. For a 32-bit signed T, 2147483647 is written out and
  // 2147483648 is refused.
  addOther(record, kIntegerValueType<T>, std::to_string(static_cast<T>(value)));
  return true;
}

constexpr FieldName kErrorInfoFields[] = {{"reason", "reason"}, {"domain", "domain"}, {"metadata", "metadata"}};
constexpr FieldName kBadRequestFields[] = {{"fieldViolations", "field_violations"}};
// Shared by two kinds whose only field has this name; their violations are told apart by the
// reader, not by this list.
constexpr FieldName kViolationsFields[] = {{"violations", "violations"}};
constexpr FieldName kRequestInfoFields[] = {{"requestId", "request_id"}, {"servingData", "serving_data"}};
constexpr FieldName kResourceInfoFields[] = {{"resourceType", "resource_type"},
                                             {"resourceName", "resource_name"},
                                             {"owner", "owner"},
                                             {"description", "description"}};
constexpr FieldName kRetryInfoFields[] = {{"retryDelay", "retry_delay"}};
constexpr FieldName kDebugInfoFields[] = {{"stackEntries", "stack_entries"}, {"detail", "detail"}};
constexpr FieldName kHelpFields[] = {{"links", "links"}};
// Shared by all the types that go to others, so each of their readers finds its value in slot 0.
constexpr FieldName kValueFields[] = {{"value", "value"}};

// Joins what is needed to read one type. The span only refers to a field table, so that table must
// live as long as the row; the ones used here are constants at namespace scope.
struct DetailType {
  std::string_view fullName;
  std::span<const FieldName> fields;
  // Receives the slots in the order of fields, with one more for "@type" at the end. False makes
  // the whole reply unreadable, not just this detail.
  bool (*read)(const Fields&, DetailRecord&);
};

// Supporting a further type takes a row here, with a reader whose indexes fit the field list
// beside it. The order of the rows does not matter, as the names are distinct and compared in
// full.
constexpr DetailType kDetailTypes[] = {
    {"google.rpc.ErrorInfo", kErrorInfoFields, readErrorInfo},
    {"google.rpc.BadRequest", kBadRequestFields, readBadRequest},
    {"google.rpc.PreconditionFailure", kViolationsFields, readPreconditionFailure},
    {"google.rpc.QuotaFailure", kViolationsFields, readQuotaFailure},
    {"google.rpc.RequestInfo", kRequestInfoFields, readRequestInfo},
    {"google.rpc.ResourceInfo", kResourceInfoFields, readResourceInfo},
    {"google.rpc.RetryInfo", kRetryInfoFields, readRetryInfo},
    {"google.rpc.DebugInfo", kDebugInfoFields, readDebugInfo},
    {"google.rpc.Help", kHelpFields, readHelp},
    {"google.rpc.LocalizedMessage", kLocalizedMessageFields, readLocalizedMessage},
    {kEmptyType, kValueFields, readEmpty},
    {kStringValueType, kValueFields, readStringValue},
    {kBoolValueType, kValueFields, readBoolValue},
    {kDurationType, kValueFields, readDurationValue},
    {kIntegerValueType<std::int32_t>, kValueFields, readIntegerValue<std::int32_t>},
    {kIntegerValueType<std::int64_t>, kValueFields, readIntegerValue<std::int64_t>},
    {kIntegerValueType<std::uint32_t>, kValueFields, readIntegerValue<std::uint32_t>},
    {kIntegerValueType<std::uint64_t>, kValueFields, readIntegerValue<std::uint64_t>},
};

// Resolves a type URL by the full name after its last "/".
const DetailType* resolveDetailType(std::string_view typeUrl) {
  const std::size_t slash = typeUrl.rfind('/');
  // For "x/y/google.rpc.Help" the name is "google.rpc.Help"; what stands before it is not checked,
  // and a bare name without a slash resolves too.
  const std::string_view name = slash == std::string_view::npos ? typeUrl : typeUrl.substr(slash + 1);
  const auto it = std::ranges::find(kDetailTypes, name, &DetailType::fullName);
  return it == std::end(kDetailTypes) ? nullptr : it;
}

constexpr std::string_view kTypeKey = "@type";

// One entry of "details": "@type" and the fields of the type it names.
bool readTypedObject(const JsonNode& node, DetailRecord& record) {
  if (!node.is(Kind::kObject)) return false;
  if (node.members.empty()) return true;  // an empty typed object is skipped
  // Searched for before the other members are sorted, because the type decides which keys are
  // allowed; "@type" may therefore stand anywhere in the object. A second one is caught by
  // fieldsOf below.
  const auto typeMember =
      std::ranges::find_if(node.members, [](const auto& m) { return m.first == kTypeKey; });
  if (typeMember == node.members.end() || !typeMember->second.is(Kind::kString)) return false;
  const DetailType* type = resolveDetailType(typeMember->second.text);
  if (type == nullptr) return false;
  std::vector<FieldName> names(type->fields.begin(), type->fields.end());
  // Without this entry fieldsOf would refuse "@type" as an unknown key. It goes last so that the
  // indexes of the type's own fields do not move.
  names.push_back({kTypeKey, kTypeKey});
  const std::optional<Fields> f = fieldsOf(node, names);
  // The reader runs only when all keys have been accepted, and it writes straight into the shared
  // record, so details read before a fault remain there until the caller drops the record.
  return f && type->read(*f, record);
}

// Any other key beside "error" at the top level makes the body unreadable.
constexpr FieldName kReplyFields[] = {{"error", "error"}};
constexpr FieldName kErrorFields[] = {
    {"code", "code"}, {"message", "message"}, {"status", "status"}, {"details", "details"}};

}  // namespace

std::optional<DetailRecord> readErrorDetails(std::string_view body) {
  // The tree has to stay in scope to the end of the function, because all the slots taken below
  // point into it.
  const std::optional<JsonNode> tree = readJsonTree(body);
  if (!tree) return std::nullopt;
  const std::optional<Fields> reply = fieldsOf(*tree, kReplyFields);
  if (!reply) return std::nullopt;
  DetailRecord record;
  // An empty record is not the same as none: {} and {"error": null} are well formed and just hold
  // no details, whereas a body out of form gives nullopt.
  if ((*reply)[0] == nullptr) return record;
  const std::optional<Fields> f = fieldsOf(*(*reply)[0], kErrorFields);
  if (!f) return std::nullopt;
  // Read only to check that it is a string; neither it nor the code and status enter the record.
  std::string message;
  // The order of the tests puts the details last, so they are read only when the other fields are
  // in form. As readInteger takes strings too, a code of "503" passes like 503.
  if (!isInteger((*f)[0], kRangeOf<std::int32_t>) || !readString((*f)[1], message) || !isStatus((*f)[2]) ||
      !readList((*f)[3], [&](const JsonNode& d) { return readTypedObject(d, record); })) {
    // Returning no record also throws away the details that were already read before the fault, so
    // a caller never sees a partial one.
    return std::nullopt;
  }
  return record;
}

}  // namespace model
