#include "model_client/service_error.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/json.h"
#include "platform/utf8.h"

namespace model {
namespace {

namespace json = platform::json;
using json::Field;
using json::Form;
using json::Message;
using json::Range;

constexpr json::TextRules kErrorReplyText{.maxDepth = kMaxErrorReplyDepth};

// ---- The lenient reading

namespace lenient {

// What a value of the lenient reading becomes.
namespace target {
enum : std::uint8_t { kNone, kError, kCode, kMessage, kDetails, kErrors, kItemReason, kItemMessage };
}  // namespace target

// The header fields that an error object may carry are replaced by the
// reply's own; they only have to be of their form.
constexpr Field kHeaderValues{.list = true};

constexpr Field kItemFields[] = {
    {.name = "reason", .target = target::kItemReason},
    {.name = "message", .target = target::kItemMessage},
};
constexpr Message kItem{"error item", kItemFields};

constexpr Field kErrorObjectFields[] = {
    {.name = "code", .form = Form::kInteger, .target = target::kCode},
    {.name = "message", .target = target::kMessage},
    {.name = "details", .form = Form::kAny, .target = target::kDetails},
    {.name = "errors", .form = Form::kObject, .list = true, .message = &kItem, .target = target::kErrors},
    {.name = "body"},
    {.name = "header", .form = Form::kMap, .values = &kHeaderValues},
};
constexpr Message kErrorObject{"error object", kErrorObjectFields};

constexpr Field kReplyFields[] = {
    {.name = "error", .form = Form::kObject, .message = &kErrorObject, .target = target::kError},
};
constexpr Message kReply{"error reply", kReplyFields};
constexpr Field kReplyBody{.name = "the body", .form = Form::kObject, .message = &kReply};
constexpr Field kReplyList{.name = "the body", .form = Form::kObject, .list = true, .message = &kReply};

// The error object as the lenient reading takes it.
struct ErrorObject {
  std::optional<std::int64_t> code;
  std::string message;
  std::string details;
  std::vector<ErrorItem> errorItems;
};

class LenientReading final : public json::Reading {
 public:
  explicit LenientReading(std::string_view body)
      : Reading(body.starts_with('[') ? kReplyList : kReplyBody, {.foldCase = true}) {}

  // The error object of the reply, or of the array's first element.
  std::optional<ErrorObject> object;

  bool value(const json::Place& p, const json::Value& v) override {
    if (v.kind == json::Kind::kNull) {
      if (p.element && p.field->target == target::kErrors) current_->errorItems.emplace_back();
      return true;  // null counts as absent
    }
    switch (p.field->target) {
      case target::kCode: current_->code = static_cast<std::int64_t>(v.whole); break;
      case target::kMessage: current_->message = v.text; break;
      case target::kDetails:
        if (v.kind != json::Kind::kArray) return false;
        current_->details = v.text == "[]" ? "" : v.text;
        break;
      case target::kItemReason: current_->errorItems.back().reason = v.text; break;
      case target::kItemMessage: current_->errorItems.back().message = v.text; break;
      default: break;
    }
    return true;
  }

  void enter(const json::Place& p) override {
    if (p.owner == nullptr) {
      if (!p.field->list || p.element) first_ = p.index == 0;  // a reply, alone or in the array
      return;
    }
    switch (p.field->target) {
      case target::kError: current_ = &(first_ ? object.emplace() : later_.emplace()); break;
      case target::kErrors:
        if (p.element) {
          current_->errorItems.emplace_back();
        } else {
          current_->errorItems.clear();  // a later list replaces an earlier one
        }
        break;
      default: break;
    }
  }

 private:
  bool first_ = true;                 // the reply being read is the first
  ErrorObject* current_ = nullptr;    // the error object being read
  std::optional<ErrorObject> later_;  // of a later element of the array, read for its form
};

}  // namespace lenient

// ---- The strict reading

namespace strict {

constexpr std::int64_t kMaxDurationSeconds = 315'576'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// One or more decimal digits.
bool isDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A duration in its JSON form: an optional "-", whole seconds, up to nine
// fraction digits after a point, and "s"; clamped to the 64-bit range.
std::optional<std::chrono::nanoseconds> durationOf(std::string_view s) {
  if (!s.ends_with('s')) return std::nullopt;
  s.remove_suffix(1);
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (!isDigits(whole)) return std::nullopt;
  if (point != std::string_view::npos && (fraction.size() > 9 || !isDigits(fraction))) return std::nullopt;
  json::WholeNumber seconds = 0;
  for (const char c : whole) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxDurationSeconds) return std::nullopt;
  }
  json::WholeNumber nanos = 0;
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  json::WholeNumber total = seconds * kNanosPerSecond + nanos;
  if (negative) total = -total;
  total = std::clamp<json::WholeNumber>(total, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max());
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

bool isDuration(std::string_view s) { return durationOf(s).has_value(); }

constexpr std::array<std::string_view, 17> kCodeNames = {
    "OK",      "CANCELLED",   "UNKNOWN",      "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED", "NOT_FOUND",
    "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
    "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS", "UNAUTHENTICATED"};

bool isCodeName(std::string_view s) { return std::ranges::find(kCodeNames, s) != kCodeNames.end(); }

// What a value becomes in the record; a field without a target is read for
// its form only.
namespace target {
enum : std::uint8_t {
  kNone,
  kReason,
  kDomain,
  kMetadataEntry,
  kFieldViolation,
  kViolationField,
  kViolationDescription,
  kPreconditionViolation,
  kPreconditionType,
  kPreconditionSubject,
  kPreconditionDescription,
  kQuotaViolation,
  kQuotaSubject,
  kQuotaDescription,
  kRequestId,
  kServingData,
  kResourceType,
  kResourceName,
  kOwner,
  kResourceDescription,
  kRetryDelay,
  kStackEntry,
  kDebugDetail,
  kLink,
  kLinkDescription,
  kLinkUrl,
  kLocale,
  kLocalizedText,
  kOtherValue,
};
}  // namespace target

// The kind of detail that a typed object is, as the target of its message.
namespace kind {
enum : std::uint8_t {
  kNone,
  kErrorInfo,
  kBadRequest,
  kPreconditionFailure,
  kQuotaFailure,
  kRequestInfo,
  kResourceInfo,
  kRetryInfo,
  kDebugInfo,
  kHelp,
  kLocalizedMessage,
  kOther,
};
}  // namespace kind

constexpr Field kString{};
constexpr Field kMetadataValue{.target = target::kMetadataEntry};

// A field violation's own localized message, read for its form only.
constexpr Field kViolationLocalizedMessageFields[] = {{.name = "locale"}, {.name = "message"}};
constexpr Message kViolationLocalizedMessage{"LocalizedMessage", kViolationLocalizedMessageFields};

constexpr Field kFieldViolationFields[] = {
    {.name = "field", .target = target::kViolationField},
    {.name = "description", .target = target::kViolationDescription},
    {.name = "reason"},
    {.name = "localizedMessage", .otherName = "localized_message", .form = Form::kObject,
     .message = &kViolationLocalizedMessage},
};
constexpr Field kPreconditionViolationFields[] = {
    {.name = "type", .target = target::kPreconditionType},
    {.name = "subject", .target = target::kPreconditionSubject},
    {.name = "description", .target = target::kPreconditionDescription},
};
constexpr Field kQuotaViolationFields[] = {
    {.name = "subject", .target = target::kQuotaSubject},
    {.name = "description", .target = target::kQuotaDescription},
    {.name = "apiService", .otherName = "api_service"},
    {.name = "quotaMetric", .otherName = "quota_metric"},
    {.name = "quotaId", .otherName = "quota_id"},
    {.name = "quotaDimensions", .otherName = "quota_dimensions", .form = Form::kMap, .values = &kString},
    {.name = "quotaValue", .otherName = "quota_value", .form = Form::kWhole, .range = Range::kInt64},
    {.name = "futureQuotaValue", .otherName = "future_quota_value", .form = Form::kWhole, .range = Range::kInt64},
};
constexpr Field kLinkFields[] = {
    {.name = "description", .target = target::kLinkDescription},
    {.name = "url", .target = target::kLinkUrl},
};
constexpr Message kFieldViolation{"FieldViolation", kFieldViolationFields};
constexpr Message kPreconditionViolation{"Violation", kPreconditionViolationFields};
constexpr Message kQuotaViolation{"Violation", kQuotaViolationFields};
constexpr Message kLink{"Link", kLinkFields};

// The ten kinds of detail.
constexpr Field kErrorInfoFields[] = {
    {.name = "reason", .target = target::kReason},
    {.name = "domain", .target = target::kDomain},
    {.name = "metadata", .form = Form::kMap, .values = &kMetadataValue},
};
constexpr Field kBadRequestFields[] = {
    {.name = "fieldViolations", .otherName = "field_violations", .form = Form::kObject, .list = true,
     .message = &kFieldViolation, .target = target::kFieldViolation},
};
constexpr Field kPreconditionFailureFields[] = {
    {.name = "violations", .form = Form::kObject, .list = true, .message = &kPreconditionViolation,
     .target = target::kPreconditionViolation},
};
constexpr Field kQuotaFailureFields[] = {
    {.name = "violations", .form = Form::kObject, .list = true, .message = &kQuotaViolation,
     .target = target::kQuotaViolation},
};
constexpr Field kRequestInfoFields[] = {
    {.name = "requestId", .otherName = "request_id", .target = target::kRequestId},
    {.name = "servingData", .otherName = "serving_data", .target = target::kServingData},
};
constexpr Field kResourceInfoFields[] = {
    {.name = "resourceType", .otherName = "resource_type", .target = target::kResourceType},
    {.name = "resourceName", .otherName = "resource_name", .target = target::kResourceName},
    {.name = "owner", .target = target::kOwner},
    {.name = "description", .target = target::kResourceDescription},
};
constexpr Field kRetryInfoFields[] = {
    {.name = "retryDelay", .otherName = "retry_delay", .accepts = isDuration, .target = target::kRetryDelay},
};
constexpr Field kDebugInfoFields[] = {
    {.name = "stackEntries", .otherName = "stack_entries", .list = true, .target = target::kStackEntry},
    {.name = "detail", .target = target::kDebugDetail},
};
constexpr Field kHelpFields[] = {
    {.name = "links", .form = Form::kObject, .list = true, .message = &kLink, .target = target::kLink},
};
constexpr Field kLocalizedMessageFields[] = {
    {.name = "locale", .target = target::kLocale},
    {.name = "message", .target = target::kLocalizedText},
};

// The other types that a detail may name, each with its value under
// "value"; a detail is written as its full name, ": " and the value.
constexpr Message kEmpty{"google.protobuf.Empty", {}};
constexpr Field kEmptyFields[] = {{.name = "value", .form = Form::kObject, .message = &kEmpty}};
constexpr Field kStringValueFields[] = {{.name = "value", .target = target::kOtherValue}};
constexpr Field kBoolValueFields[] = {{.name = "value", .form = Form::kBoolean, .target = target::kOtherValue}};
constexpr Field kDurationFields[] = {{.name = "value", .accepts = isDuration, .target = target::kOtherValue}};
constexpr Field kInt32ValueFields[] = {
    {.name = "value", .form = Form::kWhole, .range = Range::kInt32, .target = target::kOtherValue}};
constexpr Field kInt64ValueFields[] = {
    {.name = "value", .form = Form::kWhole, .range = Range::kInt64, .target = target::kOtherValue}};
constexpr Field kUInt32ValueFields[] = {
    {.name = "value", .form = Form::kWhole, .range = Range::kUint32, .target = target::kOtherValue}};
constexpr Field kUInt64ValueFields[] = {
    {.name = "value", .form = Form::kWhole, .range = Range::kUint64, .target = target::kOtherValue}};

constexpr Message kDetailTypes[] = {
    {.name = "google.rpc.ErrorInfo", .fields = kErrorInfoFields, .target = kind::kErrorInfo},
    {.name = "google.rpc.BadRequest", .fields = kBadRequestFields, .target = kind::kBadRequest},
    {.name = "google.rpc.PreconditionFailure",
     .fields = kPreconditionFailureFields,
     .target = kind::kPreconditionFailure},
    {.name = "google.rpc.QuotaFailure", .fields = kQuotaFailureFields, .target = kind::kQuotaFailure},
    {.name = "google.rpc.RequestInfo", .fields = kRequestInfoFields, .target = kind::kRequestInfo},
    {.name = "google.rpc.ResourceInfo", .fields = kResourceInfoFields, .target = kind::kResourceInfo},
    {.name = "google.rpc.RetryInfo", .fields = kRetryInfoFields, .target = kind::kRetryInfo},
    {.name = "google.rpc.DebugInfo", .fields = kDebugInfoFields, .target = kind::kDebugInfo},
    {.name = "google.rpc.Help", .fields = kHelpFields, .target = kind::kHelp},
    {.name = "google.rpc.LocalizedMessage", .fields = kLocalizedMessageFields, .target = kind::kLocalizedMessage},
    {.name = "google.protobuf.Empty", .fields = kEmptyFields, .target = kind::kOther},
    {.name = "google.protobuf.StringValue", .fields = kStringValueFields, .target = kind::kOther},
    {.name = "google.protobuf.BoolValue", .fields = kBoolValueFields, .target = kind::kOther},
    {.name = "google.protobuf.Duration", .fields = kDurationFields, .target = kind::kOther},
    {.name = "google.protobuf.Int32Value", .fields = kInt32ValueFields, .target = kind::kOther},
    {.name = "google.protobuf.Int64Value", .fields = kInt64ValueFields, .target = kind::kOther},
    {.name = "google.protobuf.UInt32Value", .fields = kUInt32ValueFields, .target = kind::kOther},
    {.name = "google.protobuf.UInt64Value", .fields = kUInt64ValueFields, .target = kind::kOther},
};

// Resolves a type URL by the full name after its last "/".
const Message* detailTypeNamed(std::string_view typeUrl) {
  const std::size_t slash = typeUrl.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? typeUrl : typeUrl.substr(slash + 1);
  const auto it = std::ranges::find(kDetailTypes, name, &Message::name);
  return it == std::end(kDetailTypes) ? nullptr : it;
}

constexpr Message kDetail{.name = "Any", .typeKey = "@type", .typeNamed = detailTypeNamed};

constexpr Field kErrorFields[] = {
    {.name = "code", .form = Form::kWhole},
    {.name = "message"},
    {.name = "status", .form = Form::kEnum, .accepts = isCodeName},
    {.name = "details", .form = Form::kObject, .list = true, .message = &kDetail},
};
constexpr Message kError{"Status", kErrorFields};
constexpr Field kReplyFields[] = {{.name = "error", .form = Form::kObject, .message = &kError}};
constexpr Message kReply{"ErrorReply", kReplyFields};
constexpr Field kBody{.name = "the body", .form = Form::kObject, .message = &kReply};

// The text of an other type's value, and of its absence.
std::string otherValueText(const Field& field, const json::Value* value) {
  switch (field.form) {
    case Form::kObject: return "{}";
    case Form::kBoolean: return value != nullptr && value->boolean ? "true" : "false";
    case Form::kWhole: {
      if (value == nullptr) return "0";
      if (field.range == Range::kUint64) return std::to_string(static_cast<std::uint64_t>(value->whole));
      return std::to_string(static_cast<std::int64_t>(value->whole));
    }
    default:
      if (field.accepts != nullptr) {
        return detailDurationText(value != nullptr ? *durationOf(value->text) : std::chrono::nanoseconds(0));
      }
      return json::quoted(value != nullptr ? value->text : "");
  }
}

// The strict reading: the detail record of the body, or none after a fault.
class DetailReading final : public json::Reading {
 public:
  DetailReading() : Reading(kBody, {.refuseRepeated = true, .refuseUnknown = true}) {}

  std::optional<DetailRecord> takeRecord() {
    if (fault()) return std::nullopt;
    return std::move(record_);
  }

 private:
  bool value(const json::Place& p, const json::Value& v) override {
    // Null counts as absent, but not as the body, an element or a map value.
    if (v.kind == json::Kind::kNull) return p.owner != nullptr && !p.element;
    const std::string text(v.text);
    DetailRecord& r = record_;
    switch (p.field->target) {
      case target::kReason: r.errorInfo->reason = text; break;
      case target::kDomain: r.errorInfo->domain = text; break;
      case target::kMetadataEntry: r.errorInfo->metadata.emplace(p.key, text); break;
      case target::kViolationField: r.badRequest->fields.back() = text; break;
      case target::kViolationDescription: r.badRequest->descriptions.back() = text; break;
      case target::kPreconditionType: r.preconditionFailure->types.back() = text; break;
      case target::kPreconditionSubject: r.preconditionFailure->subjects.back() = text; break;
      case target::kPreconditionDescription: r.preconditionFailure->descriptions.back() = text; break;
      case target::kQuotaSubject: r.quotaFailure->subjects.back() = text; break;
      case target::kQuotaDescription: r.quotaFailure->descriptions.back() = text; break;
      case target::kRequestId: r.requestInfo->requestId = text; break;
      case target::kServingData: r.requestInfo->servingData = text; break;
      case target::kResourceType: r.resourceInfo->resourceType = text; break;
      case target::kResourceName: r.resourceInfo->resourceName = text; break;
      case target::kOwner: r.resourceInfo->owner = text; break;
      case target::kResourceDescription: r.resourceInfo->description = text; break;
      case target::kRetryDelay: r.retryInfo->retryDelay = *durationOf(text); break;
      case target::kStackEntry: r.debugInfo->stackEntries.push_back(text); break;
      case target::kDebugDetail: r.debugInfo->detail = text; break;
      case target::kLinkDescription: r.help->descriptions.back() = text; break;
      case target::kLinkUrl: r.help->urls.back() = text; break;
      case target::kLocale: r.localizedMessage->locale = text; break;
      case target::kLocalizedText: r.localizedMessage->message = text; break;
      case target::kOtherValue:
        r.others.back() = std::string(p.owner->name) + ": " + otherValueText(*p.field, &v);
        break;
      default: break;
    }
    return true;
  }

  void enter(const json::Place& p) override {
    DetailRecord& r = record_;
    if (p.element) {
      switch (p.field->target) {
        case target::kFieldViolation:
          r.badRequest->fields.emplace_back();
          r.badRequest->descriptions.emplace_back();
          break;
        case target::kPreconditionViolation:
          r.preconditionFailure->types.emplace_back();
          r.preconditionFailure->subjects.emplace_back();
          r.preconditionFailure->descriptions.emplace_back();
          break;
        case target::kQuotaViolation:
          r.quotaFailure->subjects.emplace_back();
          r.quotaFailure->descriptions.emplace_back();
          break;
        case target::kLink:
          r.help->descriptions.emplace_back();
          r.help->urls.emplace_back();
          break;
        default: break;
      }
    }
    if (p.message == nullptr) return;
    // A typed detail begins: it replaces an earlier one of its kind.
    switch (p.message->target) {
      case kind::kErrorInfo: r.errorInfo.emplace(); break;
      case kind::kBadRequest: r.badRequest.emplace(); break;
      case kind::kPreconditionFailure: r.preconditionFailure.emplace(); break;
      case kind::kQuotaFailure: r.quotaFailure.emplace(); break;
      case kind::kRequestInfo: r.requestInfo.emplace(); break;
      case kind::kResourceInfo: r.resourceInfo.emplace(); break;
      case kind::kRetryInfo: r.retryInfo = DetailRecord::RetryInfo(); break;  // its member initializer bars emplace()
      case kind::kDebugInfo: r.debugInfo.emplace(); break;
      case kind::kHelp: r.help.emplace(); break;
      case kind::kLocalizedMessage: r.localizedMessage.emplace(); break;
      case kind::kOther:
        r.others.push_back(std::string(p.message->name) + ": " + otherValueText(p.message->fields.front(), nullptr));
        break;
      default: break;
    }
  }

  DetailRecord record_;
};

}  // namespace strict

// ---- Texts

// The characters of the Unicode property White_Space.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailingSpaceLength(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const platform::Utf8Char c = platform::decodeUtf8(text.substr(text.size() - n));
    if (c.length == n) return isUnicodeSpace(c.codePoint) ? n : 0;
  }
  return 0;
}

std::string trimUnicodeSpace(std::string_view text) {
  for (;;) {
    const platform::Utf8Char c = platform::decodeUtf8(text);
    if (c.length == 0 || !isUnicodeSpace(c.codePoint)) break;
    text.remove_prefix(c.length);
  }
  while (const std::size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string errorHead(const ServiceError& error) {
  return std::string(kServiceErrorPrefix) + "Error " + std::to_string(error.code) + ": " + error.message;
}

constexpr std::uint64_t kMicrosecond = 1'000;
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

// `fraction` as the digits after a decimal point, `width` digits wide,
// without trailing zeros; empty for zero.
std::string fractionDigits(std::uint64_t fraction, int width) {
  if (fraction == 0) return {};
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

// `value` / `unit` with its fraction, followed by `suffix`.
std::string inUnit(std::uint64_t value, std::uint64_t unit, int fractionWidth, const char* suffix) {
  return std::to_string(value / unit) + fractionDigits(value % unit, fractionWidth) + suffix;
}

std::string magnitudeText(std::uint64_t ns) {
  if (ns < kMicrosecond) return std::to_string(ns) + "ns";
  if (ns < kMillisecond) return inUnit(ns, kMicrosecond, 3, "\u00B5s");
  if (ns < kSecond) return inUnit(ns, kMillisecond, 6, "ms");
  const std::uint64_t totalSeconds = ns / kSecond;
  const std::string seconds = std::to_string(totalSeconds % 60) + fractionDigits(ns % kSecond, 9) + "s";
  if (totalSeconds < 60) return seconds;
  const std::string minutes = std::to_string(totalSeconds / 60 % 60) + "m";
  if (totalSeconds < 3600) return minutes + seconds;
  return std::to_string(totalSeconds / 3600) + "h" + minutes + seconds;
}

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += values[i];
  }
  return out;
}

std::string metadataList(const std::map<std::string, std::string>& metadata) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : metadata) entries.push_back(key + ":" + value);
  return "[" + joined(entries) + "]";
}

}  // namespace

ServiceError readServiceError(const platform::HttpReply& reply) {
  ServiceError error;
  error.code = reply.status;
  error.body = reply.body;
  error.header = reply.headers;
  lenient::LenientReading lenient(reply.body);
  strict::DetailReading detail;
  json::Reading* const readings[] = {&lenient, &detail};
  json::read(reply.body, kErrorReplyText, readings);
  error.detailRecord = detail.takeRecord();
  if (reply.bodyError || lenient.fault() || !lenient.object) return error;
  lenient::ErrorObject& object = *lenient.object;
  if (object.code && *object.code != 0) error.code = *object.code;
  error.message = std::move(object.message);
  error.details = std::move(object.details);
  error.errorItems = std::move(object.errorItems);
  return error;
}

std::string serviceErrorText(const ServiceError& error) {
  std::string text = errorHead(error) + "\n";
  if (error.detailRecord) text += detailLines(*error.detailRecord);
  return trimUnicodeSpace(text);
}

std::string rawServiceErrorText(const ServiceError& error) {
  if (error.errorItems.empty() && error.message.empty()) {
    return std::string(kServiceErrorPrefix) + "got HTTP response code " + std::to_string(error.code) +
           " with body: " + error.body;
  }
  std::string text = errorHead(error);
  if (!error.details.empty()) {
    text += "\nDetails:\n";
    text += json::indented(error.details);
    text += "\n";
  }
  if (error.errorItems.empty()) return trimUnicodeSpace(text);
  if (error.errorItems.size() == 1 && error.errorItems.front().message == error.message) {
    return text + ", " + error.errorItems.front().reason;
  }
  text += "\nMore details:\n";
  for (const ErrorItem& item : error.errorItems) {
    text += "Reason: " + item.reason + ", Message: " + item.message + "\n";
  }
  return text;
}

std::string detailLines(const DetailRecord& r) {
  std::string out;
  auto line = [&out](const std::string& text) { out += "error details: " + text + "\n"; };
  if (const auto& d = r.errorInfo) {
    line("name = ErrorInfo reason = " + d->reason + " domain = " + d->domain + " metadata = " +
         metadataList(d->metadata));
  }
  if (const auto& d = r.badRequest) {
    line("name = BadRequest field = " + joined(d->fields) + " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.preconditionFailure) {
    line("name = PreconditionFailure type = " + joined(d->types) + " subj = " + joined(d->subjects) +
         " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.quotaFailure) {
    line("name = QuotaFailure subj = " + joined(d->subjects) + " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.requestInfo) {
    line("name = RequestInfo id = " + d->requestId + " data = " + d->servingData);
  }
  if (const auto& d = r.resourceInfo) {
    line("name = ResourceInfo type = " + d->resourceType + " resourcename = " + d->resourceName +
         " owner = " + d->owner + " desc = " + d->description);
  }
  if (const auto& d = r.retryInfo) line("retry in " + detailDurationText(d->retryDelay));
  if (!r.others.empty()) line("name = Unknown  desc = " + joined(r.others));
  if (const auto& d = r.debugInfo) {
    line("name = DebugInfo detail = " + d->detail + " stack = " + joined(d->stackEntries));
  }
  if (const auto& d = r.help) {
    line("name = Help desc = " + joined(d->descriptions) + " url = " + joined(d->urls));
  }
  if (const auto& d = r.localizedMessage) {
    line("name = LocalizedMessage locale = " + d->locale + " msg = " + d->message);
  }
  return out;
}

std::string detailDurationText(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count();
  if (ns == 0) return "0s";
  if (ns > 0) return magnitudeText(static_cast<std::uint64_t>(ns));
  // The magnitude of the most negative count does not fit a signed count.
  return "-" + magnitudeText(std::uint64_t{0} - static_cast<std::uint64_t>(ns));
}

}  // namespace model
