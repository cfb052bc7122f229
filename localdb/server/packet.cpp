/*
 * Frames TDS messages in both directions. MessageAssembler takes byte runs of any length, collects
 * each packet's header and body, and appends bodies to a message until a packet carries
 * end-of-message. MessageReader reads a Stream one packet at a time and feeds the assembler until
 * a message is whole. PacketWriter cuts a payload into packets of at most its packet size, holding
 * a tail back until more bytes or end() arrive.
 */
#include "packet.h"

#include <algorithm>

#include "wire.h"

namespace localdb::tds {

void MessageAssembler::feed(const uint8_t* data, size_t n, std::vector<TdsMessage>& done) {
  while (n > 0) {
    // A header is gathered only when no body is outstanding; header_ is cleared at each packet's
    // end, so a header split across two feeds resumes here.
    if (header_.size() < kHeaderSize && bodyLeft_ == 0) {
      const size_t take = std::min(n, kHeaderSize - header_.size());
      header_.insert(header_.end(), data, data + take);
      data += take;
      n -= take;
      if (header_.size() < kHeaderSize) return;
      const auto type = static_cast<MessageType>(header_[0]);
      status_ = header_[1];
      // The big-endian length counts the header too, so the body is the length minus the header
      // size.
      const size_t length = static_cast<size_t>(header_[2] << 8 | header_[3]);
      if (length < kHeaderSize || length > kMaxPacketSize)
        throw ProtocolError("a packet length out of range");
      // Every packet of a message must have the type of its first packet.
      if (begun_ && type != message_.type) throw ProtocolError("a message mixes packet types");
      message_.type = type;
      begun_ = true;
      bodyLeft_ = length - kHeaderSize;
      // The limit is checked on the announced body before it arrives, so a message cannot grow
      // past maxMessage_ one packet at a time.
      if (message_.payload.size() + bodyLeft_ > maxMessage_)
        throw ProtocolError("a message too long");
    }
    const size_t take = std::min(n, bodyLeft_);
    message_.payload.insert(message_.payload.end(), data, data + take);
    data += take;
    n -= take;
    bodyLeft_ -= take;
    if (bodyLeft_ > 0) return;
    header_.clear();
    // Only an end-of-message packet completes a message; if that packet also has the ignore bit,
    // the whole message is dropped.
    if (status_ & kStatusEndOfMessage) {
      if (!(status_ & kStatusIgnore))  // else a cancelled send: forgotten
        done.push_back(std::move(message_));
      message_ = TdsMessage();
      begun_ = false;
    }
  }
}

std::optional<TdsMessage> MessageReader::next() {
  // A header first, then exactly the rest of its packet: the stream's next message stays unread.
  std::vector<TdsMessage> done;
  // The buffer holds the largest allowed packet, and each pass reads exactly one packet into it.
  uint8_t buf[kMaxPacketSize];
  while (done.empty()) {
    size_t want = kHeaderSize;
    size_t got = 0;
    while (got < want) {
      const size_t r = in_.read(buf + got, want - got);
      if (r == 0) {
        // A stream may end only between messages; an end inside a packet or a message is a
        // protocol error.
        if (got == 0 && !assembler_.midMessage()) return std::nullopt;
        throw ProtocolError("the client's packet ends early");
      }
      got += r;
      if (want == kHeaderSize && got == kHeaderSize) {
        // Once the header is in, the target becomes the whole packet; a length below the header
        // size still reads only the header, and the assembler rejects it.
        want = std::max(kHeaderSize, static_cast<size_t>(buf[2] << 8 | buf[3]));
        if (want > kMaxPacketSize) want = kHeaderSize;  // the assembler refuses it
      }
    }
    assembler_.feed(buf, got, done);
  }
  return std::move(done.front());
}

void PacketWriter::packet(std::vector<uint8_t>& out, size_t from, size_t n, bool last) {
  const size_t length = n + kHeaderSize;
  out.insert(out.end(),
             {static_cast<uint8_t>(type_), static_cast<uint8_t>(last ? kStatusEndOfMessage : 0),
              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0, number_++, 0});
  const auto at = pending_.begin() + static_cast<std::ptrdiff_t>(from);
  out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(n));
}

std::vector<uint8_t> PacketWriter::add(const std::vector<uint8_t>& bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  // chunk is the body room in one packet; the bytes beyond the last full chunk stay in pending_.
  const size_t chunk = packetSize_ - kHeaderSize;
  std::vector<uint8_t> out;
  size_t from = 0;
  // A full packet goes only while more follows it: the last packet is never empty.
  for (; pending_.size() - from > chunk; from += chunk) packet(out, from, chunk, false);
  // Drops the bytes already framed; between 1 and chunk bytes remain unless nothing was pending.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(from));
  return out;
}

std::vector<uint8_t> PacketWriter::end(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = add(bytes);
  // The final packet takes the remainder with end-of-message set; it is empty only when the whole
  // payload was empty.
  packet(out, 0, pending_.size(), true);
  pending_.clear();
  return out;
}

void writeMessage(Stream& out, MessageType type, const std::vector<uint8_t>& payload,
                  size_t packetSize) {
  const std::vector<uint8_t> packets = PacketWriter(type, packetSize).end(payload);
  out.write(packets.data(), packets.size());
}

}  // namespace localdb::tds
