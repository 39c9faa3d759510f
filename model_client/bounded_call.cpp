#include "model_client/bounded_call.h"

#include <chrono>
#include <string_view>

#include "model_client/backoff.h"
#include "model_client/service_error.h"

namespace model {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::chrono::seconds kCallBound{600};
constexpr std::int64_t kRetryCode = 503;
constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";
// How the TLS layer reports a server certificate that no trusted authority
// signed; a service error that carries it is never repeated.
constexpr std::string_view kCertificatePhrase = "x509: certificate signed by unknown authority";

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The call's deadline in the HTTP layer's own steady time: what is left of
// it on `clock`, from now.
platform::Deadline exchangeDeadline(TimePoint deadline, CallClock& clock) {
  return {std::chrono::steady_clock::now() + (deadline - clock.now()), std::string(kDeadlineExceeded)};
}

// Waits for `pause` unless the deadline comes first; false when it does.
bool pauseBeforeDeadline(CallClock& clock, std::chrono::nanoseconds pause, TimePoint deadline) {
  const std::chrono::nanoseconds left = deadline - clock.now();
  if (pause < left) {
    clock.sleepFor(pause);
    return true;
  }
  if (left > std::chrono::nanoseconds::zero()) clock.sleepFor(left);
  return false;
}

}  // namespace

std::expected<std::string, platform::Error> runBoundedCall(const CallContext& ctx, platform::HttpClient& http,
                                                           const platform::HttpRequest& request, CallClock& clock) {
  const TimePoint deadline = ctx.deadline ? *ctx.deadline : clock.now() + kCallBound;
  Backoff backoff;
  for (;;) {
    auto reply = http.send(request, exchangeDeadline(deadline, clock));
    if (!reply) return std::unexpected(reply.error());
    if (isSuccess(reply->status)) {
      if (reply->bodyError) return std::unexpected(*reply->bodyError);
      return std::move(reply->body);
    }
    // An error reply that the HTTP layer refused to hold ends the call with
    // that refusal: another attempt would be refused the same way.
    if (reply->bodyRefused) return std::unexpected(*reply->bodyError);

    const ServiceError error = readServiceError(*reply);
    std::string raw = rawServiceErrorText(error);
    if (raw.find(kCertificatePhrase) != std::string::npos) return std::unexpected(platform::Error(std::move(raw)));
    if (error.code != kRetryCode) return std::unexpected(platform::Error(serviceErrorText(error)));
    if (!pauseBeforeDeadline(clock, backoff.nextPause(), deadline)) {
      return std::unexpected(platform::Error(std::string(kDeadlineExceeded)));
    }
  }
}

std::expected<std::string, platform::Error> runBoundedCall(const CallContext& ctx, platform::HttpClient& http,
                                                           const platform::HttpRequest& request) {
  SteadyCallClock clock;
  return runBoundedCall(ctx, http, request, clock);
}

}  // namespace model
