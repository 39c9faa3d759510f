/*
 * Tells which replies are redirects to follow and builds each later request of a chain. A new hop
 * takes method and body from the current one but header fields from the first request, so whatever
 * must stay out is removed again at every hop. The body is a view whose bytes must outlive the
 * chain.
 */
#include "platform/redirect.h"

#include <algorithm>

#include "platform/text.h"

namespace platform {
namespace {

bool isCredentialField(std::string_view name) {
  return equalsIgnoringAsciiCase(name, "Authorization") || equalsIgnoringAsciiCase(name, "Cookie") ||
         equalsIgnoringAsciiCase(name, "Proxy-Authorization");
}

bool isBodyField(std::string_view name) {
  return equalsIgnoringAsciiCase(name, "Content-Type") || equalsIgnoringAsciiCase(name, "Content-Length");
}

}  // namespace

std::optional<std::string_view> redirectLocation(int status, const HeaderFields& headers) {
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (!redirect) return std::nullopt;
  const auto location = findHeader(headers, "Location");
  if (!location || location->empty()) return std::nullopt;
  return location;
}

bool isSameHostOrSubdomain(std::string_view firstHost, std::string_view host) {
  if (host == firstHost) return true;
  // The strict size test keeps the index from wrapping below zero. With first host "b.c", "a.b.c"
  // has a dot at 5 - 3 - 1 = 1 and matches; "ab.c" has "a" at 0 and does not.
  return host.size() > firstHost.size() && host.ends_with(firstHost) &&
         host[host.size() - firstHost.size() - 1] == '.';
}

// Members are initialised in declaration order, so current_, which moves `first` away, must stay
// declared after firstHeaders_ and firstHost_.
RedirectChain::RedirectChain(Hop first, std::vector<std::string> secretQueryParams)
    : firstHeaders_(first.headers),
      secretQueryParams_(std::move(secretQueryParams)),
      firstHost_(first.url.hostName()),
      current_(std::move(first)) {}

void RedirectChain::follow(int status, Url target) {
  Hop next{current_.method, std::move(target), firstHeaders_, current_.body};
  if (status == 301 || status == 302 || status == 303) {
    if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
    next.body.reset();
  }
  if (!next.body) std::erase_if(next.headers, [](const HeaderField& f) { return isBodyField(f.name); });

  if (!isSameHostOrSubdomain(firstHost_, next.url.hostName())) credentialsLeftOut_ = true;
  if (credentialsLeftOut_) std::erase_if(next.headers, [](const HeaderField& f) { return isCredentialField(f.name); });

  std::erase_if(next.headers, [](const HeaderField& f) { return equalsIgnoringAsciiCase(f.name, "Referer"); });
  if (!(current_.url.scheme == "https" && next.url.scheme == "http")) {
    next.headers.push_back({"Referer", withoutQueryParams(current_.url.withoutUserInfo(), secretQueryParams_)});
  }
  current_ = std::move(next);
  ++count_;
}

}  // namespace platform
