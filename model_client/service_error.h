// ServiceError: the error value made from a generate-content reply whose
// status is not 2xx.
//
// readServiceError() reads the body leniently as an error reply: one object,
// or, when the very first byte is "[", an array whose first element is one;
// keys match without regard to letter case, keys not listed are skipped,
// null counts as absent and a later key wins. A code of 0, or none, or a
// body that does not read so, leaves the HTTP status as the code. The body
// as read and the header fields are kept in every case.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace model {

// One entry of the error reply's "errors" list.
struct ErrorItem {
  std::string reason;
  std::string message;
};

struct ServiceError {
  std::int64_t code = 0;
  std::string message;
  nlohmann::json details = nlohmann::json::array();  // the "details" list, values as sent
  std::string body;                                   // all of it, or what was read before a failure
  platform::HeaderFields header;
  std::vector<ErrorItem> errorItems;
};

ServiceError readServiceError(const platform::HttpReply& reply);

}  // namespace model
