// TDS packets: an 8-byte header (type, status, big-endian length, SPID, packet number, window)
// before each piece of a message; the last piece of a message carries "end of message".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace localdb::tds {

enum class MessageType : uint8_t {
  SqlBatch = 1,
  Rpc = 3,
  Reply = 4,
  Attention = 6,
  BulkLoad = 7,
  TransactionManager = 14,
  Login7 = 16,
  PreLogin = 18,
};

constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxPacketSize = 32767;  // the most a client may negotiate
constexpr uint8_t kStatusEndOfMessage = 0x01;
constexpr uint8_t kStatusIgnore = 0x02;  // the client gave up sending this message

// Where a connection's bytes come from and go to: a socket, or memory in tests.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at least one byte; 0 only at the end of the stream. Throws when the link fails.
  virtual size_t read(uint8_t* buf, size_t n) = 0;
  virtual void write(const uint8_t* data, size_t n) = 0;
  // Ends the stream both ways; a read blocked in another thread returns the end of the stream.
  virtual void shutdown() = 0;
  // A read that waits longer fails (0: wait without limit). Bounds a login that never comes.
  virtual void setReadTimeout(int seconds) = 0;
};

struct TdsMessage {
  MessageType type = MessageType::SqlBatch;
  std::vector<uint8_t> payload;
};

// Reads whole messages. Every length is checked before anything is kept: a packet longer than
// the largest packet size, or a message above maxMessage bytes, ends the connection with
// ProtocolError.
class MessageReader {
 public:
  MessageReader(Stream& in, size_t maxMessage) : in_(in), maxMessage_(maxMessage) {}
  // The next message; nothing when the stream ends between messages. A stream that ends inside
  // a packet is a ProtocolError.
  std::optional<TdsMessage> next();
  // From now on a client that has begun a message must send each further piece of it within
  // this time, or the read fails; waiting between messages stays without limit.
  void setPieceTimeout(int seconds) { pieceTimeout_ = seconds; }

 private:
  bool readExact(uint8_t* buf, size_t n, bool atStart);
  Stream& in_;
  size_t maxMessage_;
  int pieceTimeout_ = 0;
};

// Sends a message as packets of at most packetSize bytes.
void writeMessage(Stream& out, MessageType type, const std::vector<uint8_t>& payload,
                  size_t packetSize);

}  // namespace localdb::tds
