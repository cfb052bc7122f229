/*
 * Drives one client through the protocol's phases. handle() answers an optional pre-login, then a
 * LOGIN7 that either refuses the client or opens an engine Connection and a Requests helper; after
 * that every message goes to answer(). A client is refused for the client limit, an old version,
 * wrong credentials or a database the engine rejects. Replies are framed in packets of the
 * negotiated size and go out through the ReplyChannel, a request's tokens streaming while it runs.
 * An attention involves two threads: attentionArrived() cancels the engine connection at once
 * under connMu_, and the worker sends the acknowledgement after the answer it cut short.
 */
#include "connection.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "login7.h"
#include "prelogin.h"
#include "requests.h"
#include "tokens.h"
#include "wire.h"

namespace localdb::tds {

namespace {

// The packet size until a login negotiates one, and the old value in the packet-size change that
// login announces.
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

// The four-iterator std::equal also compares lengths, so names of different lengths never match,
// whatever their case.
bool sameLogin(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Caps the version at 7.4 and keeps anything lower. A client asking for kTds73 keeps kTds73;
// versions below 7.1 pass through here and login() refuses them.
uint32_t negotiate(uint32_t client) {
  if (client >= kTds74) return kTds74;
  return client;  // 7.1 to 7.3 as the client asks; older ones are refused before
}

}  // namespace

ClientConnection::ClientConnection(ReplyChannel& out, std::shared_ptr<Server> engine,
                                   Credentials credentials, std::optional<size_t> refuseLimit)
    : out_(out),
      engine_(std::move(engine)),
      credentials_(std::move(credentials)),
      refuseLimit_(refuseLimit) {}

ClientConnection::~ClientConnection() = default;

bool ClientConnection::send(const std::vector<uint8_t>& payload) {
  return out_.write(PacketWriter(MessageType::Reply, packetSize_).end(payload), false);
}

bool ClientConnection::handle(const TdsMessage& m) {
  if (loggedIn_) return answer(m);
  // Only the first pre-login is answered; a second one falls through to the login check and ends
  // as a protocol error.
  if (m.type == MessageType::PreLogin && !preLoginDone_) {
    preLoginDone_ = true;
    const PreLoginRequest req = parsePreLogin(m.payload);
    // The response goes out even to a client that then demands encryption; that connection then
    // ends without a login.
    if (!send(preLoginResponse())) return false;
    if (req.demandsEncryption()) {
      std::cerr << "vardex-localdb-server: a client that demands encryption is refused: this "
                   "server offers none\n";
      return false;
    }
    return true;
  }
  if (m.type != MessageType::Login7) throw ProtocolError("a client sent no login");
  const Login7 l = parseLogin7(m.payload);
  // A client over the limit is still parsed so that the error reply uses its version, and its
  // connection ends after the error.
  if (refuseLimit_) {
    refuse(l);
    return false;
  }
  return login(l);
}

void ClientConnection::refuse(const Login7& l) {
  // A version below 7.1 is raised to 7.1 for the token writer only; nothing is negotiated for a
  // refused client.
  TokenWriter out(std::max(negotiate(l.tdsVersion), kTds71), kServerName);
  out.message(makeMessage(17809, 20, 1,
                          "Could not connect because the maximum number of '" +
                              std::to_string(*refuseLimit_) +
                              "' user connections has already been reached. The system "
                              "administrator can use sp_configure to increase the maximum "
                              "value. The connection has been closed."));
  out.done(kDoneError);
  send(out.take());
}

bool ClientConnection::login(const Login7& l) {
  version_ = negotiate(l.tdsVersion);
  TokenWriter out(std::max(version_, kTds71), kServerName);
  // Each refusal sends its messages and an error DONE as one reply, then ends the connection by
  // returning false whether or not the send succeeded.
  auto refuse = [&](const std::vector<Message>& why) {
    for (const Message& msg : why) out.message(msg);
    out.done(kDoneError);
    send(out.take());
    return false;
  };
  const Message loginFailed =
      makeMessage(18456, 14, 1, "Login failed for user '" + l.userName + "'.");
  if (version_ < kTds71)
    return refuse({makeMessage(40000, 16, 1, "localdb does not support TDS versions before 7.1."),
                   loginFailed});
  if (l.integratedSecurity || !sameLogin(l.userName, credentials_.login) ||
      l.password != credentials_.password)
    return refuse({loginFailed});
  // An empty database in the login means master, which the engine always has.
  const std::string database = l.database.empty() ? "master" : l.database;
  std::unique_ptr<Connection> conn;
  try {
    conn = engine_->connect(database);
  } catch (const Error& e) {
    // An engine error without a number or severity is reported as 4060 at severity 11.
    return refuse(
        {makeMessage(e.number() ? e.number() : 4060, e.severity() ? e.severity() : 11, 1, e.what()),
         loginFailed});
  }
  size_t packetSize = kDefaultPacketSize;
  // A requested size below 512, including 0, keeps the default: a request of 100 gives 4096.
  // Larger requests are capped at kMaxPacketSize.
  if (l.packetSize >= 512) packetSize = std::min<size_t>(l.packetSize, kMaxPacketSize);
  out.envChange(1, conn->database(), "master");
  out.message(makeMessage(5701, 0, 2, "Changed database context to '" + conn->database() + "'."));
  out.collationChange();
  out.loginAck();
  out.envChange(4, std::to_string(packetSize), std::to_string(kDefaultPacketSize));
  out.done(0, 0);
  // The login reply is still framed at the default size; packetSize_ changes only after it has
  // gone out.
  if (!send(out.take())) return false;
  packetSize_ = packetSize;
  requests_ = std::make_unique<Requests>(*conn, version_, kServerName);
  {
    std::lock_guard lock(connMu_);
    conn_ = std::move(conn);
  }
  // Set last: once it is true, handle() sends every message to answer(), which needs requests_ and
  // conn_.
  loggedIn_ = true;
  return true;
}

void ClientConnection::attentionArrived() {
  // Cancel first: the acknowledgement consumes the cancel when no request took it.
  cancel();
  attention_ = true;
}

// Holds the lock only to reach the engine connection; before login there is none, and the call
// does nothing.
void ClientConnection::cancel() {
  std::lock_guard lock(connMu_);
  if (conn_) conn_->cancel();
}

// As SQL Server: the request that runs ends (its reply, cut short, still goes out), an open
// transaction stays open, and the acknowledgement follows as a message of its own.
bool ClientConnection::acknowledgeAttention() {
  conn_->execute("");  // takes the cancel when it found no request to stop
  // Uses the negotiated version, so this path needs a finished login; handle() reaches answer()
  // only after login.
  TokenWriter out(version_, kServerName);
  out.done(kDoneAttention);
  return send(out.take());
}

bool ClientConnection::answer(const TdsMessage& m) {
  // An attention message gets no reply of its own here; attentionArrived() has already set the
  // flag it leads to.
  if (m.type != MessageType::Attention) {
    TokenWriter out(version_, kServerName);
    PacketWriter packets(MessageType::Reply, packetSize_);
    // Rows go out while the request runs. A write that an attention abandons takes none of its
    // packets, so the reply stays whole tokens when the rest is left out.
    requests_->answer(m, out, [&](const std::vector<uint8_t>& tokens) {
      // Each piece is framed on a copy, which replaces packets only when the write succeeds, so an
      // abandoned piece leaves the sequence number and pending bytes unchanged.
      PacketWriter next = packets;
      if (!out_.write(next.add(tokens), true)) return false;
      packets = std::move(next);
      return true;
    });
    // The remaining tokens and any pending bytes go out as the end-of-message packet, in a write
    // that cannot be abandoned.
    if (!out_.write(packets.end(out.take()), false)) return false;
  }
  // exchange clears the flag as it reads it, so one attention gives one acknowledgement, sent
  // after the reply it interrupted.
  if (attention_.exchange(false)) return acknowledgeAttention();
  return true;
}

}  // namespace localdb::tds
