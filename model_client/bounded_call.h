// The frame around one generate-content call: its deadline, its attempts,
// the status test of each reply, and the pauses between attempts.
//
// The deadline is the call context's own, or else 600 s from the call's
// start; it covers every exchange (connecting, sending, awaiting the reply,
// reading its body) and every pause. A reply that is not 2xx becomes a
// service error; only one whose code is 503 leads to a new attempt, after a
// pause drawn by Backoff, unless its raw text holds the certificate phrase.
// An error reply whose body the HTTP layer refused to hold (past its size
// bound) ends the call with that refusal's text.
// The deadline ends the call with "context deadline exceeded": alone in a
// pause and in a 2xx body read, as the cause of `Post "URL": ...` in an
// exchange.
#pragma once

#include <expected>
#include <string>

#include "model_client/call_clock.h"
#include "model_client/model_client.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace model {

// Sends `request` as often as the retry rule allows, under the call's
// deadline read on `clock`; gives the whole body of the 2xx reply, or the
// call's failure. Service texts come back as the service wrote them: one
// that echoes the key is masked where the run prints it.
std::expected<std::string, platform::Error> runBoundedCall(const CallContext& ctx, platform::HttpClient& http,
                                                           const platform::HttpRequest& request, CallClock& clock);

// The same on the steady clock.
std::expected<std::string, platform::Error> runBoundedCall(const CallContext& ctx, platform::HttpClient& http,
                                                           const platform::HttpRequest& request);

}  // namespace model
