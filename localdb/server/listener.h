// The listening side of vardex-localdb-server: accepts clients on one address and serves each
// on a thread of its own (see connection.h), up to a bound.
#pragma once

#include <asio.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection.h"
#include "packet.h"

namespace localdb::tds {

// A client's socket as a Stream. Reads and writes may come from two threads at once (the
// reader and the answering thread), so they go straight to the system calls.
class SocketStream : public Stream {
 public:
  explicit SocketStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
  size_t read(uint8_t* buf, size_t n) override;
  void write(const uint8_t* data, size_t n) override;
  void shutdown() override;
  void setReadTimeout(int seconds) override;

 private:
  asio::ip::tcp::socket socket_;
};

struct ListenerLimits {
  size_t maxClients = 64;
  // Clients beyond maxClients that are told so with an error message at once; a client beyond
  // these too finds its connection closed.
  size_t maxRefused = 16;
  int pieceTimeoutSeconds = kPieceTimeoutSeconds;
};

class Listener {
 public:
  // Binds at once, so that a port in use is reported before anything runs; port 0 picks one.
  Listener(std::shared_ptr<Server> engine, Credentials credentials, const std::string& address,
           uint16_t port, ListenerLimits limits = {});
  ~Listener();
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Accepts until stop(); then ends every client and waits for their threads.
  void run();
  // From any thread.
  void stop();

 private:
  struct Client {
    std::unique_ptr<SocketStream> stream;
    std::thread thread;
    std::atomic<bool> finished{false};
    bool refused = false;  // beyond the limit: told so, then closed
  };
  void reapFinished();

  std::shared_ptr<Server> engine_;
  Credentials credentials_;
  ListenerLimits limits_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;  // guards clients_
  std::list<Client> clients_;
};

}  // namespace localdb::tds
