#include "listener.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <system_error>

namespace localdb::tds {

size_t SocketStream::read(uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t r = ::recv(socket_.native_handle(), buf, n, 0);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return 0;  // the client vanished: the end of its stream
    throw std::system_error(errno, std::generic_category(), "read from the client");
  }
}

void SocketStream::write(const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t r = ::send(socket_.native_handle(), data, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::system_error(errno, std::generic_category(), "write to the client");
    data += r;
    n -= static_cast<size_t>(r);
  }
}

void SocketStream::shutdown() { ::shutdown(socket_.native_handle(), SHUT_RDWR); }

void SocketStream::setReadTimeout(int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Listener::Listener(std::shared_ptr<Server> engine, Credentials credentials,
                   const std::string& address, uint16_t port, ListenerLimits limits)
    : engine_(std::move(engine)),
      credentials_(std::move(credentials)),
      limits_(limits),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), port)) {}

Listener::~Listener() {
  stop();
  std::lock_guard lock(mu_);
  for (Client& c : clients_) c.stream->shutdown();
  for (Client& c : clients_) c.thread.join();
}

void Listener::stop() {
  stopping_ = true;
  // Wakes the accept below; the acceptor itself is left to its own thread.
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
}

void Listener::reapFinished() {
  std::lock_guard lock(mu_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->finished) {
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void Listener::run() {
  while (!stopping_) {
    asio::ip::tcp::socket socket(io_);
    asio::error_code ec;
    acceptor_.accept(socket, ec);
    if (stopping_) break;
    if (ec) {
      if (ec == asio::error::invalid_argument) break;  // shut down
      // A client that left before it was accepted, or no descriptors for now: a pause, so that
      // a lasting shortage does not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    reapFinished();
    std::lock_guard lock(mu_);
    const auto refused = static_cast<size_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.refused; }));
    const bool full = clients_.size() - refused >= limits_.maxClients;
    if (full && refused >= limits_.maxRefused) continue;  // the socket closes here
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    Client& c = clients_.emplace_back();
    c.refused = full;
    c.stream = std::make_unique<SocketStream>(std::move(socket));
    c.thread = std::thread([this, &c] {
      ClientConnection client(*c.stream, engine_, credentials_, limits_.pieceTimeoutSeconds);
      if (c.refused)
        client.refuse(limits_.maxClients);
      else
        client.run();
      // Counted as gone before the client sees its connection end.
      c.finished = true;
      c.stream->shutdown();
    });
  }
  std::lock_guard lock(mu_);
  for (Client& c : clients_) c.stream->shutdown();
}

}  // namespace localdb::tds
