/*
 * Serves one text page over HTTP from a background thread that runs an asio io_context. The
 * constructor binds and listens, arms the accept loop and only then starts the thread. The
 * destructor posts a stop onto that thread and joins it. Each accepted socket becomes a shared
 * Connection: it arms a deadline, reads until the blank line that ends the headers, writes one
 * answer and closes. State holds everything the connections share (limits, the count of live
 * connections and the cached page), and all of it is touched only on the I/O thread.
 */
#include "metrics/http_server.h"

#include <array>
#include <asio.hpp>
#include <thread>

namespace vardex {
namespace {

constexpr const char* kPath = "/metrics";
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

std::string Answer(std::string_view status, std::string_view contentType, std::string_view body,
                   bool head = false) {
  std::string a = "HTTP/1.1 ";
  a.append(status).append("\r\nContent-Type: ").append(contentType);
  a.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  a.append("\r\nConnection: close\r\n\r\n");
  if (!head) a.append(body);
  return a;
}

std::string Refusal(std::string_view status, std::string_view extraHeader = {}) {
  std::string body(status);
  body += "\n";
  std::string a = Answer(status, "text/plain; charset=utf-8", body);
  // The position just past the first CRLF is the end of the status line, so the extra header, for
  // example "Allow: GET, HEAD", becomes the first header; Content-Length counts only the body and
  // stays right.
  if (!extraHeader.empty()) a.insert(a.find("\r\n") + 2, std::string(extraHeader) + "\r\n");
  return a;
}

}  // namespace

struct TMetricsHttpServer::State {
  State(TPage p, TMetricsHttpLimits l) : page(std::move(p)), limits(l) {}

  // The page, made anew when the last one is older than MinRenderInterval; I/O thread only.
  const std::string& Page() {
    const auto now = std::chrono::steady_clock::now();
    // With an interval of 0ms the difference is always at least zero, so every request renders. A
    // page function that throws still sets rendered, so its error text is served for the whole
    // interval too.
    if (!rendered || now - renderedAt >= limits.MinRenderInterval) {
      try {
        text = page();
      } catch (const std::exception& e) {
        text = "# The figures could not be read: " + std::string(e.what()) + "\n";
      }
      rendered = true;
      renderedAt = now;
    }
    return text;
  }

  void Accept();

  TPage page;
  const TMetricsHttpLimits limits;
  // Connection's constructor and destructor keep this count, and the accept loop compares it with
  // MaxConnections.
  size_t active = 0;  // I/O thread only; before io, whose end frees the last connections
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  bool rendered = false;
  std::chrono::steady_clock::time_point renderedAt;
  std::string text;
  std::thread thread;
};

class TMetricsHttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(State& s, asio::ip::tcp::socket socket)
      : FState(s), FSocket(std::move(socket)), FDeadline(s.io) {
    ++FState.active;
  }
  ~Connection() { --FState.active; }

  void Start() {
    FDeadline.expires_after(FState.limits.Timeout);
    // The handler's shared_ptr keeps the connection alive until the timer fires or is cancelled.
    // Close cancels it, the handler then sees operation_aborted and does not close a second time.
    FDeadline.async_wait([self = shared_from_this()](const asio::error_code& ec) {
      if (!ec) self->Close();  // too slow: whatever it was doing ends
    });
    Read();
  }

 private:
  void Read() {
    FSocket.async_read_some(asio::buffer(FChunk),
                            [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                              // On EOF or error the socket closes; once the last handler drops its
                              // shared_ptr, the Connection is destroyed and the active count
                              // falls.
                              if (ec) return self->Close();
                              self->FRequest.append(self->FChunk.data(), n);
                              self->OnBytes();
                            });
  }

  void OnBytes() {
    const size_t end = FRequest.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Each read adds at most 1024 bytes, so with a limit of 1024 a 5000-byte header that never
      // ends is refused after the first full read, without reading the rest.
      if (FRequest.size() >= FState.limits.MaxRequestBytes)
        return Write(Refusal("431 Request Header Fields Too Large"));
      return Read();
    }
    // end + 4 is the header length including the blank line, so a complete request of about 1130
    // header bytes is still refused under a limit of 1024.
    if (end + 4 > FState.limits.MaxRequestBytes)
      return Write(Refusal("431 Request Header Fields Too Large"));
    // Only the request line up to the first CRLF is parsed, and any headers or body after it are
    // ignored. A request of just "\r\n\r\n" gives an empty line and so a 400.
    Write(Respond(std::string_view(FRequest).substr(0, FRequest.find("\r\n"))));
  }

  // The answer to a request line "METHOD target HTTP/1.x"; a body is neither expected nor read.
  std::string Respond(std::string_view line) {
    const size_t sp1 = line.find(' ');
    // When there is no first space, the search starts at npos and finds nothing, so the check
    // below refuses the line.
    const size_t sp2 = line.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
    // This accepts both HTTP/1.0 and HTTP/1.1 and refuses, for example, "SPDY/3".
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        line.substr(sp2 + 1).substr(0, 7) != "HTTP/1.")
      return Refusal("400 Bad Request");
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Dropping the query lets "/metrics?x=1" match the path.
    target = target.substr(0, target.find('?'));
    if (method != "GET" && method != "HEAD")
      return Refusal("405 Method Not Allowed", "Allow: GET, HEAD");
    if (target != kPath) return Refusal("404 Not Found");
    // HEAD still calls Page(), so it renders and gets the same Content-Length as GET, but no body.
    return Answer("200 OK", "text/plain; version=0.0.4; charset=utf-8", FState.Page(),
                  method == "HEAD");
  }

  void Write(std::string answer) {
    FAnswer = std::move(answer);
    // FAnswer is a member, so the buffer outlives the asynchronous write. Whatever the write's
    // outcome, the send side is shut down and the socket closed.
    asio::async_write(FSocket, asio::buffer(FAnswer),
                      [self = shared_from_this()](const asio::error_code&, size_t) {
                        asio::error_code ignored;
                        self->FSocket.shutdown(asio::socket_base::shutdown_send, ignored);
                        self->Close();
                      });
  }

  // Close can run more than once (deadline, then read error); the error_code overloads make the
  // repeat harmless. Closing aborts any pending read or write, whose handlers then end the
  // connection.
  void Close() {
    asio::error_code ignored;
    FSocket.close(ignored);
    FDeadline.cancel();
  }

  State& FState;
  asio::ip::tcp::socket FSocket;
  asio::steady_timer FDeadline;
  std::array<char, 1024> FChunk{};
  std::string FRequest;
  std::string FAnswer;
};

void TMetricsHttpServer::State::Accept() {
  acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    // The destructor's closing of the acceptor produces operation_aborted, which ends the loop.
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory: the waiting peer stays in the backlog; an immediate retry
      // would only fail the same way.
      acceptRetry.expires_after(kAcceptRetryDelay);
      acceptRetry.async_wait([this](const asio::error_code& e) {
        if (!e) Accept();
      });
      return;
    }
    // Above the bound, the socket goes out of scope at the end of this handler and is closed.
    if (active < limits.MaxConnections) {
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    }  // else the socket closes here: a flood holds no slot
    // Exactly one accept is pending at any time, re-armed after each accepted or dropped socket.
    Accept();
  });
}

TMetricsHttpServer::TMetricsHttpServer(const std::string& address, uint16_t port, TPage page,
                                       TMetricsHttpLimits limits)
    : FState(std::make_unique<State>(std::move(page), limits)) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
  FState->acceptor.open(endpoint.protocol());
  FState->acceptor.set_option(asio::socket_base::reuse_address(true));
  FState->acceptor.bind(endpoint);
  FState->acceptor.listen();
  FState->Accept();
  // The thread starts last, so io.run sees a fully set-up acceptor; the pending accept keeps run
  // from returning.
  FState->thread = std::thread([s = FState.get()] { s->io.run(); });
}

TMetricsHttpServer::~TMetricsHttpServer() {
  // The acceptor and timer are closed on the I/O thread that uses them. io.stop leaves any open
  // connections unserved; they are destroyed with io.
  asio::post(FState->io, [s = FState.get()] {
    asio::error_code ignored;
    s->acceptor.close(ignored);
    s->acceptRetry.cancel();
    s->io.stop();
  });
  FState->thread.join();
}

// With port 0 the system chooses the port, and this reads it back from the bound acceptor.
uint16_t TMetricsHttpServer::LocalPort() const { return FState->acceptor.local_endpoint().port(); }

}  // namespace vardex
