// The detail lines of a service-error text.
//
// One line for each filled slot of the detail record, each ending in a line
// end, in the fixed order of the kinds: ErrorInfo, BadRequest,
// PreconditionFailure, QuotaFailure, RequestInfo, ResourceInfo, RetryInfo,
// other types, DebugInfo, Help, LocalizedMessage. The values of several
// entries are joined with single blanks; values go in unchanged.
#pragma once

#include <string>

#include "model_client/error_details.h"

namespace model {

std::string detailLines(const DetailRecord& record);

}  // namespace model
