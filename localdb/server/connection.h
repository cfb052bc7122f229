// One client of vardex-localdb-server as the protocol sees it: pre-login, login, then requests
// until it leaves. The messages come from the side that reads the socket, one at a time and in
// order, on a worker thread that may block in the engine; replies go out through a ReplyChannel
// as they are produced.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "localdb/localdb.h"
#include "login7.h"
#include "packet.h"

namespace localdb::tds {

class Requests;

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

// Where a client's replies go.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  // Sends the bytes, waiting while the client is slow to take what went before. False when they
  // did not go out: the client is gone, or (abandonable) it sent an attention meanwhile.
  virtual bool write(std::vector<uint8_t> bytes, bool abandonable) = 0;
};

class ClientConnection {
 public:
  // refuseLimit: a client beyond the server's limit of that many clients; its pre-login is
  // answered, and its login with SQL Server's error 17809, which clients show.
  ClientConnection(ReplyChannel& out, std::shared_ptr<Server> engine, Credentials credentials,
                   std::optional<size_t> refuseLimit = std::nullopt);
  ~ClientConnection();
  // Answers the next message. False when the connection ends here (a refused login, a client
  // that demands encryption, a client gone while it was answered). Throws ProtocolError.
  bool handle(const TdsMessage& m);
  // From the reading side, as soon as an attention arrives and before it is handed to handle():
  // the running request (or the next one) ends.
  void attentionArrived();
  bool attentionPending() const { return attention_; }
  // From any thread: the running request ends; the client is gone.
  void cancel();
  bool loggedIn() const { return loggedIn_; }

 private:
  bool login(const Login7& l);
  void refuse(const Login7& l);
  bool answer(const TdsMessage& m);
  bool acknowledgeAttention();
  bool send(const std::vector<uint8_t>& payload);

  ReplyChannel& out_;
  std::shared_ptr<Server> engine_;
  Credentials credentials_;
  std::optional<size_t> refuseLimit_;
  bool preLoginDone_ = false;
  uint32_t version_ = 0;
  size_t packetSize_ = 4096;
  std::mutex connMu_;  // guards conn_'s pointer between the worker and cancel()
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<Requests> requests_;
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> attention_{false};
};

}  // namespace localdb::tds
