#include "management/net_socket_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace vardex {
namespace {

using namespace std::string_literals;

std::string Framed(int msgNo, const TNetArgs& args) {
  return TNetMessage(msgNo, args, TTypKodovaniUD::tkUTF8).GetNetMessage(true);
}

std::string Le32(int32_t v) {
  std::string s;
  AppendLength(s, v);
  return s;
}

TEST(NetSocketBuffer, MessageSplitOverThreeReadsIsTakenAfterTheLast) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUTF8, 100000);
  const std::string wire = Framed(102, {"10.0.0.1", "P\u0159ihl\u00e1\u0161en"});
  TNetMessage m;
  b.AddBufferData(wire.substr(0, 2));  // not even the length yet
  EXPECT_FALSE(b.TakeNetMessage(m));
  b.AddBufferData(wire.substr(2, 10));
  EXPECT_FALSE(b.TakeNetMessage(m));
  EXPECT_EQ(b.Size(), 12u);  // nothing is lost while waiting
  b.AddBufferData(wire.substr(12));
  ASSERT_TRUE(b.TakeNetMessage(m));
  EXPECT_EQ(m.MsgNo(), 102);
  EXPECT_EQ(m.ReadItem(2).AsString(), "P\u0159ihl\u00e1\u0161en");
  EXPECT_FALSE(b.ExistBufferData());
}

TEST(NetSocketBuffer, MessagesArrivingTogetherAreTakenInOrder) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUTF8, 100000);
  const std::string third = Framed(109, {});
  b.AddBufferData(Framed(115, {}) + Framed(103, {"10.0.0.2", true}) + third.substr(0, 5));
  TNetMessage m;
  ASSERT_TRUE(b.TakeNetMessage(m));
  EXPECT_EQ(m.MsgNo(), 115);
  ASSERT_TRUE(b.TakeNetMessage(m));
  EXPECT_EQ(m.MsgNo(), 103);
  EXPECT_FALSE(b.TakeNetMessage(m));
  EXPECT_EQ(m.ItemCount(), 0);  // a failed take leaves an empty message
  b.AddBufferData(third.substr(5));
  ASSERT_TRUE(b.TakeNetMessage(m));
  EXPECT_EQ(m.MsgNo(), 109);
}

TEST(NetSocketBuffer, GarbageKeepsOnlyTheNewestBytesUpToTheLimit) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUTF8, 100000);
  std::string garbage = Le32(1000000);
  for (int i = 0; garbage.size() < 150000; ++i) garbage += static_cast<char>('a' + i % 26);
  b.AddBufferData(garbage.substr(0, 60000));
  b.AddBufferData(garbage.substr(60000));
  EXPECT_EQ(b.Size(), 100000u);
  EXPECT_EQ(b.TakeBufferAsAnsiString(200000), garbage.substr(50000));
  // One append larger than the limit keeps its own tail.
  b.AddBufferData(garbage);
  EXPECT_EQ(b.TakeBufferAsAnsiString(100000), garbage.substr(50000));
}

TEST(NetSocketBuffer, NegativeLengthBlocksUntilTrimmedAway) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUTF8, 20);
  std::string body;
  b.AddBufferData(Le32(-5) + Framed(109, {}));  // 4 + 11 bytes
  EXPECT_FALSE(b.TakeNetMessageAsAnsiString(body));
  b.AddBufferData(Framed(109, {}));  // 26 bytes: the first 6 go, the rest is garbage-aligned
  EXPECT_EQ(b.Size(), 20u);
  b.TakeBufferAsAnsiString(9);  // the stream is realigned on the second message
  ASSERT_TRUE(b.TakeNetMessageAsAnsiString(body));
  EXPECT_EQ(body, "\x03\0\0\0"s + "109");
}

TEST(NetSocketBuffer, AutomaticLimitFollowsTheFirstAnnouncedLengthWithinABound) {
  TNetSocketBuffer small(nullptr, TTypKodovaniUD::tkUTF8, TNetSocketBuffer::kAutoMaxSize);
  small.AddBufferData("\x01\x00"s);  // fewer than four bytes: nothing trimmed, no limit known
  EXPECT_EQ(small.Limit(), SIZE_MAX);
  small.AddBufferData("\x00\x00"s + std::string(150000, 'x'));
  EXPECT_EQ(small.Size(), 100001u);

  // An endless announced length costs at most the bound, however much arrives.
  TNetSocketBuffer huge(nullptr, TTypKodovaniUD::tkUTF8, TNetSocketBuffer::kAutoMaxSize);
  const size_t bound = TNetSocketBuffer::kMaxMessageLength + TNetSocketBuffer::kAutoMargin;
  huge.AddBufferData(Le32(0x7fffffff));
  const std::string chunk(1 << 20, '\x7f');  // keeps the head announcing a huge length
  for (size_t fed = 0; fed < bound + 2 * chunk.size(); fed += chunk.size()) {
    huge.AddBufferData(chunk);
  }
  EXPECT_EQ(huge.Size(), bound);
}

TEST(NetSocketBuffer, TakingRawBytesAndText) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUnicode, 100000);
  b.AddBufferData("a\0b\0c"s);
  EXPECT_EQ(b.TakeBufferAsAnsiString(-3), "");
  EXPECT_EQ(b.TakeBufferAsUnicodeString(5), "ab");  // the odd last byte stays
  EXPECT_EQ(b.TakeBufferAsAnsiString(5), "c");

  const std::string body = TNetMessage(102, {"x"}, TTypKodovaniUD::tkUnicode).GetNetMessage(true);
  b.AddBufferData(body);
  std::string text;
  ASSERT_TRUE(b.TakeNetMessageAsUnicodeString(text));
  // Each 4-byte length reads as two UTF-16 units.
  EXPECT_EQ(text, "\x06\0"s + "102" + "\x02\0"s + "x");
}

TEST(NetSocketBuffer, RoleAndCreationTime) {
  TNetSocketBuffer b(nullptr, TTypKodovaniUD::tkUTF8, 100000);
  EXPECT_EQ(b.Tag(), 0);
  b.SetTag(3);
  EXPECT_EQ(b.Tag(), 3);
  EXPECT_GE(DecodeDateTime(b.DatumVzniku()).year, 2020);
  EXPECT_THROW(TNetSocketBuffer(nullptr, TTypKodovaniUD::tkUTF8, -2), std::invalid_argument);
}

}  // namespace
}  // namespace vardex
