// ServiceError: the error value made from a generate-content reply whose
// status is not 2xx, with the detail record of its body, and its texts.
//
// readServiceError() reads the body once (see platform/json.h; nesting at
// most kMaxErrorReplyDepth deep) for two readings. The lenient one reads it
// as an error reply: one object, or, when the very first byte is "[", an
// array whose first element is one; keys match without regard to letter
// case, keys not listed are skipped, null counts as absent and a later key
// wins. A code of 0, or none, or a body that does not read so, leaves the
// HTTP status as the code; a reply whose body was cut short by a failure
// takes nothing from it. The strict one is the detail reading below. The
// body as read and the header fields are kept in every case.
//
// serviceErrorText(): the prefix, "Error %d: %s" with the code and the
// message, a line end and the detail lines of the strict reading, with
// Unicode white space trimmed at both ends. It is what the caller gets.
//
// rawServiceErrorText(): the prefix and "got HTTP response code %d with
// body: %v" when the error has neither message nor error items; else the
// prefix, "Error %d: " and the message, the details as JSON (indented by two
// blanks, keys in order) and the error items. The certificate test reads it.
//
// The detail record is what the strict reading takes from the body's
// "details" list. It reads the body by the Protocol Buffers JSON mapping of
// an object {"error": {code, message, status, details}} whose details are
// typed objects ("@type" and the fields of a google.rpc error-detail kind,
// or of one of the few other types named below). Keys may be JSON names or
// field names. Any fault gives no record at all: a key that the schema does
// not name, a key given twice, a type that cannot be resolved, a typed
// object with keys but no "@type", a value of the wrong form, a status that
// is no name of the canonical code set, a body that is not one object. Null
// counts as an absent key; an empty typed object is skipped.
//
// Each of the ten kinds fills its slot (a later detail of a kind replaces an
// earlier one). A detail of another resolvable type (google.protobuf.Empty,
// Duration and the wrappers of bool, string and integers) goes to `others`
// in its text form, in the order of the reply.
//
// detailLines(): one line for each filled slot of the record, each ending in
// a line end, in the fixed order of the kinds: ErrorInfo, BadRequest,
// PreconditionFailure, QuotaFailure, RequestInfo, ResourceInfo, RetryInfo,
// other types, DebugInfo, Help, LocalizedMessage. The values of several
// entries are joined with single blanks; values go in unchanged.
//
// detailDurationText(): the text of a duration, as detail lines show a retry
// delay. Zero is "0s". From one second on: seconds with up to nine fraction
// digits (no trailing zeros, no point for a whole number) and "s", with
// whole minutes ("m") in front from one minute on and whole hours ("h") in
// front of those from one hour on: 53s, 1m1.5s, 1h0m0s. Below one second:
// the largest of "ms", "µs" and "ns" in which the value is at least 1, with
// such a fraction: 250ms, 1.5µs. A negative duration begins with "-".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace model {

inline constexpr std::size_t kMaxErrorReplyDepth = 1000;

// Names the kind of error: an error reply of the service's API.
inline constexpr std::string_view kServiceErrorPrefix = "generative language API error: ";

struct DetailRecord {
  struct ErrorInfo {
    std::string reason;
    std::string domain;
    std::map<std::string, std::string> metadata;  // ascending byte order of keys
  };
  struct BadRequest {
    std::vector<std::string> fields;  // of each field violation, in order
    std::vector<std::string> descriptions;
  };
  struct PreconditionFailure {
    std::vector<std::string> types;  // of each violation, in order
    std::vector<std::string> subjects;
    std::vector<std::string> descriptions;
  };
  struct QuotaFailure {
    std::vector<std::string> subjects;  // of each violation, in order
    std::vector<std::string> descriptions;
  };
  struct RequestInfo {
    std::string requestId;
    std::string servingData;
  };
  struct ResourceInfo {
    std::string resourceType;
    std::string resourceName;
    std::string owner;
    std::string description;
  };
  struct RetryInfo {
    std::chrono::nanoseconds retryDelay{0};  // clamped to the 64-bit range
  };
  struct DebugInfo {
    std::vector<std::string> stackEntries;
    std::string detail;
  };
  struct Help {
    std::vector<std::string> descriptions;  // of each link, in order
    std::vector<std::string> urls;
  };
  struct LocalizedMessage {
    std::string locale;
    std::string message;
  };

  std::optional<ErrorInfo> errorInfo;
  std::optional<BadRequest> badRequest;
  std::optional<PreconditionFailure> preconditionFailure;
  std::optional<QuotaFailure> quotaFailure;
  std::optional<RequestInfo> requestInfo;
  std::optional<ResourceInfo> resourceInfo;
  std::optional<RetryInfo> retryInfo;
  std::optional<DebugInfo> debugInfo;
  std::optional<Help> help;
  std::optional<LocalizedMessage> localizedMessage;
  std::vector<std::string> others;
};

// One entry of the error reply's "errors" list.
struct ErrorItem {
  std::string reason;
  std::string message;
};

struct ServiceError {
  std::int64_t code = 0;
  std::string message;
  std::string details;  // the "details" list as compact JSON, values as sent; empty when it is empty or absent
  std::string body;     // all of it, or what was read before a failure
  platform::HeaderFields header;
  std::vector<ErrorItem> errorItems;
  std::optional<DetailRecord> detailRecord;  // none when the strict reading fails
};

ServiceError readServiceError(const platform::HttpReply& reply);

std::string serviceErrorText(const ServiceError& error);

std::string rawServiceErrorText(const ServiceError& error);

std::string detailLines(const DetailRecord& record);

std::string detailDurationText(std::chrono::nanoseconds duration);

}  // namespace model
