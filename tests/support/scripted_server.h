// ScriptedServer: a loopback HTTP/1.1 stand-in for tests.
//
// It listens on 127.0.0.1 on a free port, records every request as the raw
// bytes that arrived, and answers each with raw bytes chosen by a handler.
// Connections are kept alive unless a reply says otherwise, so tests can
// count how many connections a client opened. Given a TLS identity, it
// speaks HTTPS (HTTP/1.1 only, no ALPN) with that certificate.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/support/test_ca.h"

namespace testing_support {

struct RecordedRequest {
  std::string raw;      // head and body exactly as received
  std::string method;
  std::string target;   // request target as sent ("/api/v1/version")
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  int connection = 0;   // 1 for the first accepted connection, and so on

  // The first value of a header field, letter case ignored; empty if none.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// What the server does with one request.
struct Reply {
  std::string bytes;          // sent as they stand
  bool closeAfter = false;    // close the connection after sending
  bool hang = false;          // after the bytes (often none), keep the connection open until the server stops
  int delayMs = 0;            // wait before sending
  // After `bytes` are sent, the connection is handed to this function (a
  // proxy's tunnel), with the bytes that arrived after the request. It may
  // use the connection until its peer or the server's stop ends it. Plain
  // connections only.
  std::function<void(int fd, std::string_view pending)> takeOver = nullptr;
  // HTTP/2 only: after the head and whatever body the bytes hold, the stream
  // is reset (RST_STREAM) instead of ended.
  bool resetStream = false;
};

// Builds raw reply bytes: status line, the given fields, Content-Length, body.
std::string httpReply(int status, std::string_view reason, std::string_view body,
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
// A 200 reply with a JSON body.
std::string jsonReply(std::string_view body, int status = 200, std::string_view reason = "OK");
// `data` compressed as one gzip member.
std::string gzipped(std::string_view data);

class ScriptedServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit ScriptedServer(Handler handler);
  // An HTTPS server presenting `identity`.
  ScriptedServer(Handler handler, const TlsIdentity& identity);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(listener_.port());
  }

  std::vector<RecordedRequest> requests() const;
  int connectionCount() const { return listener_.connectionCount(); }

  void stop() { listener_.stop(); }

 private:
  class Connection;

  void serve(int fd, int connection);
  void serveRequests(Connection& conn, int connection);

  Handler handler_;
  std::unique_ptr<ServerTlsContext> tls_;  // none for plain HTTP
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  LoopbackListener listener_;  // last: its workers use everything above
};

// A server that answers every request from a fixed list, in order; the last
// reply repeats.
ScriptedServer::Handler scriptedReplies(std::vector<Reply> replies);

}  // namespace testing_support
