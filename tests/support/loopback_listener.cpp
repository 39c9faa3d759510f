/*
 * Accepts loopback connections on one thread and serves each on a worker of its own. The accept
 * loop polls so that it can notice stopping_, and it registers each descriptor and worker under
 * mu_. Workers do not close their descriptors; stop() does, once they have been joined.
 */
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// A TCP socket bound to 127.0.0.1 on a free port; throws `what` on failure.
int boundLoopbackSocket(int& port, const char* what) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // Port 0 in the zeroed address lets the kernel pick a free one, which getsockname() then reads
  // back.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(what);
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(Serve serve) : serve_(std::move(serve)) {
  listenFd_ = boundLoopbackSocket(port_, "LoopbackListener: cannot bind");
  if (::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("LoopbackListener: cannot listen");
  }
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() { stop(); }

void LoopbackListener::stop() {
  // Only the first call does the work, so the destructor may follow an explicit stop().
  if (stopping_.exchange(true)) return;
  // Joined first, so that openFds_ and workers_ can no longer grow while they are walked below.
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  {
    std::lock_guard lock(mu_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  // Closed only after the joins: a number closed earlier could be reused while a worker still
  // holds it.
  for (int fd : openFds_) ::close(fd);
  openFds_.clear();
}

void LoopbackListener::acceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the worker starts, so the first connection is number 1.
    const int connection = ++connections_;
    std::lock_guard lock(mu_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd, connection] {
      serve_(fd, connection);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

ClosedLoopbackPort::ClosedLoopbackPort() {
  // Without SO_REUSEADDR no other socket may bind the port while this one
  // holds it; without listen() the kernel answers a connection with a reset.
  fd_ = boundLoopbackSocket(port_, "ClosedLoopbackPort: cannot bind");
}

ClosedLoopbackPort::~ClosedLoopbackPort() { ::close(fd_); }

}  // namespace testing_support
