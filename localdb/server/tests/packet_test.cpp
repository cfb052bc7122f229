// Packets into messages and back, and every way a client's packets can be wrong.
#include <gtest/gtest.h>

#include "memory_stream.h"
#include "packet.h"
#include "wire.h"

namespace localdb::tds {
namespace {

using testing::MemoryStream;
using testing::packet;

TEST(Packets, AMessageIsGatheredFromItsPacketsAndACancelledOneIsDropped) {
  std::vector<uint8_t> in = packet(1, 0, {'a', 'b'});
  for (auto part :
       {packet(1, 0, {'c'}), packet(1, kStatusEndOfMessage, {'d'}), packet(1, 0, {'x'}),
        packet(1, kStatusEndOfMessage | kStatusIgnore, {}), packet(6, kStatusEndOfMessage, {})})
    in.insert(in.end(), part.begin(), part.end());
  // The stream hands out at most three bytes per read, so each eight-byte header arrives in pieces
  // that the reader must join.
  MemoryStream s(in);
  // The second argument is the largest message the reader accepts.
  MessageReader r(s, 100);
  auto m = r.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, MessageType::SqlBatch);
  EXPECT_EQ(m->payload, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // The packet holding 'x' and the empty packet marked both end and ignore form a cancelled
  // message, so this call skips them and returns the type 6 packet.
  m = r.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, MessageType::Attention);
  EXPECT_FALSE(r.next());  // the end between messages is a clean end
}

TEST(Packets, BrokenPacketsEndTheConnection) {
  std::vector<uint8_t> tooLong(5, 'x');
  const std::vector<std::vector<uint8_t>> cases = {
      {1, 1, 0, 20, 0, 0},                             // a header cut short
      packet(1, kStatusEndOfMessage, {'a', 'b'}, 20),  // a body cut short
      packet(1, kStatusEndOfMessage, {}, 4),           // shorter than its header
      packet(1, kStatusEndOfMessage, {}, 0xFFFF),      // beyond the largest packet
      packet(1, kStatusEndOfMessage, tooLong),         // beyond the largest message
  };
  for (const auto& c : cases) {
    MemoryStream s(c);
    // With a limit of 4, the last case's five-byte body exceeds the largest message size.
    MessageReader r(s, 4);
    EXPECT_THROW(r.next(), ProtocolError) << c.size();
  }
  // A message begun as type 1 and continued as type 3 is refused.
  std::vector<uint8_t> mixed = packet(1, 0, {'a'});
  auto second = packet(3, kStatusEndOfMessage, {'b'});
  mixed.insert(mixed.end(), second.begin(), second.end());
  MemoryStream s(mixed);
  MessageReader r(s, 100);
  EXPECT_THROW(r.next(), ProtocolError);
}

TEST(Packets, AReplyIsCutIntoNumberedPacketsOfTheNegotiatedSize) {
  std::vector<uint8_t> payload(1000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  MemoryStream out;
  // A 512-byte packet holds 504 payload bytes after its eight-byte header, so 1000 bytes take two
  // packets, of 504 and 496 bytes.
  writeMessage(out, MessageType::Reply, payload, 512);
  ASSERT_EQ(out.out.size(), payload.size() + 2 * kHeaderSize);
  EXPECT_EQ(out.out[0], 4);
  EXPECT_EQ(out.out[1], 0);  // more follows
  EXPECT_EQ(out.out[2] << 8 | out.out[3], 512);
  // Byte 6 is the packet number, counting from 1.
  EXPECT_EQ(out.out[6], 1);
  EXPECT_EQ(out.out[512 + 1], kStatusEndOfMessage);
  EXPECT_EQ(out.out[512 + 6], 2);
  MemoryStream back(out.out);
  MessageReader r(back, 4096);
  EXPECT_EQ(r.next()->payload, payload);
  MemoryStream empty;
  // An empty payload still yields one header-only packet marked as the end.
  writeMessage(empty, MessageType::Reply, {}, 512);
  EXPECT_EQ(empty.out, (std::vector<uint8_t>{4, 1, 0, 8, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace localdb::tds
