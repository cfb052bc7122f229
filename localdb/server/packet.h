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
};

struct TdsMessage {
  MessageType type = MessageType::SqlBatch;
  std::vector<uint8_t> payload;
};

// Puts messages together from the bytes of packets as they arrive, in pieces of any size. Every
// length is checked before anything is kept: a packet longer than the largest packet size, or a
// message above maxMessage bytes, is a ProtocolError.
class MessageAssembler {
 public:
  explicit MessageAssembler(size_t maxMessage) : maxMessage_(maxMessage) {}
  // Takes the next bytes; the messages they complete go to `done`.
  void feed(const uint8_t* data, size_t n, std::vector<TdsMessage>& done);
  // Whether bytes of a message that has not ended are held.
  bool midMessage() const { return !header_.empty() || begun_; }

 private:
  size_t maxMessage_;
  std::vector<uint8_t> header_;  // of the packet being read, while incomplete
  size_t bodyLeft_ = 0;          // of the packet being read, once its header is complete
  uint8_t status_ = 0;
  bool begun_ = false;  // a packet of the message arrived
  TdsMessage message_;
};

// Reads whole messages from a stream, byte for byte what they take, with MessageAssembler's
// checks.
class MessageReader {
 public:
  MessageReader(Stream& in, size_t maxMessage) : in_(in), assembler_(maxMessage) {}
  // The next message; nothing when the stream ends between messages. A stream that ends inside
  // a packet is a ProtocolError.
  std::optional<TdsMessage> next();

 private:
  Stream& in_;
  MessageAssembler assembler_;
};

// Cuts a message into packets of at most packetSize bytes as its bytes come.
class PacketWriter {
 public:
  PacketWriter(MessageType type, size_t packetSize) : type_(type), packetSize_(packetSize) {}
  // The packets that the bytes fill; the rest waits for more.
  std::vector<uint8_t> add(const std::vector<uint8_t>& bytes);
  // The last bytes of the message: every packet that remains, the last marked as such.
  std::vector<uint8_t> end(const std::vector<uint8_t>& bytes);

 private:
  void packet(std::vector<uint8_t>& out, size_t from, size_t n, bool last);
  MessageType type_;
  size_t packetSize_;
  uint8_t number_ = 1;
  std::vector<uint8_t> pending_;
};

// Sends a message as packets of at most packetSize bytes.
void writeMessage(Stream& out, MessageType type, const std::vector<uint8_t>& payload,
                  size_t packetSize);

}  // namespace localdb::tds
