#include "connection.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "login7.h"
#include "prelogin.h"
#include "requests.h"
#include "tokens.h"
#include "wire.h"

namespace localdb::tds {

namespace {

constexpr int kLoginTimeoutSeconds = 30;
constexpr size_t kDefaultPacketSize = 4096;
constexpr const char* kServerName = "localdb";

Message makeMessage(int number, int severity, int state, std::string text) {
  Message m;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.text = std::move(text);
  return m;
}

bool sameLogin(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

uint32_t negotiate(uint32_t client) {
  if (client >= kTds74) return kTds74;
  return client;  // 7.1 to 7.3 as the client asks; older ones are refused before
}

// Two threads serve a client and take turns: one reads the client's next message while the other
// executes the message it read before, so that an attention (cancel) or a client that vanishes
// reaches a running batch. The thread that read a batch also executes it and answers; handing the
// batch to a thread that sleeps would put one more wake-up between every request and its answer.
// Messages are answered in the order they were read.
class Turns {
 public:
  // Waits for the turn to read; false once the connection is closing.
  bool takeReading() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !reading_ || closed_; });
    if (closed_) return false;
    reading_ = true;
    return true;
  }
  // Returns the message's place in the order of answers.
  uint64_t endReading() {
    std::lock_guard lock(mu_);
    reading_ = false;
    cv_.notify_all();
    return read_++;
  }
  // Waits until the messages read before this one are answered; false once closing. Whoever
  // has the turn writes to the client and uses the connection's session.
  bool takeAnswering(uint64_t ticket) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return answered_ == ticket || closed_; });
    return !closed_;
  }
  void endAnswering() {
    std::lock_guard lock(mu_);
    ++answered_;
    cv_.notify_all();
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void attention() {
    std::lock_guard lock(mu_);
    attention_ = true;
  }
  // Whether an attention came that nobody has acknowledged yet; takes it.
  bool takeAttention() {
    std::lock_guard lock(mu_);
    return std::exchange(attention_, false);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool reading_ = false, closed_ = false, attention_ = false;
  uint64_t read_ = 0, answered_ = 0;
};

}  // namespace

void ClientConnection::run() {
  try {
    MessageReader reader(stream_, kMaxMessageSize);
    uint32_t version = 0;
    size_t packetSize = kDefaultPacketSize;
    stream_.setReadTimeout(kLoginTimeoutSeconds);
    if (std::unique_ptr<Connection> conn = login(reader, version, packetSize)) {
      stream_.setReadTimeout(0);
      reader.setPieceTimeout(pieceTimeout_);
      serve(reader, *conn, version, packetSize);
    }
  } catch (const std::exception& e) {
    // A broken or vanished client ends only its own connection.
    std::cerr << "vardex-localdb-server: a client connection ends: " << e.what() << "\n";
  }
}

void ClientConnection::refuse(size_t limit) {
  try {
    MessageReader reader(stream_, kMaxMessageSize);
    stream_.setReadTimeout(kLoginTimeoutSeconds);
    if (std::optional<Login7> l = readLogin(reader)) {
      TokenWriter out(std::max(negotiate(l->tdsVersion), kTds71), kServerName);
      out.message(makeMessage(17809, 20, 1,
                              "Could not connect because the maximum number of '" +
                                  std::to_string(limit) +
                                  "' user connections has already been reached. The system "
                                  "administrator can use sp_configure to increase the maximum "
                                  "value. The connection has been closed."));
      out.done(kDoneError);
      writeMessage(stream_, MessageType::Reply, out.take(), kDefaultPacketSize);
    }
  } catch (const std::exception& e) {
    std::cerr << "vardex-localdb-server: a refused client's connection ends: " << e.what() << "\n";
  }
}

std::optional<Login7> ClientConnection::readLogin(MessageReader& reader) {
  std::optional<TdsMessage> m = reader.next();
  if (!m) return std::nullopt;
  if (m->type == MessageType::PreLogin) {
    PreLoginRequest req = parsePreLogin(m->payload);
    writeMessage(stream_, MessageType::Reply, preLoginResponse(), kDefaultPacketSize);
    if (req.demandsEncryption()) {
      std::cerr << "vardex-localdb-server: a client that demands encryption is refused: this "
                   "server offers none\n";
      return std::nullopt;
    }
    m = reader.next();
    if (!m) return std::nullopt;
  }
  if (m->type != MessageType::Login7) throw ProtocolError("a client sent no login");
  return parseLogin7(m->payload);
}

std::unique_ptr<Connection> ClientConnection::login(MessageReader& reader, uint32_t& version,
                                                    size_t& packetSize) {
  std::optional<Login7> read = readLogin(reader);
  if (!read) return nullptr;
  const Login7& l = *read;
  version = negotiate(l.tdsVersion);
  TokenWriter out(std::max(version, kTds71), kServerName);
  auto refuse = [&](const std::vector<Message>& why) {
    for (const Message& msg : why) out.message(msg);
    out.done(kDoneError);
    writeMessage(stream_, MessageType::Reply, out.take(), kDefaultPacketSize);
    return nullptr;
  };
  const Message loginFailed =
      makeMessage(18456, 14, 1, "Login failed for user '" + l.userName + "'.");
  if (version < kTds71)
    return refuse({makeMessage(40000, 16, 1, "localdb does not support TDS versions before 7.1."),
                   loginFailed});
  if (l.integratedSecurity || !sameLogin(l.userName, credentials_.login) ||
      l.password != credentials_.password)
    return refuse({loginFailed});
  const std::string database = l.database.empty() ? "master" : l.database;
  std::unique_ptr<Connection> conn;
  try {
    conn = engine_->connect(database);
  } catch (const Error& e) {
    return refuse(
        {makeMessage(e.number() ? e.number() : 4060, e.severity() ? e.severity() : 11, 1, e.what()),
         loginFailed});
  }
  if (l.packetSize >= 512) packetSize = std::min<size_t>(l.packetSize, kMaxPacketSize);
  out.envChange(1, conn->database(), "master");
  out.message(makeMessage(5701, 0, 2, "Changed database context to '" + conn->database() + "'."));
  out.collationChange();
  out.loginAck();
  out.envChange(4, std::to_string(packetSize), std::to_string(kDefaultPacketSize));
  out.done(0, 0);
  writeMessage(stream_, MessageType::Reply, out.take(), kDefaultPacketSize);
  return conn;
}

void ClientConnection::serve(MessageReader& reader, Connection& conn, uint32_t version,
                             size_t packetSize) {
  Turns turns;
  Requests requests(conn, version, kServerName);

  // As SQL Server: the request that runs ends (its reply, cut short, still goes out), an open
  // transaction stays open, and the acknowledgement follows as a message of its own.
  auto acknowledgeAttention = [&] {
    conn.execute("");  // takes the cancel when it found no request to stop
    TokenWriter out(version, kServerName);
    out.done(kDoneAttention);
    writeMessage(stream_, MessageType::Reply, out.take(), packetSize);
  };
  auto serveTurns = [&] {
    while (turns.takeReading()) {
      std::optional<TdsMessage> m = reader.next();
      if (!m) {
        // Gone: a batch that runs or is about to run for it ends.
        conn.cancel();
        turns.close();
        return;
      }
      if (m->type == MessageType::Attention) {
        // Cancel first: the acknowledgement consumes the cancel when no batch took it.
        conn.cancel();
        turns.attention();
      }
      const uint64_t ticket = turns.endReading();
      if (!turns.takeAnswering(ticket)) return;
      if (m->type != MessageType::Attention)
        writeMessage(stream_, MessageType::Reply, requests.answer(*m), packetSize);
      if (turns.takeAttention()) acknowledgeAttention();
      turns.endAnswering();
    }
  };
  // A thread that fails ends the connection: the stream's end wakes the other one if it reads.
  auto serveTurnsToTheEnd = [&] {
    try {
      serveTurns();
    } catch (const std::exception& e) {
      std::cerr << "vardex-localdb-server: a client connection ends: " << e.what() << "\n";
      conn.cancel();
      turns.close();
      stream_.shutdown();
    }
  };
  std::thread second(serveTurnsToTheEnd);
  serveTurnsToTheEnd();
  second.join();
}

}  // namespace localdb::tds
