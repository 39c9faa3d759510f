#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/gzip.h"
#include "platform/quote.h"
#include "platform/secret_mask.h"
#include "platform/system_error_text.h"
#include "platform/url.h"

namespace platform {
namespace {

constexpr int kMaxRequestsPerChain = 10;
constexpr std::string_view kUserAgent = "quillora/0.1.0";

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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

std::string operationWord(std::string_view method) {
  std::string word;
  for (std::size_t i = 0; i < method.size(); ++i) {
    const auto c = static_cast<unsigned char>(method[i]);
    word += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return word;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A later host keeps the credentials when it equals the first host or is a
// subdomain of it.
bool mayCarryCredentials(const std::string& firstHost, const std::string& host) {
  if (host == firstHost) return true;
  return host.size() > firstHost.size() && host.ends_with(firstHost) &&
         host[host.size() - firstHost.size() - 1] == '.';
}

bool isCredentialField(std::string_view name) {
  return equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie") ||
         equalsIgnoringCase(name, "Proxy-Authorization") || equalsIgnoringCase(name, "Www-Authenticate");
}

std::optional<std::string> invalidHeaderField(const HeaderFields& fields) {
  for (const HeaderField& f : fields) {
    for (char c : f.value) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7F) return f.name;
    }
  }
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

// One hop of a chain, as the redirect loop sees it.
struct Hop {
  std::string method;
  Url url;
  HeaderFields headers;
  std::optional<std::string_view> body;
};

// What one exchange gives: a reply head (and body), or a cause.
struct ExchangeResult {
  bool headArrived = false;
  HttpReply reply;
  std::string cause;  // when !headArrived
};

}  // namespace

std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name) {
  for (const HeaderField& f : fields) {
    if (equalsIgnoringCase(f.name, name)) return f.value;
  }
  return std::nullopt;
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
    HttpReply* reply;
    bool headComplete = false;
    bool sawStatusLine = false;
    std::size_t limit = 0;
    bool overLimit = false;
  };

  static size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim reply before it is forgotten.
      t->reply->headers.clear();
      t->sawStatusLine = true;
      t->headComplete = false;
      const std::size_t sp = line.find(' ');
      std::string rest = sp == std::string_view::npos ? std::string() : std::string(line.substr(sp + 1));
      t->reply->status = std::atoi(rest.c_str());
      if (line.starts_with("HTTP/2") || line.starts_with("HTTP/3")) {
        rest = std::to_string(t->reply->status) + " " + std::string(standardReasonPhrase(t->reply->status));
      }
      t->reply->statusText = rest;
      return n;
    }
    if (line.empty()) {
      if (t->sawStatusLine && t->reply->status >= 200) t->headComplete = true;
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

  static size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    if (t->limit != 0 && t->reply->body.size() + n > t->limit) {
      t->overLimit = true;
      return 0;  // aborts the transfer
    }
    t->reply->body.append(data, n);
    return n;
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
    Transfer transfer{&result.reply};
    transfer.limit = options.maxBodyBytes;

    // The URL goes to libcurl without its user part: the user part never
    // becomes credentials on the wire.
    const std::string wireUrl = hop.url.withoutUserInfo();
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
    if (options.http2Pings) curl_easy_setopt(curl, CURLOPT_UPKEEP_INTERVAL_MS, 31'000L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const std::string caFile = envValue("SSL_CERT_FILE");
    const std::string caDir = envValue("SSL_CERT_DIR");
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.c_str());

    // libcurl reads only the lower-case http_proxy by itself; the proxy is
    // named explicitly so that the upper-case forms count as well.
    const std::string proxy = hop.url.scheme == "https" ? proxyEnv("https_proxy", "HTTPS_PROXY")
                                                         : proxyEnv("http_proxy", "HTTP_PROXY");
    const std::string noProxy = proxyEnv("no_proxy", "NO_PROXY");
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (!noProxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());

    HeaderList headers;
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
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);

    if (rc == CURLE_OK || transfer.headComplete) {
      result.headArrived = transfer.headComplete || rc == CURLE_OK;
      if (rc != CURLE_OK) {
        result.reply.bodyError = Error(transfer.overLimit
                                           ? "reply body exceeds the limit of " + limitText(options.maxBodyBytes)
                                           : causeText(rc, errbuf, osErrno, hop.url, options, deadline));
      }
      decodeBody(result.reply, options);
      return result;
    }
    result.cause = causeText(rc, errbuf, osErrno, hop.url, options, deadline);
    return result;
  }

  static std::string limitText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
  }

  static void decodeBody(HttpReply& reply, const HttpClientOptions& options) {
    const auto encoding = findHeader(reply.headers, "Content-Encoding");
    if (!encoding || !equalsIgnoringCase(*encoding, "gzip") || reply.bodyError) return;
    auto decoded = gunzip(reply.body, options.maxBodyBytes);
    if (decoded) {
      reply.body = std::move(*decoded);
    } else {
      reply.bodyError = decoded.error();
    }
  }

  static std::string causeText(CURLcode rc, const char* errbuf, long osErrno, const Url& url,
                               const HttpClientOptions& options, const std::optional<Deadline>& deadline) {
    const std::string detail = maskSecrets(*errbuf ? errbuf : curl_easy_strerror(rc), options.secrets);
    const std::string port = !url.port.empty() ? url.port : (url.scheme == "https" ? "443" : "80");
    switch (rc) {
      case CURLE_OPERATION_TIMEDOUT:
        if (deadline && std::chrono::steady_clock::now() + std::chrono::milliseconds(5) >= deadline->at) {
          return deadline->cause;
        }
        return "timed out: " + detail;
      case CURLE_COULDNT_CONNECT:
        return "connect to " + url.hostName() + " port " + port + ": " +
               systemErrorText(osErrno != 0 ? static_cast<int>(osErrno) : ECONNREFUSED);
      case CURLE_COULDNT_RESOLVE_HOST:
        return "lookup " + url.hostName() + ": host name not resolved";
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxy: " + detail;
      case CURLE_PEER_FAILED_VERIFICATION:
        return "TLS certificate verification failed: " + detail;
      case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed: " + detail;
      case CURLE_GOT_NOTHING:
        return "server closed the connection without a reply";
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_UNSUPPORTED_PROTOCOL:
        return "malformed HTTP reply: " + detail;
      case CURLE_PARTIAL_FILE:
        return "reply body cut short: " + detail;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        if (osErrno != 0) return "connection failed: " + systemErrorText(static_cast<int>(osErrno));
        return "connection failed: " + detail;
      default:
        return detail;
    }
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), exchange_(std::make_unique<Exchange>()) {}

HttpClient::~HttpClient() = default;

std::expected<HttpReply, Error> HttpClient::send(const HttpRequest& request, const std::optional<Deadline>& deadline) {
  const std::string op = operationWord(request.method);
  auto failure = [&](std::string_view urlText, std::string_view cause) {
    return std::unexpected(
        Error(op + " " + quoteText(displayUrl(urlText, options_.hiddenQueryParams)) + ": " + std::string(cause)));
  };

  auto parsed = parseUrl(request.url);
  if (!parsed) {
    return std::unexpected(
        Error("parse " + quoteText(displayUrl(request.url, options_.hiddenQueryParams)) + ": " + parsed.error().text));
  }
  Hop hop{request.method, *parsed, request.headers, request.body};
  const std::string firstHost = hop.url.hostName();
  bool credentialsDropped = false;

  for (int n = 1;; ++n) {
    const std::string urlText = hop.url.toString();
    if (hop.url.scheme != "http" && hop.url.scheme != "https") {
      return failure(urlText, "unsupported protocol scheme " + quoteText(hop.url.scheme));
    }
    if (hop.url.host.empty()) return failure(urlText, "no host in request URL");
    if (auto field = invalidHeaderField(hop.headers)) {
      return failure(urlText, "invalid value for header field " + quoteText(*field));
    }

    ExchangeResult result = exchange_->run(hop, options_, deadline);
    if (!result.headArrived) return failure(urlText, result.cause);
    HttpReply& reply = result.reply;
    reply.method = hop.method;
    reply.url = urlText;

    const auto location = findHeader(reply.headers, "Location");
    if (!isRedirect(reply.status) || !location) return std::move(reply);

    const std::string locationText(*location);
    if (n == kMaxRequestsPerChain) {
      return failure(maskSecrets(locationText, options_.secrets), "stopped after 10 redirects");
    }
    auto ref = parseUrl(locationText);
    if (!ref) {
      return failure(urlText, "failed to parse Location header " +
                                  quoteText(maskSecrets(locationText, options_.secrets)) + ": " + ref.error().text);
    }

    Hop next{hop.method, resolveReference(hop.url, *ref), hop.headers, hop.body};
    if (reply.status == 301 || reply.status == 302 || reply.status == 303) {
      if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
      next.body.reset();
      std::erase_if(next.headers, [](const HeaderField& f) {
        return equalsIgnoringCase(f.name, "Content-Type") || equalsIgnoringCase(f.name, "Content-Length");
      });
    }
    if (!credentialsDropped && !mayCarryCredentials(firstHost, next.url.hostName())) credentialsDropped = true;
    if (credentialsDropped) {
      std::erase_if(next.headers, [](const HeaderField& f) { return isCredentialField(f.name); });
    }
    std::erase_if(next.headers, [](const HeaderField& f) { return equalsIgnoringCase(f.name, "Referer"); });
    if (!(hop.url.scheme == "https" && next.url.scheme == "http")) {
      next.headers.push_back({"Referer", hop.url.withoutUserInfo()});
    }
    hop = std::move(next);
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
