#include "model_client/bounded_call.h"

namespace model {

std::expected<std::string, platform::Error> runBoundedCall(const CallContext& /*ctx*/, platform::HttpClient& http,
                                                           const platform::HttpRequest& request) {
  auto reply = http.send(request);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status / 100 != 2) {
    return std::unexpected(
        platform::Error("generative language API error: Error " + std::to_string(reply->status) + ":"));
  }
  if (reply->bodyError) return std::unexpected(*reply->bodyError);
  return std::move(reply->body);
}

}  // namespace model
