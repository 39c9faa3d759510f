// The frame around one generate-content call: its deadline, its attempts,
// the status test of each reply, and the pauses between attempts.
#pragma once

#include <expected>
#include <string>

#include "model_client/model_client.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace model {

// Sends `request` as often as the retry rule allows, under the call's
// deadline; gives the whole body of the 2xx reply, or the call's failure.
std::expected<std::string, platform::Error> runBoundedCall(const CallContext& ctx, platform::HttpClient& http,
                                                           const platform::HttpRequest& request);

}  // namespace model
