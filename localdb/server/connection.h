// One client of vardex-localdb-server: pre-login, login, then SQL batches until it leaves.
//
// Two threads per client take turns: while one executes a batch and answers, the other reads the
// client's next message, so that an attention (cancel) or a client that vanishes reaches a running
// batch, which then ends and rolls back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "localdb/localdb.h"
#include "login7.h"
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
// A logged-in client that stops in the middle of a message is dropped after this time.
constexpr int kPieceTimeoutSeconds = 30;

class ClientConnection {
 public:
  ClientConnection(Stream& stream, std::shared_ptr<Server> engine, Credentials credentials,
                   int pieceTimeoutSeconds = kPieceTimeoutSeconds)
      : stream_(stream),
        engine_(std::move(engine)),
        credentials_(std::move(credentials)),
        pieceTimeout_(pieceTimeoutSeconds) {}
  // Returns when the client has left, was refused or broke the protocol; the caller then ends
  // the stream. Never throws.
  void run();
  // For a client beyond the server's limit of `limit` clients: answers its pre-login, and its
  // login with SQL Server's error 17809, which clients show; the caller then ends the stream.
  // Never throws.
  void refuse(size_t limit);

 private:
  // The login's record after the pre-login, or nothing when the client left or was refused.
  std::optional<Login7> readLogin(MessageReader& reader);
  std::unique_ptr<Connection> login(MessageReader& reader, uint32_t& version, size_t& packetSize);
  void serve(MessageReader& reader, Connection& conn, uint32_t version, size_t packetSize);

  Stream& stream_;
  std::shared_ptr<Server> engine_;
  Credentials credentials_;
  int pieceTimeout_;
};

}  // namespace localdb::tds
