// A bare TDS client for the tests: builds the client's messages byte by byte and walks the
// server's token stream, so that each test can also send what a proper client never would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "login7.h"
#include "packet.h"
#include "wire.h"

namespace localdb::tds::testing {

inline std::vector<uint8_t> preLoginPayload(uint8_t encryption) {
  // VERSION (6 bytes) and ENCRYPTION (1 byte), then the terminator.
  std::vector<uint8_t> p = {0, 0, 11, 0, 6, 1, 0, 17, 0, 1, 0xFF};
  for (uint8_t b : {11, 0, 0, 0, 0, 0}) p.push_back(b);
  p.push_back(encryption);
  return p;
}

inline std::vector<uint8_t> login7Payload(const std::string& user, const std::string& password,
                                          const std::string& database, uint32_t version = kTds74,
                                          uint32_t packetSize = 4096) {
  ByteWriter fixed, data;
  const uint16_t base = 94;
  std::vector<std::pair<uint16_t, uint16_t>> fields;
  auto add = [&](const std::string& s, bool scramble) {
    std::u16string w = vardex::Utf8ToUtf16(s);
    fields.emplace_back(static_cast<uint16_t>(base + data.size()), static_cast<uint16_t>(w.size()));
    if (scramble) {
      std::vector<uint8_t> b = scramblePassword(w);
      data.raw(b.data(), b.size());
    } else {
      data.utf16(s);
    }
  };
  add("host", false);
  add(user, false);
  add(password, true);
  add("test", false);
  add("server", false);
  add("", false);
  add("lib", false);
  add("", false);
  add(database, false);
  fixed.u32(static_cast<uint32_t>(base + data.size()));
  fixed.u32(version);
  fixed.u32(packetSize);
  for (int i = 0; i < 12; ++i) fixed.u8(0);  // program version, process id, connection id
  fixed.u8(0xE0);                            // OptionFlags1
  fixed.u8(0x03);                            // OptionFlags2: ODBC, no integrated security
  for (int i = 0; i < 10; ++i) fixed.u8(0);  // TypeFlags, OptionFlags3, time zone, LCID
  for (auto [offset, length] : fields) {
    fixed.u16(offset);
    fixed.u16(length);
  }
  for (int i = 0; i < 6; ++i) fixed.u8(0);  // client id
  for (int i = 0; i < 3; ++i) {             // SSPI, attach file, change password: empty
    fixed.u16(static_cast<uint16_t>(base + data.size()));
    fixed.u16(0);
  }
  fixed.u32(0);  // cbSSPILong
  fixed.raw(data.bytes().data(), data.size());
  return fixed.bytes();
}

inline std::vector<uint8_t> batchPayload(const std::string& sql, uint32_t allHeadersLength = 22) {
  ByteWriter w;
  w.u32(allHeadersLength);
  // One transaction descriptor header: length, type 2, descriptor 0, one outstanding request.
  w.u32(18);
  w.u16(2);
  w.u64(0);
  w.u32(1);
  w.utf16(sql);
  return w.bytes();
}

// What a reply held, token by token.
struct Reply {
  struct Msg {
    bool error = false;
    int number = 0, state = 0, severity = 0, line = 0;
    std::string text, procedure;
  };
  struct Done {
    uint8_t token = 0;
    uint16_t status = 0;
    uint64_t count = 0;
  };
  std::vector<char>
      order;  // 'C' columns, 'R' row, 'D' done, 'M' message, 'E' env, 'L' ack, 'S' status
  std::vector<Msg> messages;
  std::vector<Done> dones;
  std::vector<std::vector<std::string>> rows;  // values as text: integers, texts, "NULL", else hex
  std::vector<std::pair<uint8_t, std::string>> envChanges;
  std::vector<int32_t> statuses;
  bool loginAck = false;
};

Reply parseReply(const std::vector<uint8_t>& bytes);

// A client socket on loopback.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
  }
  ~Client() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void sendRaw(const std::vector<uint8_t>& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send failed");
  }
  void send(MessageType type, const std::vector<uint8_t>& payload, size_t packetSize = 4096) {
    struct Out : Stream {
      Client& c;
      explicit Out(Client& client) : c(client) {}
      size_t read(uint8_t*, size_t) override { return 0; }
      void write(const uint8_t* d, size_t n) override { c.sendRaw({d, d + n}); }
      void shutdown() override {}
    } out(*this);
    writeMessage(out, type, payload, packetSize);
  }
  // The next reply's payload; nothing when the server closed the connection.
  std::optional<std::vector<uint8_t>> receive() {
    struct In : Stream {
      int fd;
      explicit In(int f) : fd(f) {}
      size_t read(uint8_t* b, size_t n) override {
        ssize_t r = ::recv(fd, b, n, 0);
        return r > 0 ? static_cast<size_t>(r) : 0;
      }
      void write(const uint8_t*, size_t) override {}
      void shutdown() override {}
    } in(fd_);
    try {
      MessageReader reader(in, 64 * 1024 * 1024);
      std::optional<TdsMessage> m = reader.next();
      if (!m) return std::nullopt;
      return m->payload;
    } catch (const ProtocolError&) {
      return std::nullopt;
    }
  }
  Reply login(const std::string& user, const std::string& password, const std::string& db) {
    send(MessageType::PreLogin, preLoginPayload(0));
    if (!receive()) throw std::runtime_error("no pre-login answer");
    send(MessageType::Login7, login7Payload(user, password, db));
    auto r = receive();
    if (!r) throw std::runtime_error("no login answer");
    return parseReply(*r);
  }
  Reply batch(const std::string& sql) {
    send(MessageType::SqlBatch, batchPayload(sql));
    auto r = receive();
    if (!r) throw std::runtime_error("no answer to the batch");
    return parseReply(*r);
  }
  int fd() const { return fd_; }
  // Whether the server has closed the connection (reads until it does or a reply comes).
  bool closedByServer() { return !receive(); }

 private:
  int fd_ = -1;
};

}  // namespace localdb::tds::testing
