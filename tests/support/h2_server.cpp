/*
 * Runs each accepted connection on its listener worker thread: serve() does the TLS handshake,
 * then Session::run() moves bytes between the TLS stream and an nghttp2 session. Bytes read are
 * fed to nghttp2, whose callbacks gather one RecordedRequest per stream. When a request ends,
 * answer() records it, calls the handler and queues the reply, which the next flushAll()
 * serializes and writes. Session state stays on its connection's thread, while the list of
 * recorded requests is shared between connections and guarded by mu_.
 */
#include "tests/support/h2_server.h"

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

std::string lowerCase(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
  // plain char above 0x7F may be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A reply as HTTP/2 sends it.
struct H2Reply {
  std::string status;
  std::vector<std::pair<std::string, std::string>> fields;  // names in lower case
  std::string body;
};

// Header fields that belong to an HTTP/1.1 connection and have no place in
// HTTP/2.
bool isConnectionSpecific(std::string_view name) {
  // The comparison is exact, so `name` must already be in lower case, as fromHttp1() passes it.
  for (std::string_view n : {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}) {
    if (name == n) return true;
  }
  return false;
}

// Reads "HTTP/1.1 404 Not Found\r\nName: value\r\n...\r\n\r\nbody".
H2Reply fromHttp1(std::string_view bytes) {
  H2Reply reply;
  // Without a blank line the whole input counts as the head and the body is empty.
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  const std::string_view head = bytes.substr(0, headEnd);
  std::string_view body = headEnd == std::string_view::npos ? std::string_view() : bytes.substr(headEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string_view statusLine = head.substr(0, lineEnd);
  const std::size_t sp = statusLine.find(' ');
  // In "HTTP/1.1 404 Not Found" the first blank is at 8, so the three characters from 9 give
  // "404".
  reply.status = std::string(statusLine.substr(sp + 1, 3));
  while (lineEnd != std::string_view::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    // The last header line has no "\r\n" after it within `head`; lineEnd is then npos, the line
    // runs to the end of the head and the loop stops after it.
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const std::string name = lowerCase(line.substr(0, colon));
    // A length of 5 cuts "hello world" to "hello"; one beyond the body leaves it whole, since
    // substr clamps. A value that is not a number makes std::stoul throw.
    if (name == "content-length") body = body.substr(0, std::stoul(std::string(value)));
    if (!isConnectionSpecific(name)) reply.fields.emplace_back(name, value);
  }
  reply.body = std::string(body);
  return reply;
}

// Points into both strings without copying them, so they must outlive the submit call that takes
// the field; with NGHTTP2_NV_FLAG_NONE nghttp2 makes its own copies there. The const_casts only
// satisfy the struct's non-const pointers.
nghttp2_nv field(const std::string& name, const std::string& value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

// Chooses "h2" from the client's ALPN list, or ends the handshake.
int selectH2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
             void*) {
  // ALPN wire form: a length byte, then the name. It is static because `*out` points into it after
  // the callback has returned.
  static const unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* chosen = nullptr;
  // The return value has to be checked, because SSL_select_next_proto sets `chosen` even when the
  // two lists share no protocol.
  if (SSL_select_next_proto(&chosen, outlen, kH2, sizeof kH2, in, inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// The server's TLS context: the identity, TLS 1.2 at the least and the
// ALPN choice of "h2".
struct H2Server::Tls {
  ServerTlsContext context;

  explicit Tls(const TlsIdentity& identity) : context(identity) {
    if (SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) {
      throw std::runtime_error("H2Server: cannot set up TLS");
    }
    SSL_CTX_set_alpn_select_cb(context.get(), selectH2, nullptr);
  }
};

// One HTTP/2 connection: an nghttp2 server session fed from and flushed to
// the TLS stream, on the connection's own thread.
class H2Server::Session {
 public:
  // Registers the callbacks with `this` as their user data, which of() turns back into the
  // Session. nghttp2 keeps its own copy of the callback table, so it can be freed here. The
  // SETTINGS frame is only queued; the first flushAll() in run() sends it.
  Session(H2Server& server, SSL* ssl, int fd, int connection)
      : server_(server), ssl_(ssl), fd_(fd), connection_(connection) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Session::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Session::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Session::onData);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Session::onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Session::onStreamClose);
    nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
  }
  ~Session() { nghttp2_session_del(session_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Serves until the peer ends the connection, the session has nothing more
  // to do, or the server stops.
  void run() {
    char chunk[65536];
    // Flushing comes first in each turn, so the SETTINGS frame and the replies queued by the
    // previous turn's callbacks go out before the thread waits for more input.
    while (flushAll() && (nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_))) {
      // Bytes that OpenSSL has already decrypted no longer show up in poll(), so waiting on the
      // socket while some are pending could stall on data already here.
      if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit lets an idle connection notice stopping() soon.
        const int r = ::poll(&p, 1, 50);
        if (server_.listener_.stopping() || r < 0) return;
        if (r == 0) continue;
      }
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return;
      // The callbacks run inside this call, so answer() and the handler do too. A negative result,
      // such as after a callback reports failure, ends the connection.
      if (nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(n)) < 0) {
        return;
      }
    }
  }

 private:
  struct Stream {
    RecordedRequest request;
    H2Reply reply;
    std::size_t sent = 0;  // body bytes handed to the session
    bool reset = false;    // reset once the body is out, instead of ending it
  };

  // Writes out every frame ready, with the resets of the streams whose
  // bytes are all out: in one write, so that a reset travels together with
  // the head and the body before it.
  bool flushAll() {
    std::string out;
    if (!serialize(out)) return false;
    // The first serialize() has already put head and body into `out`, so the reset cannot overtake
    // them. readBody() may add ids while frames are serialized, hence the loop until none are
    // left.
    while (!pendingResets_.empty()) {
      const std::vector<int32_t> ids = std::move(pendingResets_);
      // A moved-from vector has no guaranteed content, so it is emptied explicitly before new ids
      // are added.
      pendingResets_.clear();
      for (int32_t id : ids) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
      if (!serialize(out)) return false;
    }
    for (std::size_t done = 0; done < out.size();) {
      const int w = SSL_write(ssl_, out.data() + done, static_cast<int>(out.size() - done));
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
    return true;
  }

  // Appends every frame that the session has ready to `out`.
  bool serialize(std::string& out) {
    for (;;) {
      const uint8_t* data = nullptr;
      // `data` is valid only until the next call into the session, so the bytes are copied out at
      // once. Zero means that nothing is ready now.
      const ssize_t n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) return false;
      if (n == 0) return true;
      out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
  }

  static Session& of(void* self) { return *static_cast<Session*>(self); }

  static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
    // Only a request's opening HEADERS frame creates a Stream entry; trailers have another
    // category, and their fields join the existing entry through onHeader().
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      of(self).streams_[frame->hd.stream_id].request.connection = of(self).connection_;
    }
    return 0;
  }

  static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                      const uint8_t* value, size_t valueLength, uint8_t, void* self) {
    const auto it = of(self).streams_.find(frame->hd.stream_id);
    if (it == of(self).streams_.end()) return 0;
    RecordedRequest& request = it->second.request;
    std::string n(reinterpret_cast<const char*>(name), nameLength);
    std::string v(reinterpret_cast<const char*>(value), valueLength);
    if (n == ":method") request.method = v;
    if (n == ":path") request.target = v;
    request.headers.emplace_back(std::move(n), std::move(v));
    return 0;
  }

  static int onData(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length, void* self) {
    const auto it = of(self).streams_.find(streamId);
    if (it != of(self).streams_.end()) it->second.request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
    // The end of the stream is flagged on HEADERS when the request has no body, otherwise on its
    // last DATA frame. The result of answer() is passed on, so a failed submit ends the session.
    const bool requestEnds = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                             (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    return requestEnds ? of(self).answer(frame->hd.stream_id) : 0;
  }

  static int onStreamClose(nghttp2_session*, int32_t streamId, uint32_t, void* self) {
    // Frees the request and the reply body together; the pointer given to readBody() is dead from
    // here on.
    of(self).streams_.erase(streamId);
    return 0;
  }

  // Called by nghttp2 for each DATA frame. With a body of 20000 bytes and a `length` of 16384, the
  // first call copies 16384 and the second the remaining 3616 and sets EOF. For a stream to be
  // reset EOF is left out, so a further call finds nothing to copy, queues the reset and defers,
  // which keeps nghttp2 from asking again.
  static ssize_t readBody(nghttp2_session*, int32_t streamId, uint8_t* buffer, size_t length, uint32_t* flags,
                          nghttp2_data_source* source, void* self) {
    Stream& stream = *static_cast<Stream*>(source->ptr);
    const std::size_t n = std::min(length, stream.reply.body.size() - stream.sent);
    if (n == 0 && stream.reset) {
      // Everything went out in earlier frames: the stream is reset next.
      of(self).pendingResets_.push_back(streamId);
      return NGHTTP2_ERR_DEFERRED;
    }
    std::memcpy(buffer, stream.reply.body.data() + stream.sent, n);
    stream.sent += n;
    if (stream.sent == stream.reply.body.size() && !stream.reset) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  int answer(int32_t streamId) {
    const auto it = streams_.find(streamId);
    if (it == streams_.end()) return 0;
    Stream& stream = it->second;
    // Recorded before the handler and the delay, so a client that holds a reply will find its
    // request in requests().
    server_.record(stream.request);
    const Reply reply = server_.handler_(stream.request);
    // Sleeps on the connection's thread, so other streams of the same connection wait as well.
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    // Kept in the Stream rather than in a local, because readBody() reads the body after this
    // method has returned.
    stream.reply = fromHttp1(reply.bytes);

    // A named string, because field() stores pointers; a temporary would be gone before the submit
    // call.
    const std::string statusName = ":status";
    std::vector<nghttp2_nv> fields = {field(statusName, stream.reply.status)};
    for (const auto& [name, value] : stream.reply.fields) fields.push_back(field(name, value));
    nghttp2_data_provider body{};
    body.source.ptr = &stream;
    body.read_callback = &Session::readBody;
    if (reply.resetStream) {
      stream.reset = true;
      const int rc = nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, streamId, nullptr, fields.data(),
                                            fields.size(), nullptr);
      if (rc != 0) return rc;
      // With no body there is no DATA frame and readBody() is not called, so the reset is queued
      // here and follows the HEADERS frame in flushAll().
      if (stream.reply.body.empty()) {
        pendingResets_.push_back(streamId);
        return 0;
      }
      return nghttp2_submit_data(session_, NGHTTP2_FLAG_NONE, streamId, &body);
    }
    // A null provider makes nghttp2 end the stream with the HEADERS frame itself.
    return nghttp2_submit_response(session_, streamId, fields.data(), fields.size(),
                                   stream.reply.body.empty() ? nullptr : &body);
  }

  H2Server& server_;
  // Borrowed from serve(), which frees it after the Session is gone.
  SSL* ssl_;
  int fd_;
  int connection_;
  nghttp2_session* session_ = nullptr;
  // A std::map keeps its elements in place while others come and go, which the Stream pointer held
  // by nghttp2 relies on.
  std::map<int32_t, Stream> streams_;
  std::vector<int32_t> pendingResets_;
};

H2Server::H2Server(ScriptedServer::Handler handler, const TlsIdentity& identity)
    : handler_(std::move(handler)),
      tls_(std::make_unique<Tls>(identity)),
      listener_([this](int fd, int connection) { serve(fd, connection); }) {}

H2Server::~H2Server() { stop(); }

std::vector<RecordedRequest> H2Server::requests() const {
  // Returns a copy made under the lock, so tests may call it while workers are still recording.
  std::lock_guard lock(mu_);
  return requests_;
}

void H2Server::record(const RecordedRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
}

void H2Server::serve(int fd, int connection) {
  // A peer that stops sending mid-record cannot hold a worker for long.
  const timeval receiveTimeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
  SSL* ssl = SSL_new(tls_->context.get());
  SSL_set_fd(ssl, fd);
  // A failed handshake gets no Session and records no request, yet the listener has already
  // counted the connection.
  if (SSL_accept(ssl) == 1) {
    Session session(*this, ssl, fd, connection);
    session.run();
  }
  // Leaves `fd` open, since SSL_set_fd does not hand over ownership; the listener closes it in
  // stop().
  SSL_free(ssl);
}

}  // namespace testing_support
