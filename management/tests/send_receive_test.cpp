/*
 * Tests how SendNetMessage picks its receivers and how ReceiveNetData takes messages out of a
 * connection's buffer, using fake connections that record the bytes sent to them. The fixture
 * gives a fake server five connections. Four of them have UTF-8 buffers whose tags 0 to 3 act as
 * their roles, and the fifth has no buffer. Each send is followed by a reading of which
 * connections got bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_connection.h"
#include "management/net_connection.h"

namespace vardex {
namespace {

using namespace std::string_literals;
using testing::FakeConnection;
using testing::FakeServer;

class SendTest : public ::testing::Test {
 protected:
  SendTest() {
    // Roles 0, 1, 2, 3; one more without a buffer.
    for (int role = 0; role < 4; ++role) {
      // AttachNetBuffer returns the new buffer; its tag is the role that a TRoles filter compares
      // against.
      conns[role].AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000).SetTag(role);
    }
    // The server lists the connections in index order, so Receivers() reports the indices in
    // ascending order.
    for (auto& c : conns) server.connections.push_back(&c);
  }
  // Gives the indices that got bytes and clears every record, so each case starts from nothing.
  std::string Receivers() {
    std::string r;
    for (size_t i = 0; i < std::size(conns); ++i) {
      if (!conns[i].sent.empty()) r += std::to_string(i);
      conns[i].sent.clear();
    }
    return r;
  }

  FakeConnection conns[5];
  FakeServer server;
};

TEST_F(SendTest, TargetsFollowJenMimoRolesAndConnectionState) {
  const TRoles admitted{1, 2, 3};
  struct Case {
    TRoles roles;
    int mimo;  // index or -1
    int jen;   // index or -1
    std::string receivers;
  } cases[] = {
      {{}, -1, -1, "01234"},
      {{}, 2, -1, "0134"},
      {admitted, -1, -1, "1234"},  // the connection without buffer passes the role filter
      {admitted, 1, -1, "234"},
      {{}, -1, 3, "3"},
      {admitted, -1, 0, ""},  // one connection only, but still filtered
      {{}, 3, 3, ""},
  };
  // mimo leaves one connection out and jen sends to one connection only. With jen the role filter
  // still applies: role 0 is not admitted, so nothing goes out. When mimo and jen name the same
  // connection, it gets nothing. The connection without a buffer passes any role filter.
  for (const auto& c : cases) {
    SendNetMessage(&server, 114, {"chyba"}, c.roles, c.mimo >= 0 ? &conns[c.mimo] : nullptr,
                   c.jen >= 0 ? &conns[c.jen] : nullptr);
    EXPECT_EQ(Receivers(), c.receivers) << c.mimo << " " << c.jen;
  }
}

TEST_F(SendTest, BrokenOrClosedConnectionsDoNotStopTheOthers) {
  conns[1].failSends = true;
  conns[2].connected = false;
  // Connection 1 throws while sending and connection 2 reports itself closed; the rest still get
  // the message.
  SendNetMessage(&server, 103, {"10.0.0.1", true});
  EXPECT_EQ(Receivers(), "034");
  EXPECT_EQ(conns[1].sent, "");
}

TEST_F(SendTest, EncodingIsTheFirstConnectionsAndTheBytesAreFramed) {
  // The encoding comes from the first connection's buffer (UTF-8), so the message takes 11 bytes.
  SendNetMessage(&server, 109, {});
  EXPECT_EQ(conns[0].sent, "\x07\0\0\0\x03\0\0\0"s + "109");
  // A client connection sends to itself; without a buffer it speaks UTF-16.
  conns[4].sent.clear();
  SendNetMessage(&conns[4], 109, {});
  // Without a buffer the connection uses UTF-16: "109" takes 6 bytes, the body 10 bytes.
  EXPECT_EQ(conns[4].sent, "\x0a\0\0\0\x06\0\0\0"s + "1\0000\0009\0"s);
  conns[4].connected = false;
  conns[4].sent.clear();
  SendNetMessage(&conns[4], 109, {});
  EXPECT_EQ(conns[4].sent, "");
  FakeServer empty;
  SendNetMessage(&empty, 109, {});  // nobody to send to is not an error
}

std::string Framed(int msgNo, const TNetArgs& args) {
  return TNetMessage(msgNo, args, TTypKodovaniUD::tkUTF8).GetNetMessage(true);
}

TEST(ReceiveNetData, BurstLongerThanTheLimitLosesNoMessage) {
  FakeConnection c;
  c.AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000);
  std::string burst;
  // About 50 bytes each, so the single read exceeds the 100000-byte limit, yet every message must
  // arrive in order. Item 1 is "10.0.0.i", and substr(7) gives i back.
  const int count = 5000;  // about 250 kB in one read
  for (int i = 0; i < count; ++i) burst += Framed(102, {"10.0.0." + std::to_string(i), "stav"});
  std::vector<int> seen;
  ReceiveNetData(c, burst, [&](TNetMessage& m) {
    EXPECT_EQ(m.Socket(), &c);
    seen.push_back(std::stoi(m.ReadItem(1).AsString().substr(7)));
  });
  ASSERT_EQ(seen.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(c.NetBuffer()->ExistBufferData());
}

TEST(ReceiveNetData, LargeMessageFillingMostOfTheLimitSurvivesSplitReads) {
  FakeConnection c;
  c.AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000);
  const std::string big = Framed(106, {"10.0.0.1", std::string(90000, 'p')});
  int taken = 0;
  auto handle = [&](TNetMessage& m) { taken += m.ReadItem(2).AsString().size() == 90000; };
  ReceiveNetData(c, big.substr(0, 50000), handle);
  // The 90000-byte message completes in this read and must be taken, not lost when the 70000
  // garbage bytes that follow it are trimmed; exactly one take is expected.
  ReceiveNetData(c, big.substr(50000) + std::string(70000, 'g'), handle);
  EXPECT_EQ(taken, 1);
}

TEST(ReceiveNetData, GarbageFloodCostsAtMostTheLimit) {
  FakeConnection c;
  c.AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000);
  int taken = 0;
  auto handle = [&](TNetMessage&) { ++taken; };
  // 0x7fffffff as a length never completes, so every later byte only fills the buffer.
  ReceiveNetData(c, "\xff\xff\xff\x7f", handle);  // endless announced length
  const std::string garbage(1 << 20, 'g');
  for (int i = 0; i < 8; ++i) {
    ReceiveNetData(c, garbage, handle);
    EXPECT_LE(c.NetBuffer()->Size(), 100000u);
  }
  EXPECT_EQ(taken, 0);
}

TEST(ReceiveNetData, HandlerThatFreesTheBufferEndsTheRead) {
  FakeConnection c;
  c.AttachNetBuffer(TTypKodovaniUD::tkUTF8, 100000);
  int taken = 0;
  ReceiveNetData(c, Framed(101, {}) + Framed(109, {}), [&](TNetMessage&) {
    ++taken;
    // After the handler frees the buffer, the second message in the same read is not delivered,
    // and later reads with no buffer deliver nothing.
    c.FreeNetBuffer();
  });
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(c.NetBuffer(), nullptr);
  ReceiveNetData(c, Framed(109, {}), [&](TNetMessage&) { ++taken; });  // no buffer: nothing
  EXPECT_EQ(taken, 1);
}

}  // namespace
}  // namespace vardex
