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

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"

namespace testing_support {

class H2Server {
 public:
  H2Server(ScriptedServer::Handler handler, const TlsIdentity& identity);
  ~H2Server();
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  int port() const { return listener_.port(); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(listener_.port()); }

  std::vector<RecordedRequest> requests() const;
  int connectionCount() const { return listener_.connectionCount(); }

  void stop() { listener_.stop(); }

 private:
  struct Tls;
  class Session;

  void serve(int fd, int connection);
  void record(const RecordedRequest& request);

  ScriptedServer::Handler handler_;
  std::unique_ptr<Tls> tls_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  LoopbackListener listener_;  // last: its workers use everything above
};

}  // namespace testing_support
