// H2Server: a loopback HTTP/2 stand-in over TLS for tests, on libnghttp2.
//
// It listens on 127.0.0.1 on a free port, takes TLS connections whose
// client offers "h2" by ALPN (others fail the handshake), and answers each
// stream with a ScriptedServer handler. The request is recorded with its
// header fields in the order they arrived, pseudo-header fields included
// (":method", ":path", ":scheme", ":authority"; names in lower case, as
// HTTP/2 carries them); method and target come from ":method" and ":path";
// `raw` stays empty. The reply's HTTP/1.1 bytes are carried over: the status
// code, the header fields with their names in lower case (connection-
// specific ones left out) and the body after the head, cut at its
// Content-Length. HTTP/2 has no reason phrase, so the one in the status
// line goes nowhere. Of the other Reply fields only delayMs and resetStream
// are honoured: a reset stream gets its HEADERS frame, a DATA frame with the
// body (when there is one) without the end of the stream, then RST_STREAM.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"

namespace testing_support {

class H2Server {
 public:
  H2Server(ScriptedServer::Handler handler, const TlsIdentity& identity);
  ~H2Server();
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const;
  int connectionCount() const { return connections_.load(); }

  void stop();

 private:
  struct Tls;
  class Session;

  void acceptLoop();
  void serve(int fd, int connection);
  void record(const RecordedRequest& request);

  ScriptedServer::Handler handler_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
};

}  // namespace testing_support
