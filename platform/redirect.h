// The redirect rule that both service clients share.
//
// A reply with status 301, 302, 303, 307 or 308 and a non-empty "Location"
// is followed. After 301, 302 and 303 the next request is a GET without a
// body and without the body's fields (Content-Type, Content-Length); after
// 307 and 308 it keeps the method and the body. Every later request carries
// the header fields of the chain's first request, except that credentials
// (Authorization, Cookie, Proxy-Authorization) are carried only while every
// host so far equals the first host or is a subdomain of it, and stay out
// once left out; a Referer names the previous URL unless that one was https
// and the next is http. The Referer leaves out the user part and the query
// parameters that carry a secret (the model request's API key), which must
// not travel to wherever a redirect points. A chain holds at most
// kMaxRequestsPerChain requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/url.h"

namespace platform {

inline constexpr int kMaxRequestsPerChain = 10;

// One request of a redirect chain.
struct Hop {
  std::string method;
  Url url;
  HeaderFields headers;                  // the request's own fields
  std::optional<std::string_view> body;
};

// The "Location" value when a reply with `status` and `headers` is a
// redirect that is followed; nothing otherwise.
std::optional<std::string_view> redirectLocation(int status, const HeaderFields& headers);

// True when a request to `host` may carry the credentials of a chain that
// began at `firstHost`: the same name, or a subdomain of it. Ports do not
// count; both names are in the form of Url::hostName().
bool isSameHostOrSubdomain(std::string_view firstHost, std::string_view host);

class RedirectChain {
 public:
  // `secretQueryParams` name the query parameters left out of a Referer.
  explicit RedirectChain(Hop first, std::vector<std::string> secretQueryParams = {});

  const Hop& current() const { return current_; }
  // Requests made so far, the current one included.
  int requestCount() const { return count_; }

  // Moves to the request that follows a redirect reply with `status` whose
  // Location resolves to `target`.
  void follow(int status, Url target);

 private:
  HeaderFields firstHeaders_;
  std::vector<std::string> secretQueryParams_;
  std::string firstHost_;
  bool credentialsLeftOut_ = false;
  Hop current_;
  int count_ = 1;
};

}  // namespace platform
