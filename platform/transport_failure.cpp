#include "platform/transport_failure.h"

#include <openssl/x509_vfy.h>

#include <cctype>
#include <chrono>

#include "platform/out_of_memory.h"
#include "platform/text.h"

namespace platform {
namespace {

// A proxy setting as a text shows it: its password as "***". libcurl reads a
// setting without a scheme as an HTTP proxy.
std::string shownProxy(const std::string& proxy) {
  if (proxy.find("://") != std::string::npos) return displayUrl(proxy);
  constexpr std::string_view kAssumed = "http://";
  return displayUrl(std::string(kAssumed) + proxy).substr(kAssumed.size());
}

// libcurl's error text with the proxy setting, which it quotes in some of
// its texts ("Unsupported proxy syntax in '...'"), shown by shownProxy().
std::string libraryDetail(const FailedTransfer& t, const std::string& proxy) {
  std::string detail = *t.errorBuffer ? t.errorBuffer : curl_easy_strerror(t.code);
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
std::string connectEndpoint(std::string_view detail, const Url& url, bool viaProxy) {
  constexpr std::string_view kLead = "Failed to connect to ";
  if (viaProxy && detail.starts_with(kLead)) {
    const std::string_view rest = detail.substr(kLead.size());
    const std::string_view named = rest.substr(0, rest.find(" after "));
    const std::size_t port = named.rfind(" port ");
    if (named.size() < rest.size() && port != std::string_view::npos && port > 0) return std::string(named);
  }
  return url.hostName() + " port " + std::string(url.port.empty() ? defaultPort(url.scheme) : url.port);
}

// "the server reset the stream (CANCEL)" from libcurl's "HTTP/2 stream 1
// was not closed cleanly: CANCEL (err 8)".
std::string streamResetText(std::string_view detail) {
  constexpr std::string_view kBefore = "not closed cleanly: ";
  const std::size_t start = detail.find(kBefore);
  const std::size_t end = detail.rfind(" (err ");
  if (start == std::string_view::npos || end == std::string_view::npos || end < start + kBefore.size()) {
    return std::string(detail);
  }
  const std::size_t nameStart = start + kBefore.size();
  return "the server reset the stream (" + std::string(detail.substr(nameStart, end - nameStart)) + ")";
}

// What a body that ended early lacked: bytes that Content-Length
// announced, or the last chunk.
std::string missingBodyText(const FailedTransfer& t) {
  curl_off_t announced = -1;
  curl_off_t arrived = 0;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  curl_easy_getinfo(t.curl, CURLINFO_SIZE_DOWNLOAD_T, &arrived);
  if (announced >= 0) {
    return "the connection closed after " + std::to_string(arrived) + " of " + std::to_string(announced) + " bytes";
  }
  const auto encoding = findHeader(t.reply.headers, "Transfer-Encoding");
  if (encoding && encoding->find("chunked") != std::string_view::npos) {
    return "the connection closed before the last chunk";
  }
  return "the connection closed before the end of the body";
}

// The certificate check's failure, told in a few fixed phrases.
std::string certificateFailure(const FailedTransfer& t, const std::string& detail) {
  long verifyResult = X509_V_OK;
  curl_easy_getinfo(t.curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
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
        return "TLS certificate check failed: the certificate is not valid for " + t.url.hostName();
      }
      break;
    default:
      break;
  }
  return "TLS certificate check failed: " + detail;
}

// A time-out: the deadline's when it has come, the connection's when no
// connection stood, else libcurl's.
std::string timeoutCause(const FailedTransfer& t, const std::string& detail, const std::string& endpoint,
                         const HttpClientOptions& options, const std::optional<Deadline>& deadline) {
  if (deadline && std::chrono::steady_clock::now() + std::chrono::milliseconds(5) >= deadline->at) {
    return deadline->cause;
  }
  curl_off_t connectedAt = 0;
  curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connectedAt);
  if (connectedAt == 0) return "connect to " + endpoint + ": timed out after " + durationText(options.connectTimeout.get());
  return "timed out: " + detail;
}

}  // namespace

std::string operationWord(std::string_view method) {
  std::string word;
  for (std::size_t i = 0; i < method.size(); ++i) {
    const auto c = static_cast<unsigned char>(method[i]);
    word += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return word;
}

Error failureText(std::string_view word, std::string_view url, std::string_view cause,
                  const std::vector<std::string>& hiddenQueryParams) {
  return Error(std::string(word) + " " + quoteText(displayUrl(url, hiddenQueryParams)) + ": " + std::string(cause));
}

std::string failureCause(const FailedTransfer& t, const HttpClientOptions& options,
                         const std::optional<Deadline>& deadline) {
  const std::string& proxy = options.network.get().proxyFor(t.url.scheme);
  const std::string detail = libraryDetail(t, proxy);
  long osErrno = 0;
  curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &osErrno);
  const std::string endpoint = connectEndpoint(detail, t.url, !proxy.empty());
  // libcurl takes a connection that ends inside the head for the end of
  // the reply, or for a body cut short.
  if (!t.headComplete && (t.code == CURLE_OK || t.code == CURLE_PARTIAL_FILE)) {
    return "server closed the connection in the middle of the reply's head";
  }
  switch (t.code) {
    case CURLE_OUT_OF_MEMORY:
      return outOfMemoryText();
    case CURLE_OPERATION_TIMEDOUT:
      return timeoutCause(t, detail, endpoint, options, deadline);
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.tlsHandshakeTimedOut) return "TLS handshake timeout after " + durationText(options.tlsHandshakeTimeout.get());
      if (t.resendRefused) return "server closed the connection without a reply";
      return detail;
    case CURLE_COULDNT_CONNECT:
      // libcurl refuses a proxy setting that it cannot use with this code.
      if (osErrno == 0 && detail.starts_with("Unsupported proxy")) return "proxy: " + detail;
      return "connect to " + endpoint + ": " + (osErrno != 0 ? systemErrorText(static_cast<int>(osErrno)) : detail);
    case CURLE_COULDNT_RESOLVE_HOST:
      return "lookup " + t.url.hostName() + ": no such host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy: " + detail;
    case CURLE_PEER_FAILED_VERIFICATION:
      return certificateFailure(t, detail);
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed: " + detail;
    case CURLE_GOT_NOTHING:
      return "server closed the connection without a reply";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl checks a status line before the header callback sees it.
      return t.reply.status == 0 ? "malformed HTTP reply: the status line is not valid"
                                 : "malformed HTTP reply: a header field is not valid";
    case CURLE_PARTIAL_FILE:
      return "reply body cut short: " + missingBodyText(t);
    case CURLE_HTTP2_STREAM:
      return t.headComplete ? "reply body cut short: " + streamResetText(detail) : detail;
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

}  // namespace platform
