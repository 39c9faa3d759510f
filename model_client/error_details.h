// The detail record of an error reply: what the strict second reading of
// the body takes from its "details" list.
//
// readErrorDetails() reads the body by the Protocol Buffers JSON mapping of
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
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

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

std::optional<DetailRecord> readErrorDetails(std::string_view body);

}  // namespace model
