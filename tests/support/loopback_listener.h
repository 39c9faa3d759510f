// Loopback sockets for the stand-ins: a listener that serves connections,
// and a port on which nothing listens.
//
// LoopbackListener owns a listening socket on 127.0.0.1 (a free port), the
// thread that accepts on it, one worker thread per accepted connection and
// the connections' descriptors. Each worker runs the stand-in's serve
// function; when it returns, the connection is shut down (the peer sees its
// end) and the descriptor stays open until stop(). stop() ends accepting,
// shuts down every connection still open so that blocked reads return,
// waits for the workers and closes the descriptors. A stand-in stops its
// listener before its own state goes away.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackListener {
 public:
  // Serves one accepted connection; `connection` is 1 for the first, and so on.
  using Serve = std::function<void(int fd, int connection)>;

  explicit LoopbackListener(Serve serve);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  int connectionCount() const { return connections_.load(); }
  // True once stop() has begun: workers polling their connection end then.
  bool stopping() const { return stopping_.load(); }

  void stop();

 private:
  void acceptLoop();

  Serve serve_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<int> openFds_;
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
};

// A loopback port on which nothing listens, for as long as this lives: a
// socket is bound to it without listening, so a connection to it is refused
// and no other socket can take the port meanwhile.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
