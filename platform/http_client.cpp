/*
 * Sends a request and follows redirects until a reply without a redirect target arrives or a step
 * fails. send() wraps sendChain() so that memory running out becomes an error value. For each hop,
 * sendChain() takes the current one from a RedirectChain, tests it with refusal(), runs it on the
 * client's single HttpExchange and moves the chain on. Failure texts are built with the hidden
 * query parameter names from the options.
 */
#include "platform/http_client.h"

#include <algorithm>

#include "platform/http_exchange.h"
#include "platform/out_of_memory.h"
#include "platform/redirect.h"
#include "platform/text.h"
#include "platform/transport_failure.h"
#include "platform/url.h"

namespace platform {
namespace {

// The name of the first field whose value holds a control character (a byte
// below 0x20 other than the tab, or 0x7F), if any.
std::optional<std::string_view> fieldWithControlCharacter(const HeaderFields& fields) {
  for (const HeaderField& f : fields) {
    const bool bad = std::any_of(f.value.begin(), f.value.end(), [](char c) {
      // Where char is signed, a byte such as 0xC3 would be -61 and count as below 0x20, so without
      // the cast values with UTF-8 text would be refused.
      const auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && b != '\t') || b == 0x7F;
    });
    // The view points into `fields` and must not outlive it. Only the name is given, so the
    // refused value stays out of the error text.
    if (bad) return f.name;
  }
  return std::nullopt;
}

// Why a request cannot be sent as it stands, if it cannot. The header values
// are tested first, as they are whatever the URL says.
std::optional<std::string> refusal(const Hop& hop) {
  // The comparison is exact, so letter case counts. With any other scheme the header test is
  // skipped, and the scheme is the reason given even if a header value is bad too.
  const bool isHttp = hop.url.scheme == "http" || hop.url.scheme == "https";
  if (isHttp) {
    if (auto field = fieldWithControlCharacter(hop.headers)) {
      return "invalid value for header field " + quoteText(*field);
    }
  }
  if (!isHttp) return "URL scheme is not supported: " + quoteText(hop.url.scheme);
  if (hop.url.host.empty()) return std::string("no host in request URL");
  return std::nullopt;
}

}  // namespace

// A field that is present but empty gives an empty view, which differs from nullopt. The view
// refers to the value inside `fields`.
std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name) {
  for (const HeaderField& f : fields) {
    if (equalsIgnoringAsciiCase(f.name, name)) return f.value;
  }
  return std::nullopt;
}

std::string bodyLimitText(std::size_t limit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Whole multiples read in MiB, anything else in bytes: 10485760 gives "10 MiB", 1572864 gives
  // "1572864 bytes".
  const std::string amount =
      limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return "reply body exceeds the limit of " + amount;
}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), exchange_(std::make_unique<HttpExchange>()) {}

HttpClient::~HttpClient() = default;

Error HttpClient::transportFailure(std::string_view method, std::string_view url, std::string_view cause) const {
  return failureText(operationWord(method), url, cause, options_.hiddenQueryParams);
}

std::expected<HttpReply, Error> HttpClient::send(const HttpRequest& request, const std::optional<Deadline>& deadline) {
  return unlessOutOfMemory([&] { return sendChain(request, deadline); },
                           [&]() -> std::expected<HttpReply, Error> {
                             // The text names the URL the caller passed, even when memory ran out
                             // on a later hop, because the chain is already gone here.
                             return std::unexpected(transportFailure(request.method, request.url, outOfMemoryText()));
                           });
}

std::expected<HttpReply, Error> HttpClient::sendChain(const HttpRequest& request,
                                                      const std::optional<Deadline>& deadline) {
  const std::string op = operationWord(request.method);
  auto failure = [&](std::string_view word, std::string_view urlText, std::string_view cause) {
    return std::unexpected(failureText(word, urlText, cause, options_.hiddenQueryParams));
  };
  auto parsed = parseUrl(request.url);
  // This failure carries the word "parse" in place of the method's word, and the URL text as the
  // caller wrote it.
  if (!parsed) return failure("parse", request.url, parsed.error().text);

  RedirectChain chain(Hop{request.method, std::move(*parsed), request.headers, request.body},
                      options_.hiddenQueryParams);
  for (;;) {
    const Hop& hop = chain.current();
    const std::string urlText = hop.url.toString();
    // Tested on each hop, not just the first, since a redirect may lead to another scheme or to a
    // URL without a host.
    if (auto reason = refusal(hop)) return failure(op, urlText, *reason);

    ExchangeResult result = exchange_->run(hop, options_, deadline);
    // Only a missing head ends the call with an error here. Once a head has arrived, the reply
    // goes on below even if its body was cut short.
    if (!result.headArrived) return failure(op, urlText, result.cause);
    HttpReply& reply = result.reply;
    // After redirects these are the method and URL of the last hop, which may differ from the
    // caller's request.
    reply.method = hop.method;
    reply.url = urlText;

    const auto location = redirectLocation(reply.status, reply.headers);
    // `reply` is a reference into `result`, so without std::move the return would copy the whole
    // reply.
    if (!location) return std::move(reply);
    // The redirect reply's body has been read off the connection; it is dropped here.
    auto ref = parseUrl(*location);
    if (!ref) {
      return failure(op, urlText,
                     "failed to parse Location header " + quoteText(displayUrl(*location, options_.hiddenQueryParams)) +
                         ": " + ref.error().text);
    }
    // Tested only once a reply redirects again, so the last permitted request may still deliver a
    // final reply. With a limit of 10, the tenth reply is returned if it is final and fails if it
    // redirects. The error names the Location value as received, not resolved against the current
    // URL.
    if (chain.requestCount() == kMaxRequestsPerChain) {
      return failure(op, *location, "stopped after " + std::to_string(kMaxRequestsPerChain) + " redirects");
    }
    // The new URL is computed from `hop` before follow() is entered, so it resolves against the
    // URL that sent the redirect.
    chain.follow(reply.status, resolveReference(hop.url, *ref));
  }
}

// The views refer to string literals and stay valid for the whole run. A status without an entry,
// such as 306 or 599, gives an empty view, which callers must expect.
std::string_view standardReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace platform
