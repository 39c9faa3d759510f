/*
 * Acts as a proxy by plugging a handler into a ScriptedServer. CONNECT requests go to tunnel,
 * which answers 200 and leaves a callback that relays bytes on the server's worker thread; others
 * go to forward, which sends one request to the origin and reads one reply. Both let
 * loopbackOrigin check the address before connectTo opens it, and turn failures into a refusal.
 * Each request gets its own origin connection, so requests share no state here.
 */
#include "tests/support/proxy_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/unique_fd.h"

namespace testing_support {
namespace {

using platform::UniqueFd;

// Limits each single receive or send on the origin's socket, not the whole exchange.
constexpr int kOriginTimeoutSeconds = 10;

struct Origin {
  std::string host;  // without brackets
  std::string port;
};

// The origin named by "host[:port]", when it is a loopback address.
std::optional<Origin> loopbackOrigin(std::string_view authority, std::string_view defaultPort) {
  std::string_view host = authority;
  std::string_view port = defaultPort;
  // The last colon splits off a port only if no bracket follows it. "[::1]:8443" gives host
  // "[::1]" and port "8443", while in "[::1]" the last colon lies inside the brackets and the
  // default port stays.
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  // Judged by the text alone, before any name lookup.
  if (!(host.starts_with("127.") || host == "localhost" || host == "::1")) return std::nullopt;
  return Origin{std::string(host), std::string(port)};
}

UniqueFd connectTo(const Origin& origin) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(origin.host.c_str(), origin.port.c_str(), &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valid()) continue;
    const timeval timeout{kOriginTimeoutSeconds, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return fd;
  }
  return {};
}

bool isField(std::string_view name, std::string_view wanted) {
  return std::ranges::equal(name, wanted, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test
    // process. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool receiveMore(int fd, std::string& buffer) {
  char chunk[65536];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  // End of stream, error and timeout all give false.
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

Reply refusal(int status, std::string_view reason) {
  return {httpReply(status, reason, "", {{"Connection", "close"}}), true};
}

// The declared body length of a reply head, if any.
std::optional<std::size_t> contentLength(std::string_view head) {
  // Starting at the first CRLF skips the status line. The head must end in CRLF: in "HTTP/1.1 200
  // OK\r\nContent-Length: 5\r\n" the field ends at 34, and 34 + 2 is the size, 36, which stops the
  // loop.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", pos + 2);
    const std::string_view line = head.substr(pos + 2, end - pos - 2);
    pos = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (isField(line.substr(0, colon), "Content-Length")) return std::stoul(std::string(line.substr(colon + 1)));
  }
  return std::nullopt;
}

// Reads the origin's reply: by its Content-Length, else to the end of the
// stream (then the client's connection must close after it).
Reply readOriginReply(int fd) {
  std::string buffer;
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!receiveMore(fd, buffer)) return refusal(502, "Bad Gateway");
  }
  // The extra 2 keeps the last field's CRLF, which contentLength needs.
  const auto length = contentLength(std::string_view(buffer).substr(0, headEnd + 2));
  // Without a length only the end of the stream marks the end of the body, so a receive that fails
  // or times out also ends it.
  if (!length) {
    while (receiveMore(fd, buffer)) {
    }
    return {buffer, true};
  }
  const std::size_t total = headEnd + 4 + *length;
  while (buffer.size() < total) {
    if (!receiveMore(fd, buffer)) return refusal(502, "Bad Gateway");
  }
  // Bytes beyond the declared length are dropped, so the client sees exactly one reply.
  buffer.resize(total);
  return {buffer};
}

// Sends an absolute-form request on to its origin in origin form.
Reply forward(const RecordedRequest& request) {
  constexpr std::string_view kScheme = "http://";
  if (!request.target.starts_with(kScheme)) return refusal(400, "Bad Request");
  const std::string_view rest = std::string_view(request.target).substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const auto origin = loopbackOrigin(rest.substr(0, slash), "80");
  if (!origin) return refusal(403, "Forbidden");
  const UniqueFd fd = connectTo(*origin);
  if (!fd.valid()) return refusal(502, "Bad Gateway");

  std::string bytes = request.method + " " + std::string(slash == std::string_view::npos ? "/" : rest.substr(slash)) +
                      " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    // This field is meant for the proxy itself; the others go on unchanged and in order.
    if (!isField(name, "Proxy-Connection")) bytes += name + ": " + value + "\r\n";
  }
  bytes += "\r\n" + request.body;
  if (!sendAll(fd.get(), bytes)) return refusal(502, "Bad Gateway");
  return readOriginReply(fd.get());
}

// Copies bytes both ways until either side ends.
void relay(int client, int origin) {
  pollfd fds[2] = {{client, POLLIN, 0}, {origin, POLLIN, 0}};
  for (;;) {
    // Waits without a limit. ScriptedServer::stop shuts the client socket down, which wakes this
    // poll and ends the relay.
    if (::poll(fds, 2, -1) < 0) break;
    bool ended = false;
    for (int i = 0; i < 2 && !ended; ++i) {
      // Hang-ups and errors also set revents; the receive below then fails and ends the tunnel.
      if (fds[i].revents == 0) continue;
      std::string chunk;
      ended = !receiveMore(fds[i].fd, chunk) || !sendAll(fds[1 - i].fd, chunk);
    }
    if (ended) break;
  }
  ::shutdown(origin, SHUT_RDWR);
}

// Opens a tunnel to "host:port" and hands the connection over to it.
Reply tunnel(const RecordedRequest& request) {
  const auto origin = loopbackOrigin(request.target, "443");
  if (!origin) return refusal(403, "Forbidden");
  // Shared with the callback, so the origin connection stays open after this function returns.
  auto fd = std::make_shared<UniqueFd>(connectTo(*origin));
  if (!fd->valid()) return refusal(502, "Bad Gateway");
  Reply reply{"HTTP/1.1 200 Connection established\r\n\r\n"};
  reply.takeOver = [fd](int client, std::string_view pending) {
    // `pending` holds bytes the client sent right behind its CONNECT head. They must reach the
    // origin before anything relay reads.
    if (sendAll(fd->get(), pending)) relay(client, fd->get());
  };
  return reply;
}

}  // namespace

ProxyServer::ProxyServer(Mode mode)
    : server_([mode](const RecordedRequest& request) {
        if (mode == Mode::kRefuse) return refusal(403, "Forbidden");
        return request.method == "CONNECT" ? tunnel(request) : forward(request);
      }) {}

}  // namespace testing_support
