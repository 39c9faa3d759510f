#include "platform/http_exchange.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/gzip.h"
#include "platform/out_of_memory.h"
#include "platform/text.h"
#include "platform/transport_failure.h"

namespace platform {
namespace {

constexpr std::string_view kUserAgent = "quillora/0.1.0";

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a curl_slist.
class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// "HTTP/1.1 404 Not Found" gives 404 and "404 Not Found"; over HTTP/2 and
// later, which carry no reason phrase, the standard phrase stands in.
void readStatusLine(std::string_view line, HttpReply& reply) {
  const std::size_t sp = line.find(' ');
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  reply.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
  if (line.starts_with("HTTP/1")) {
    reply.statusText = std::string(rest);
  } else {
    reply.statusText = std::to_string(reply.status) + " " + std::string(standardReasonPhrase(reply.status));
  }
}

// State of the transfer under way, filled by the callbacks.
struct Transfer {
  Transfer(CURL* handle, HttpReply& into, const HttpClientOptions& clientOptions, bool hasBody)
      : curl(handle), reply(&into), options(&clientOptions), mayResend(!hasBody) {}

  CURL* curl;
  HttpReply* reply;
  const HttpClientOptions* options;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  bool headComplete = false;
  bool overLimit = false;
  bool outOfMemory = false;  // a callback could not hold what arrived
  std::unique_ptr<GzipDecoder> gzip;  // when the reply is gzip-encoded
  std::optional<Error> decodeError;
  // When the TLS handshake of a new connection began; libcurl prepares
  // TLS only once the TCP connection stands.
  std::optional<std::chrono::steady_clock::time_point> tlsStartedAt;
  bool tlsHandshakeTimedOut = false;
  // libcurl sends a request again, on a new connection, when a reused
  // connection closes before any byte of the reply; only a request
  // without a body may go out twice, so that a post is never repeated.
  bool mayResend;
  int sends = 0;
  bool resendRefused = false;

  // Appends decoded body bytes within the limit.
  bool take(std::string_view bytes) {
    if (bytes.size() > options->maxBodyBytes.get() - reply->body.size()) {
      overLimit = true;
      return false;
    }
    reply->body.append(bytes);
    return true;
  }

  FailedTransfer failed(CURLcode code, const Url& url) const {
    return {curl, code, errorBuffer, url, *reply, headComplete, tlsHandshakeTimedOut, resendRefused};
  }
};

// Runs a callback's work; memory that runs out in it is recorded and ends
// the transfer (0 is what ends it from both the header and the body
// callback), as no exception may pass through libcurl.
template <typename Work>
size_t guarded(Transfer& t, Work&& work) noexcept {
  return unlessOutOfMemory(work, [&t]() -> size_t {
    t.outOfMemory = true;
    return 0;
  });
}

void headComplete(Transfer& t) {
  t.headComplete = true;
  const auto encoding = findHeader(t.reply->headers, "Content-Encoding");
  if (encoding && equalsIgnoringAsciiCase(*encoding, "gzip")) t.gzip = std::make_unique<GzipDecoder>();
}

size_t takeHeaderLine(Transfer& t, std::string_view data) {
  const size_t n = data.size();
  if (t.headComplete) return n;  // trailer fields are not kept
  std::string_view line = data;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply before it is forgotten.
    t.reply->headers.clear();
    readStatusLine(line, *t.reply);
    return n;
  }
  if (line.empty()) {
    if (t.reply->status >= 200) headComplete(t);
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t.reply->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return n;
}

size_t takeBody(Transfer& t, std::string_view bytes) {
  const size_t n = bytes.size();
  if (!t.gzip) return t.take(bytes) ? n : 0;
  auto fed = t.gzip->feed(bytes, [&t](std::string_view piece) { return t.take(piece); });
  if (!fed) t.decodeError = fed.error();
  return fed && *fed ? n : 0;  // 0 ends the transfer
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto& t = *static_cast<Transfer*>(userdata);
  return guarded(t, [&] { return takeHeaderLine(t, std::string_view(data, size * count)); });
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto& t = *static_cast<Transfer*>(userdata);
  return guarded(t, [&] { return takeBody(t, std::string_view(data, size * count)); });
}

int onRequestReady(void* userdata, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(userdata);
  if (++t.sends > 1 && !t.mayResend) {
    t.resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

CURLcode onTlsSetUp(CURL*, void*, void* userdata) {
  static_cast<Transfer*>(userdata)->tlsStartedAt = std::chrono::steady_clock::now();
  return CURLE_OK;
}

// Ends a new connection whose TLS handshake takes too long. libcurl calls
// this about once a second while it connects.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(userdata);
  if (!t.tlsStartedAt) return 0;
  curl_off_t handshakeDoneAt = 0;
  curl_easy_getinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &handshakeDoneAt);
  if (handshakeDoneAt != 0) return 0;
  if (std::chrono::steady_clock::now() - *t.tlsStartedAt < t.options->tlsHandshakeTimeout.get()) return 0;
  t.tlsHandshakeTimedOut = true;
  return 1;
}

// The time that `deadline` leaves, in libcurl's form (0 for no bound), or
// nothing when it has passed.
std::optional<long> timeLeft(const std::optional<Deadline>& deadline) {
  if (!deadline) return 0L;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline->at - std::chrono::steady_clock::now());
  if (left.count() <= 0) return std::nullopt;
  return static_cast<long>(left.count());
}

// The transfer's protocol, bounds and callbacks.
void setUpTransfer(Transfer& t, const Hop& hop, long timeoutMs) {
  CURL* curl = t.curl;
  const HttpClientOptions& options = *t.options;
  // The user part never goes to libcurl, so it never becomes credentials
  // on the wire.
  curl_easy_setopt(curl, CURLOPT_URL, hop.url.wireForm().c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.get().count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, options.maxIdleConnections);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  if (options.http2Pings) {
    curl_easy_setopt(curl, CURLOPT_UPKEEP_INTERVAL_MS, 31'000L);
    // libcurl pings only from curl_easy_upkeep(): a kept HTTP/2 connection
    // idle for longer than the interval gets its ping before it is reused.
    curl_easy_upkeep(curl);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &onRequestReady);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &onTlsSetUp);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
}

// The proxy and the trusted certificates, as the client's settings name
// them. An empty proxy and an empty exception list are set as well, so that
// libcurl does not read the environment itself.
void setNetwork(CURL* curl, const Url& url, const NetworkSettings& network) {
  if (!network.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, network.caFile.c_str());
  if (!network.caDirectory.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, network.caDirectory.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, network.proxyFor(url.scheme).c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, network.noProxy.c_str());
}

// The header fields of the request, in the order that the client's
// contract gives.
void setHeaders(CURL* curl, const Hop& hop, HeaderList& headers) {
  // libcurl leaves a port that is the scheme's default out of its Host
  // field; the field names the port whenever the URL does.
  if (hop.url.port == defaultPort(hop.url.scheme)) headers.add("Host: " + hop.url.hostPort());
  headers.add("Accept:");
  headers.add("Expect:");
  if (hop.body) headers.add("Content-Length: " + std::to_string(hop.body->size()));
  for (const HeaderField& f : hop.headers) {
    // "Name;" sends a field with an empty value; "Name:" would remove it.
    headers.add(f.value.empty() ? f.name + ";" : f.name + ": " + f.value);
  }
  headers.add("Accept-Encoding: gzip");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
}

// The method and, for a request with a body, the body, which libcurl reads
// from the caller's bytes.
void setBody(CURL* curl, const Hop& hop) {
  if (hop.body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    if (hop.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

// When an HTTP/2 stream is reset in the same read that brought its head,
// libcurl drops the head unseen: no header callback runs. The final
// ":status" that it recorded on the way tells that the head was whole (a
// reset cannot come inside a header block); the other fields are lost.
void takeHeadOfResetStream(Transfer& t) {
  curl_header* status = nullptr;
  if (curl_easy_header(t.curl, ":status", 0, CURLH_PSEUDO, -1, &status) != CURLHE_OK) return;
  if (status->amount > 1 &&
      curl_easy_header(t.curl, ":status", status->amount - 1, CURLH_PSEUDO, -1, &status) != CURLHE_OK) {
    return;
  }
  t.reply->headers.clear();
  readStatusLine(std::string("HTTP/2 ") + status->value, *t.reply);
  if (t.reply->status >= 200) t.headComplete = true;
}

// The body error of a transfer whose head arrived, if its body could not
// be read to its end.
std::optional<Error> bodyError(const Transfer& t, CURLcode code, const Url& url, const std::optional<Deadline>& deadline) {
  if (t.outOfMemory) return Error(outOfMemoryText());
  if (code != CURLE_OK) {
    if (t.overLimit) return Error(bodyLimitText(t.options->maxBodyBytes.get()));
    if (t.decodeError) return t.decodeError;
    return Error(failureCause(t.failed(code, url), *t.options, deadline));
  }
  if (t.gzip) {
    if (auto end = t.gzip->finish(); !end) return end.error();
  }
  return std::nullopt;
}

// What the performed transfer gives: the cause when the head did not
// arrive, else the reply with its body error.
void makeResult(ExchangeResult& result, Transfer& t, CURLcode code, const Url& url,
                const std::optional<Deadline>& deadline) {
  if (!t.headComplete && code == CURLE_HTTP2_STREAM) takeHeadOfResetStream(t);
  if (!t.headComplete) {
    result.cause = t.outOfMemory ? outOfMemoryText() : failureCause(t.failed(code, url), *t.options, deadline);
    return;
  }
  result.headArrived = true;
  result.reply.bodyRefused = t.overLimit || t.outOfMemory;
  // What was held is let go, so that the run goes on with that memory.
  if (t.outOfMemory) std::string().swap(result.reply.body);
  result.reply.bodyError = bodyError(t, code, url, deadline);
}

}  // namespace

HttpExchange::HttpExchange() {
  initCurlOnce();
  curl_ = curl_easy_init();
}

HttpExchange::~HttpExchange() {
  if (curl_) curl_easy_cleanup(curl_);
}

ExchangeResult HttpExchange::run(const Hop& hop, const HttpClientOptions& options,
                                 const std::optional<Deadline>& deadline) {
  ExchangeResult result;
  if (!curl_) {
    result.cause = "cannot start the HTTP library";
    return result;
  }
  const std::optional<long> timeoutMs = timeLeft(deadline);
  if (!timeoutMs) {
    result.cause = deadline->cause;
    return result;
  }
  curl_easy_reset(curl_);
  Transfer transfer(curl_, result.reply, options, hop.body.has_value());
  setUpTransfer(transfer, hop, *timeoutMs);
  setNetwork(curl_, hop.url, options.network.get());
  HeaderList headers;
  setHeaders(curl_, hop, headers);
  setBody(curl_, hop);
  const CURLcode code = curl_easy_perform(curl_);
  makeResult(result, transfer, code, hop.url, deadline);
  return result;
}

}  // namespace platform
