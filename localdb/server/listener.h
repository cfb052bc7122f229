// The listening side of vardex-localdb-server: accepts clients on one address and serves them all
// on a few I/O threads, their requests on a bounded pool of workers (see socket_client.h), up to
// a bound of clients.
#pragma once

#include <asio.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"
#include "socket_client.h"
#include "worker_pool.h"

namespace localdb::tds {

struct ListenerLimits {
  size_t maxClients = 1024;
  // Clients beyond maxClients that are told so with an error message at once; a client beyond
  // these too finds its connection closed.
  size_t maxRefused = 16;
  int pieceTimeoutSeconds = kPieceTimeoutSeconds;
  // A client that takes none of a waiting reply for this long is dropped (see socket_client.h).
  int stallTimeoutSeconds = 60;
  size_t ioThreads = 2;
  // Requests that run at once; a request waits for its reply to be taken, or runs long.
  size_t maxWorkers = 64;
};

class Listener {
 public:
  // Binds at once, so that a port in use is reported before anything runs; port 0 picks one.
  Listener(std::shared_ptr<Server> engine, Credentials credentials, const std::string& address,
           uint16_t port, ListenerLimits limits = {});
  ~Listener();
  uint16_t port() const { return port_; }
  // Serves until stop(); then ends every client.
  void run();
  // From any thread.
  void stop();
  size_t workerThreads() const { return workers_.threads(); }

 private:
  void accept();
  void admit(asio::ip::tcp::socket socket);
  std::vector<std::shared_ptr<SocketClient>> openClients();

  std::shared_ptr<Server> engine_;
  Credentials credentials_;
  ListenerLimits limits_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  uint16_t port_;
  std::mutex mu_;  // guards the members up to workers_
  std::map<uint64_t, std::weak_ptr<SocketClient>> clients_;
  uint64_t lastId_ = 0;
  size_t admitted_ = 0, refused_ = 0;
  bool stopping_ = false;
  // Ends first: work that is still running refers to the members above.
  WorkerPool workers_;
};

}  // namespace localdb::tds
