// ProxyServer: a loopback HTTP forward proxy with CONNECT tunnels, for tests.
//
// It listens on 127.0.0.1 and records every request that reaches it, as
// ScriptedServer does. A request in absolute form ("GET http://host:port/p")
// is sent on to its origin in origin form over a new connection, and the
// origin's reply (framed by Content-Length, else by the end of the stream)
// is relayed back. "CONNECT host:port" opens a tunnel to that address and
// relays bytes both ways until either side closes. Only loopback origins are
// reached; others get 403. In refusing mode every request gets 403.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

namespace testing_support {

class ProxyServer {
 public:
  enum class Mode { kForward, kRefuse };

  explicit ProxyServer(Mode mode = Mode::kForward);

  int port() const { return server_.port(); }
  std::string url() const { return server_.url(); }

  // The requests as they reached the proxy: absolute-form targets and
  // CONNECT targets ("127.0.0.1:8443") in RecordedRequest::target.
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  int connectionCount() const { return server_.connectionCount(); }

 private:
  ScriptedServer server_;
};

}  // namespace testing_support
