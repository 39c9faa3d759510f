/*
 * Serves HTTP/1.1 on sockets that the listener passes to serve(), which wraps each in a
 * Connection, completes any TLS handshake and loops in serveRequests(). Each turn of that loop
 * cuts one request out of a buffer, records it under the mutex, asks the handler for a Reply and
 * acts on its fields. Recording comes before the handler runs, so a test that has seen a reply
 * also finds its request in requests(). The free functions build reply bytes and handlers for
 * tests.
 */
#include "tests/support/scripted_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// The size check must come first, because std::equal reads as many characters of `b` as `a` has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// One accepted connection, plain or TLS.
class ScriptedServer::Connection {
 public:
  // The socket is borrowed: SSL_set_fd does not make SSL_free close it, and the destructor frees
  // only the SSL object. A null `ctx` leaves ssl_ null, which the other methods take to mean plain
  // bytes.
  Connection(int fd, SSL_CTX* ctx, const LoopbackListener& listener) : fd_(fd), listener_(listener) {
    if (ctx) {
      ssl_ = SSL_new(ctx);
      SSL_set_fd(ssl_, fd);
    }
  }
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TLS handshake; true for a plain connection.
  bool handshake() { return !ssl_ || SSL_accept(ssl_) == 1; }

  int fd() const { return fd_; }

  // Reads more bytes into `buffer`; false at the end of the stream or on stop.
  bool readMore(std::string& buffer) {
    char chunk[65536];
    while (!listener_.stopping()) {
      // Bytes that OpenSSL has already decrypted do not make the socket readable again, so polling
      // while some are pending could wait for data that is already here.
      if (!ssl_ || SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop notice stopping() on an idle connection.
        const int r = ::poll(&p, 1, 50);
        if (r < 0) return false;
        if (r == 0) continue;
      }
      const ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  void sendAll(std::string_view bytes) {
    // One write may take only part of the bytes, so the rest goes round again; an error drops what
    // is left without telling the caller.
    while (!bytes.empty()) {
      const ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                             : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  const LoopbackListener& listener_;
};

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return v;
  }
  return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

std::string httpReply(int status, std::string_view reason, std::string_view body,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // Content-Length is added here from the body's size, so `headers` should not carry one as well.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string jsonReply(std::string_view body, int status, std::string_view reason) {
  return httpReply(status, reason, body, {{"Content-Type", "application/json"}});
}

std::string gzipped(std::string_view data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible result, so one Z_FINISH call suffices and resize()
  // then cuts the string to the bytes written.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

ScriptedServer::ScriptedServer(Handler handler)
    : handler_(std::move(handler)), listener_([this](int fd, int connection) { serve(fd, connection); }) {}

ScriptedServer::ScriptedServer(Handler handler, const TlsIdentity& identity)
    : handler_(std::move(handler)),
      tls_(std::make_unique<ServerTlsContext>(identity)),
      listener_([this](int fd, int connection) { serve(fd, connection); }) {}

ScriptedServer::~ScriptedServer() { stop(); }

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ScriptedServer::serve(int fd, int connection) {
  Connection conn(fd, tls_ ? tls_->get() : nullptr, listener_);
  // A client that fails the handshake leaves no recorded request.
  if (conn.handshake()) serveRequests(conn, connection);
}

void ScriptedServer::serveRequests(Connection& conn, int connection) {
  // Lives across requests, since a read may bring in the start of the next one.
  std::string buffer;
  for (;;) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!conn.readMore(buffer)) return;
    }
    RecordedRequest req;
    req.connection = connection;
    const std::string head = buffer.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // `head` excludes the blank line, so a request without fields has no line break at all, and
    // the last field ends at head.size().
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      const std::string line = head.substr(pos, e - pos);
      const std::size_t colon = line.find(':');
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers.emplace_back(line.substr(0, colon), value);
      pos = e + 2;
    }
    std::size_t bodyLen = 0;
    if (req.hasHeader("Content-Length")) bodyLen = std::stoul(req.header("Content-Length"));
    // The 4 is the blank line's "\r\n\r\n": a head of 50 bytes with a body of 10 needs 64 bytes in
    // the buffer. Without Content-Length the body is taken as empty.
    while (buffer.size() < headEnd + 4 + bodyLen) {
      if (!conn.readMore(buffer)) return;
    }
    req.body = buffer.substr(headEnd + 4, bodyLen);
    req.raw = buffer.substr(0, headEnd + 4 + bodyLen);
    buffer.erase(0, headEnd + 4 + bodyLen);
    {
      // The lock ends before the handler is called, so a slow handler does not hold up requests().
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    const Reply reply = handler_(req);
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    conn.sendAll(reply.bytes);
    // The first of these fields that is set wins, in the order hang, takeOver, closeAfter; with
    // none set, the loop waits for the next request.
    if (reply.hang) {
      while (!listener_.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    if (reply.takeOver) {
      reply.takeOver(conn.fd(), buffer);
      return;
    }
    if (reply.closeAfter) return;
  }
}

// Copies of the handler share one list and one counter, and the atomic step gives concurrent
// connections different indexes. Three replies are used as 0, 1, 2, 2 and so on. `replies` must
// hold at least one.
ScriptedServer::Handler scriptedReplies(std::vector<Reply> replies) {
  auto shared = std::make_shared<std::vector<Reply>>(std::move(replies));
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [shared, next](const RecordedRequest&) {
    const std::size_t i = std::min(next->fetch_add(1), shared->size() - 1);
    return (*shared)[i];
  };
}

}  // namespace testing_support
