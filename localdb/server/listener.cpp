/*
 * Accepts TCP clients on one io_context run by ioThreads threads and admits each as a
 * SocketClient; all clients share one WorkerPool. Weak references to the clients are kept under
 * mu_, so stop() and the destructor can close those still alive. Admission counts clients against
 * maxClients and maxRefused, and each client's closing callback removes its entry and undoes its
 * count. stop() sets stopping_ and posts the closing work to the I/O threads, so only those
 * threads touch the acceptor and the timer.
 */
#include "listener.h"

#include <iostream>
#include <thread>
#include <vector>

namespace localdb::tds {

Listener::Listener(std::shared_ptr<Server> engine, Credentials credentials,
                   const std::string& address, uint16_t port, ListenerLimits limits)
    : engine_(std::move(engine)),
      credentials_(std::move(credentials)),
      limits_(limits),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), port)),
      retry_(io_),
      port_(acceptor_.local_endpoint().port()),
      workers_(limits.maxWorkers) {}

Listener::~Listener() {
  stop();
  // Also when run() has ended, or never ran: the clients end before the workers are waited for.
  for (auto& c : openClients()) c->close();
}

// Only the copy is made under mu_: expired entries are skipped, and the callers close the clients
// after the lock is released.
std::vector<std::shared_ptr<SocketClient>> Listener::openClients() {
  std::vector<std::shared_ptr<SocketClient>> open;
  std::lock_guard lock(mu_);
  for (auto& [id, weak] : clients_)
    if (auto c = weak.lock()) open.push_back(std::move(c));
  return open;
}

void Listener::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Once the acceptor is closed, the pending accept completes with operation_aborted or finds it
  // closed, and the accept loop stops rearming.
  asio::post(io_, [this] {
    asio::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    for (auto& c : openClients()) c->close();
  });
}

void Listener::run() {
  accept();
  std::vector<std::thread> more;
  // The calling thread is one of the ioThreads: with the default of 2, one more thread is started.
  for (size_t i = 1; i < limits_.ioThreads; ++i) more.emplace_back([this] { io_.run(); });
  io_.run();
  for (std::thread& t : more) t.join();
}

void Listener::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // A client that left before it was accepted, or no descriptors for now: a pause, so that
      // a lasting shortage does not spin.
      retry_.expires_after(std::chrono::milliseconds(10));
      retry_.async_wait([this](const asio::error_code& e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    // Rearms after each accepted socket, so one accept is pending at a time.
    accept();
  });
}

void Listener::admit(asio::ip::tcp::socket socket) {
  std::optional<size_t> refuse;
  uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    // A socket accepted after stop() is dropped, closing as it goes out of scope.
    if (stopping_) return;
    // With the defaults, the 1025th concurrent client is refused with a message, up to 16 such at
    // once; any client beyond those finds its socket closed.
    if (admitted_ >= limits_.maxClients) {
      if (refused_ >= limits_.maxRefused) return;  // the socket closes here
      refuse = limits_.maxClients;
    }
    (refuse ? refused_ : admitted_)++;
    // The count and id are taken under one lock, and refuse is captured by value, so the callback
    // undoes the very counter this client raised.
    id = ++lastId_;
  }
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  ClientLimits limits;
  limits.pieceTimeoutSeconds = limits_.pieceTimeoutSeconds;
  limits.stallTimeoutSeconds = limits_.stallTimeoutSeconds;
  auto client = std::make_shared<SocketClient>(std::move(socket), workers_, engine_, credentials_,
                                               limits, refuse, [this, id, refuse] {
                                                 std::lock_guard lock(mu_);
                                                 clients_.erase(id);
                                                 (refuse ? refused_ : admitted_)--;
                                               });
  {
    std::lock_guard lock(mu_);
    // Registered before start(), so stop() can find and close the client from its first moment.
    clients_[id] = client;
  }
  client->start();
}

}  // namespace localdb::tds
