#include "packet.h"

#include <algorithm>

#include "wire.h"

namespace localdb::tds {

bool MessageReader::readExact(uint8_t* buf, size_t n, bool atStart) {
  size_t got = 0;
  while (got < n) {
    size_t r = in_.read(buf + got, n - got);
    if (r == 0) {
      if (atStart && got == 0) return false;
      throw ProtocolError("the client's packet ends early");
    }
    got += r;
  }
  return true;
}

std::optional<TdsMessage> MessageReader::next() {
  TdsMessage m;
  bool first = true;
  for (;;) {
    uint8_t h[kHeaderSize];
    if (!readExact(h, 1, first)) return std::nullopt;
    if (first && pieceTimeout_ > 0) in_.setReadTimeout(pieceTimeout_);
    readExact(h + 1, kHeaderSize - 1, false);
    const auto type = static_cast<MessageType>(h[0]);
    const uint8_t status = h[1];
    const size_t length = static_cast<size_t>(h[2] << 8 | h[3]);
    if (length < kHeaderSize || length > kMaxPacketSize)
      throw ProtocolError("a packet length out of range");
    if (!first && type != m.type) throw ProtocolError("a message mixes packet types");
    m.type = type;
    const size_t body = length - kHeaderSize;
    if (m.payload.size() + body > maxMessage_) throw ProtocolError("a message too long");
    const size_t at = m.payload.size();
    m.payload.resize(at + body);
    readExact(m.payload.data() + at, body, false);
    first = false;
    if (status & kStatusEndOfMessage) {
      if (status & kStatusIgnore) {  // a cancelled send: forget it and read on
        m.payload.clear();
        first = true;
        if (pieceTimeout_ > 0) in_.setReadTimeout(0);
        continue;
      }
      if (pieceTimeout_ > 0) in_.setReadTimeout(0);
      return m;
    }
  }
}

void writeMessage(Stream& out, MessageType type, const std::vector<uint8_t>& payload,
                  size_t packetSize) {
  const size_t chunk = packetSize - kHeaderSize;
  size_t pos = 0;
  uint8_t number = 1;
  std::vector<uint8_t> packet;
  do {
    const size_t n = std::min(chunk, payload.size() - pos);
    const bool last = pos + n == payload.size();
    const size_t length = n + kHeaderSize;
    packet.assign({static_cast<uint8_t>(type), static_cast<uint8_t>(last ? kStatusEndOfMessage : 0),
                   static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0, number++,
                   0});
    packet.insert(packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(pos),
                  payload.begin() + static_cast<std::ptrdiff_t>(pos + n));
    out.write(packet.data(), packet.size());
    pos += n;
  } while (pos < payload.size());
}

}  // namespace localdb::tds
