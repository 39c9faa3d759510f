#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/gzip.h"
#include "platform/out_of_memory.h"
#include "platform/quote.h"
#include "platform/redirect.h"
#include "platform/system_error_text.h"
#include "platform/url.h"

namespace platform {
namespace {

constexpr std::string_view kUserAgent = "quillora/0.1.0";

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first non-empty of the lower-case and the upper-case variable.
std::string proxyEnv(const char* lowerName, const char* upperName) {
  std::string v = envValue(lowerName);
  return v.empty() ? envValue(upperName) : v;
}

// The proxy that the environment names for `url`'s scheme, as written.
// libcurl reads only the lower-case http_proxy by itself; the proxy is
// named explicitly so that the upper-case forms count as well.
std::string proxyFor(const Url& url) {
  return url.scheme == "https" ? proxyEnv("https_proxy", "HTTPS_PROXY") : proxyEnv("http_proxy", "HTTP_PROXY");
}

std::string operationWord(std::string_view method) {
  std::string word;
  for (std::size_t i = 0; i < method.size(); ++i) {
    const auto c = static_cast<unsigned char>(method[i]);
    word += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return word;
}

std::string_view defaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// A proxy setting as a text shows it: its password as "***". libcurl reads a
// setting without a scheme as an HTTP proxy.
std::string shownProxy(const std::string& proxy) {
  if (proxy.find("://") != std::string::npos) return displayUrl(proxy);
  constexpr std::string_view kAssumed = "http://";
  return displayUrl(std::string(kAssumed) + proxy).substr(kAssumed.size());
}

// libcurl's error text with the proxy setting, which it quotes in some of
// its texts ("Unsupported proxy syntax in '...'"), shown by shownProxy().
std::string libraryDetail(CURLcode rc, const char* errbuf, const Url& url) {
  std::string detail = *errbuf ? errbuf : curl_easy_strerror(rc);
  const std::string proxy = proxyFor(url);
  if (proxy.empty()) return detail;
  const std::string shown = shownProxy(proxy);
  for (auto at = detail.find(proxy); at != std::string::npos; at = detail.find(proxy, at + shown.size())) {
    detail.replace(at, proxy.size(), shown);
  }
  return detail;
}

// Where a connection was attempted: libcurl's "Failed to connect to HOST
// port N after ..." names the proxy when one was in use, and the request's
// own host and port otherwise. Read only when a proxy is set, so that a
// direct connection is named as the URL writes it.
std::string connectEndpoint(std::string_view detail, const Url& url) {
  constexpr std::string_view kLead = "Failed to connect to ";
  if (!proxyFor(url).empty() && detail.starts_with(kLead)) {
    const std::string_view rest = detail.substr(kLead.size());
    const std::string_view named = rest.substr(0, rest.find(" after "));
    const std::size_t port = named.rfind(" port ");
    if (named.size() < rest.size() && port != std::string_view::npos && port > 0) return std::string(named);
  }
  return url.hostName() + " port " + std::string(url.port.empty() ? defaultPort(url.scheme) : url.port);
}

// Why a request cannot be sent as it stands, if it cannot. The header values
// are tested first, as they are whatever the URL says.
std::optional<std::string> refusal(const Hop& hop) {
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

// What one exchange gives: a reply head (and body), or a cause.
struct ExchangeResult {
  bool headArrived = false;
  HttpReply reply;
  std::string cause;  // when !headArrived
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

}  // namespace

std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

std::string bodyLimitText(std::size_t limit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string amount =
      limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return "reply body exceeds the limit of " + amount;
}

struct HttpClient::Exchange {
  CURL* curl = nullptr;

  Exchange() {
    initCurlOnce();
    curl = curl_easy_init();
  }
  ~Exchange() {
    if (curl) curl_easy_cleanup(curl);
  }

  // State of the transfer under way, filled by the callbacks.
  struct Transfer {
    HttpReply* reply = nullptr;
    const HttpClientOptions* options = nullptr;
    CURL* curl = nullptr;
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
    bool mayResend = false;
    int sends = 0;
    bool resendRefused = false;

    // Appends decoded body bytes within the limit.
    bool take(std::string_view bytes) {
      if (bytes.size() > options->maxBodyBytes - reply->body.size()) {
        overLimit = true;
        return false;
      }
      reply->body.append(bytes);
      return true;
    }
  };

  // Runs a callback's work; memory that runs out in it is recorded and
  // ends the transfer (0 is what ends it from both the header and the body
  // callback), as no exception may pass through libcurl.
  template <typename Work>
  static size_t guarded(Transfer& t, Work&& work) noexcept {
    return unlessOutOfMemory(work, [&t]() -> size_t {
      t.outOfMemory = true;
      return 0;
    });
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* userdata) noexcept {
    auto* t = static_cast<Transfer*>(userdata);
    return guarded(*t, [&] { return takeHeaderLine(t, std::string_view(data, size * count)); });
  }

  static size_t takeHeaderLine(Transfer* t, std::string_view data) {
    const size_t n = data.size();
    if (t->headComplete) return n;  // trailer fields are not kept
    std::string_view line = data;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim reply before it is forgotten.
      t->reply->headers.clear();
      readStatusLine(line, *t->reply);
      return n;
    }
    if (line.empty()) {
      if (t->reply->status >= 200) headComplete(*t);
      return n;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t->reply->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return n;
  }

  static void headComplete(Transfer& t) {
    t.headComplete = true;
    const auto encoding = findHeader(t.reply->headers, "Content-Encoding");
    if (encoding && equalsIgnoringCase(*encoding, "gzip")) t.gzip = std::make_unique<GzipDecoder>();
  }

  static size_t onBody(char* data, size_t size, size_t count, void* userdata) noexcept {
    auto* t = static_cast<Transfer*>(userdata);
    return guarded(*t, [&] { return takeBody(t, std::string_view(data, size * count)); });
  }

  static size_t takeBody(Transfer* t, std::string_view bytes) {
    const size_t n = bytes.size();
    if (!t->gzip) return t->take(bytes) ? n : 0;
    auto fed = t->gzip->feed(bytes, [t](std::string_view piece) { return t->take(piece); });
    if (!fed) t->decodeError = fed.error();
    return fed && *fed ? n : 0;  // 0 ends the transfer
  }

  static int onRequestReady(void* userdata, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(userdata);
    if (++t->sends > 1 && !t->mayResend) {
      t->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  static CURLcode onTlsSetUp(CURL*, void*, void* userdata) {
    static_cast<Transfer*>(userdata)->tlsStartedAt = std::chrono::steady_clock::now();
    return CURLE_OK;
  }

  // Ends a new connection whose TLS handshake takes too long. libcurl calls
  // this about once a second while it connects.
  static int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(userdata);
    if (!t->tlsStartedAt) return 0;
    curl_off_t handshakeDoneAt = 0;
    curl_easy_getinfo(t->curl, CURLINFO_APPCONNECT_TIME_T, &handshakeDoneAt);
    if (handshakeDoneAt != 0) return 0;
    if (std::chrono::steady_clock::now() - *t->tlsStartedAt < t->options->tlsHandshakeTimeout) return 0;
    t->tlsHandshakeTimedOut = true;
    return 1;
  }

  ExchangeResult run(const Hop& hop, const HttpClientOptions& options, const std::optional<Deadline>& deadline) {
    ExchangeResult result;
    if (!curl) {
      result.cause = "cannot start the HTTP library";
      return result;
    }
    long timeoutMs = 0;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline->at - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.cause = deadline->cause;
        return result;
      }
      timeoutMs = static_cast<long>(left.count());
    }

    curl_easy_reset(curl);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.reply = &result.reply;
    transfer.options = &options;
    transfer.curl = curl;

    // The user part never goes to libcurl, so it never becomes credentials
    // on the wire.
    const std::string wireUrl = hop.url.wireForm();
    curl_easy_setopt(curl, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, options.maxIdleConnections);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    if (options.http2Pings) {
      curl_easy_setopt(curl, CURLOPT_UPKEEP_INTERVAL_MS, 31'000L);
      // libcurl pings only from curl_easy_upkeep(): a kept HTTP/2 connection
      // idle for longer than the interval gets its ping before it is reused.
      curl_easy_upkeep(curl);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    transfer.mayResend = !hop.body;
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Exchange::onRequestReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Exchange::onTlsSetUp);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const std::string caFile = envValue("SSL_CERT_FILE");
    const std::string caDir = envValue("SSL_CERT_DIR");
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.c_str());

    const std::string proxy = proxyFor(hop.url);
    const std::string noProxy = proxyEnv("no_proxy", "NO_PROXY");
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (!noProxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());

    HeaderList headers;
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

    const CURLcode rc = curl_easy_perform(curl);
    if (!transfer.headComplete && rc == CURLE_HTTP2_STREAM) takeHeadOfResetStream(transfer);
    if (!transfer.headComplete) {
      result.cause = transfer.outOfMemory ? outOfMemoryText()
                                          : causeText(rc, errbuf, hop.url, options, deadline, transfer);
      return result;
    }
    result.headArrived = true;
    result.reply.bodyRefused = transfer.overLimit || transfer.outOfMemory;
    if (transfer.outOfMemory) {
      // What was held is let go, so that the run goes on with that memory.
      std::string().swap(result.reply.body);
      result.reply.bodyError = Error(outOfMemoryText());
    } else if (rc != CURLE_OK) {
      result.reply.bodyError = Error(transfer.overLimit      ? bodyLimitText(options.maxBodyBytes)
                                     : transfer.decodeError ? transfer.decodeError->text
                                                            : causeText(rc, errbuf, hop.url, options, deadline, transfer));
    } else if (transfer.gzip) {
      if (auto end = transfer.gzip->finish(); !end) result.reply.bodyError = end.error();
    }
    return result;
  }

  // When an HTTP/2 stream is reset in the same read that brought its head,
  // libcurl drops the head unseen: no header callback runs. The final
  // ":status" that it recorded on the way tells that the head was whole (a
  // reset cannot come inside a header block); the other fields are lost.
  static void takeHeadOfResetStream(Transfer& t) {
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

  // "the server reset the stream (CANCEL)" from libcurl's "HTTP/2 stream 1
  // was not closed cleanly: CANCEL (err 8)".
  static std::string streamResetText(std::string_view detail) {
    constexpr std::string_view kBefore = "not closed cleanly: ";
    const std::size_t start = detail.find(kBefore);
    const std::size_t end = detail.rfind(" (err ");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start + kBefore.size()) {
      return std::string(detail);
    }
    const std::size_t nameStart = start + kBefore.size();
    return "the server reset the stream (" + std::string(detail.substr(nameStart, end - nameStart)) + ")";
  }

  static std::string causeText(CURLcode rc, const char* errbuf, const Url& url, const HttpClientOptions& options,
                               const std::optional<Deadline>& deadline, const Transfer& transfer) {
    const std::string detail = libraryDetail(rc, errbuf, url);
    long osErrno = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_OS_ERRNO, &osErrno);
    const std::string endpoint = connectEndpoint(detail, url);
    // libcurl takes a connection that ends inside the head for the end of
    // the reply, or for a body cut short.
    if (!transfer.headComplete && (rc == CURLE_OK || rc == CURLE_PARTIAL_FILE)) {
      return "server closed the connection in the middle of the reply's head";
    }
    switch (rc) {
      case CURLE_OUT_OF_MEMORY:
        return outOfMemoryText();
      case CURLE_OPERATION_TIMEDOUT: {
        if (deadline && std::chrono::steady_clock::now() + std::chrono::milliseconds(5) >= deadline->at) {
          return deadline->cause;
        }
        curl_off_t connectedAt = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_CONNECT_TIME_T, &connectedAt);
        if (connectedAt == 0) return "connect to " + endpoint + ": timed out after " + durationText(options.connectTimeout);
        return "timed out: " + detail;
      }
      case CURLE_ABORTED_BY_CALLBACK:
        if (transfer.tlsHandshakeTimedOut) {
          return "TLS handshake timeout after " + durationText(options.tlsHandshakeTimeout);
        }
        if (transfer.resendRefused) return "server closed the connection without a reply";
        return detail;
      case CURLE_COULDNT_CONNECT:
        // libcurl refuses a proxy setting that it cannot use with this code.
        if (osErrno == 0 && detail.starts_with("Unsupported proxy")) return "proxy: " + detail;
        return "connect to " + endpoint + ": " + (osErrno != 0 ? systemErrorText(static_cast<int>(osErrno)) : detail);
      case CURLE_COULDNT_RESOLVE_HOST:
        return "lookup " + url.hostName() + ": no such host";
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxy: " + detail;
      case CURLE_PEER_FAILED_VERIFICATION:
        return certificateFailure(transfer.curl, url, detail);
      case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed: " + detail;
      case CURLE_GOT_NOTHING:
        return "server closed the connection without a reply";
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_UNSUPPORTED_PROTOCOL:
        // libcurl checks a status line before the header callback sees it.
        return transfer.reply->status == 0 ? "malformed HTTP reply: the status line is not valid"
                                           : "malformed HTTP reply: a header field is not valid";
      case CURLE_PARTIAL_FILE:
        return "reply body cut short: " + missingBodyText(transfer);
      case CURLE_HTTP2_STREAM:
        return transfer.headComplete ? "reply body cut short: " + streamResetText(detail) : detail;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        if (osErrno != 0) return "connection failed: " + systemErrorText(static_cast<int>(osErrno));
        // libcurl's faults of the chunked framing all end in this phrase.
        if (detail.ends_with("in chunked-encoding")) return "malformed chunked encoding in the reply body";
        return "connection failed: " + detail;
      default:
        return detail;
    }
  }

  // What a body that ended early lacked: bytes that Content-Length
  // announced, or the last chunk.
  static std::string missingBodyText(const Transfer& transfer) {
    curl_off_t announced = -1;
    curl_off_t arrived = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_getinfo(transfer.curl, CURLINFO_SIZE_DOWNLOAD_T, &arrived);
    if (announced >= 0) {
      return "the connection closed after " + std::to_string(arrived) + " of " + std::to_string(announced) + " bytes";
    }
    const auto encoding = findHeader(transfer.reply->headers, "Transfer-Encoding");
    if (encoding && encoding->find("chunked") != std::string_view::npos) {
      return "the connection closed before the last chunk";
    }
    return "the connection closed before the end of the body";
  }

  // The certificate check's failure, told in a few fixed phrases.
  static std::string certificateFailure(CURL* curl, const Url& url, const std::string& detail) {
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    switch (verifyResult) {
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "TLS certificate check failed: no trusted authority signed the certificate";
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        return "TLS certificate check failed: the certificate has expired or is not yet valid";
      case X509_V_OK:
        if (detail.find("subject name") != std::string::npos || detail.find("host name") != std::string::npos) {
          return "TLS certificate check failed: the certificate is not valid for " + url.hostName();
        }
        break;
      default:
        break;
    }
    return "TLS certificate check failed: " + detail;
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), exchange_(std::make_unique<Exchange>()) {}

HttpClient::~HttpClient() = default;

Error HttpClient::transportFailure(std::string_view method, std::string_view url, std::string_view cause) const {
  return failureText(operationWord(method), url, cause);
}

Error HttpClient::failureText(std::string_view word, std::string_view urlText, std::string_view cause) const {
  return Error(std::string(word) + " " + quoteText(displayUrl(urlText, options_.hiddenQueryParams)) + ": " +
               std::string(cause));
}

std::expected<HttpReply, Error> HttpClient::send(const HttpRequest& request, const std::optional<Deadline>& deadline) {
  return unlessOutOfMemory([&] { return sendChain(request, deadline); },
                           [&]() -> std::expected<HttpReply, Error> {
                             return std::unexpected(transportFailure(request.method, request.url, outOfMemoryText()));
                           });
}

std::expected<HttpReply, Error> HttpClient::sendChain(const HttpRequest& request,
                                                      const std::optional<Deadline>& deadline) {
  const std::string op = operationWord(request.method);
  auto failure = [&](std::string_view word, std::string_view urlText, std::string_view cause) {
    return std::unexpected(failureText(word, urlText, cause));
  };
  auto parsed = parseUrl(request.url);
  if (!parsed) return failure("parse", request.url, parsed.error().text);

  RedirectChain chain(Hop{request.method, std::move(*parsed), request.headers, request.body},
                      options_.hiddenQueryParams);
  for (;;) {
    const Hop& hop = chain.current();
    const std::string urlText = hop.url.toString();
    if (auto reason = refusal(hop)) return failure(op, urlText, *reason);

    ExchangeResult result = exchange_->run(hop, options_, deadline);
    if (!result.headArrived) return failure(op, urlText, result.cause);
    HttpReply& reply = result.reply;
    reply.method = hop.method;
    reply.url = urlText;

    const auto location = redirectLocation(reply.status, reply.headers);
    if (!location) return std::move(reply);
    // The redirect reply's body has been read off the connection; it is dropped here.
    auto ref = parseUrl(*location);
    if (!ref) {
      return failure(op, urlText,
                     "failed to parse Location header " + quoteText(displayUrl(*location, options_.hiddenQueryParams)) +
                         ": " + ref.error().text);
    }
    if (chain.requestCount() == kMaxRequestsPerChain) {
      return failure(op, *location, "stopped after " + std::to_string(kMaxRequestsPerChain) + " redirects");
    }
    chain.follow(reply.status, resolveReference(hop.url, *ref));
  }
}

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
