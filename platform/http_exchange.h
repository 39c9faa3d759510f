// HttpExchange: one request of a redirect chain and its reply, over a
// libcurl handle that keeps its connections for the next exchange.
//
// run() sends the hop as platform/http_client.h describes the wire form and
// reads the reply's head and body, the body decoded and bounded by the
// options. What ends the exchange before the head is whole is a cause (for
// the transport failure that the client words); what ends it after is the
// reply's body error. An exchange that the deadline leaves no time for does
// not start: its cause is the deadline's.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/http_client.h"
#include "platform/redirect.h"

namespace platform {

// What one exchange gives: a reply head (and body), or a cause.
struct ExchangeResult {
  bool headArrived = false;
  HttpReply reply;
  std::string cause;  // when !headArrived
};

class HttpExchange {
 public:
  HttpExchange();
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  ExchangeResult run(const Hop& hop, const HttpClientOptions& options, const std::optional<Deadline>& deadline);

 private:
  CURL* curl_;
};

}  // namespace platform
