// One client of vardex-localdb-server: pre-login, login, then SQL batches until it leaves.
//
// Two threads per client take turns: while one executes a batch and answers, the other reads the
// client's next message, so that an attention (cancel) or a client that vanishes reaches a running
// batch, which then ends and rolls back.
#pragma once

#include <memory>
#include <string>

#include "localdb/localdb.h"
#include "packet.h"

namespace localdb::tds {

// The one SQL login the server accepts. The name compares without regard to case, as SQL
// Server's logins do on a case-insensitive server; the password exactly.
struct Credentials {
  std::string login;
  std::string password;
};

// Limits that bound what one client can make the server hold.
constexpr size_t kMaxMessageSize = 8 * 1024 * 1024;

class ClientConnection {
 public:
  ClientConnection(Stream& stream, std::shared_ptr<Server> engine, Credentials credentials)
      : stream_(stream), engine_(std::move(engine)), credentials_(std::move(credentials)) {}
  // Returns when the client has left, was refused or broke the protocol. Never throws.
  void run();

 private:
  std::unique_ptr<Connection> login(MessageReader& reader, uint32_t& version, size_t& packetSize);
  void serve(MessageReader& reader, Connection& conn, uint32_t version, size_t packetSize);

  Stream& stream_;
  std::shared_ptr<Server> engine_;
  Credentials credentials_;
};

}  // namespace localdb::tds
