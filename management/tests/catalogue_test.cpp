/*
 * Tests the message catalogue against hand-built bodies. Every builder must give its message
 * number and its items in order, readers must get typed fields back out of a parsed body, and the
 * number and role classifiers must hold over a range of values. The expected items are written as
 * UTF-8 text, so these tests expect kConnectionEncoding to produce UTF-8 item bytes.
 */
#include "management/catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace vardex {
namespace {

using namespace std::string_literals;

std::string Le32(int32_t v) {
  std::string s;
  AppendLength(s, v);
  return s;
}

std::string Body(const TOutMessage& m) {
  // GetNetMessage(false) leaves out the body length, matching what Items builds.
  return TNetMessage(m.MsgNo, m.Args, kConnectionEncoding).GetNetMessage(false);
}

// Each item is framed with its four-byte length, giving the body layout without the leading body
// length.
std::string Items(std::initializer_list<std::string> items) {
  std::string out;
  for (const auto& i : items) out += Le32(static_cast<int32_t>(i.size())) + i;
  return out;
}

TEST(Catalogue, EveryMessageHasItsNumberAndItemLayout) {
  // The 890 ms are given, yet the expected item of message 112 has no millisecond part, so the
  // compact form must drop them.
  const TDateTime t = EncodeMessageDateTime(2026, 3, 4, 5, 6, 7, 890).value();
  struct Case {
    TOutMessage m;
    std::string body;
  } cases[] = {
      {MsgStopService(), Items({"101"})},
      {MsgPopisStavu("10.0.0.1", "Přihlášen\r\nNovák"),
       Items({"102", "10.0.0.1", "Přihlášen\r\nNovák"})},
      {MsgConnected("10.0.0.1", true), Items({"103", "10.0.0.1", "1"})},
      {MsgBlokovano("10.0.0.1", false), Items({"104", "10.0.0.1", "0"})},
      {MsgNazev("10.0.0.1", "Lis 3"), Items({"105", "10.0.0.1", "Lis 3"})},
      {MsgParametry("10.0.0.1", "1\r\n0"), Items({"106", "10.0.0.1", "1\r\n0"})},
      {MsgVerzeTerm("10.0.0.1", "2.14"), Items({"107", "10.0.0.1", "2.14"})},
      {MsgDatVerzeTerm("10.0.0.1", "12.3.2019"), Items({"108", "10.0.0.1", "12.3.2019"})},
      {MsgStavVsechTerminalu(), Items({"109"})},
      {MsgTermDeleted("10.0.0.1"), Items({"110", "10.0.0.1"})},
      {MsgTermAdded("10.0.0.1", 17, "Vyroba"), Items({"111", "10.0.0.1", "17", "Vyroba"})},
      {MsgLastWorkingTime("10.0.0.1", t), Items({"112", "10.0.0.1", "20260304 05:06:07"})},
      {MsgGlobParametry("Vyroba", "x=1"), Items({"113", "Vyroba", "x=1"})},
      {MsgErrorReport("Chyba"), Items({"114", "Chyba"})},
      {MsgIdentTrayManager(), Items({"115"})},
      {MsgIdentLocalManager(), Items({"116"})},
      {MsgChallengeRequest(), Items({"117"})},
      {MsgChallengeAnswer("abc"), Items({"117", "abc"})},
      {MsgChallenge("xyz"), Items({"118", "xyz"})},
      {MsgLoginAccepted("srv", "A,B", "sa", "**"), Items({"119", "srv", "A,B", "sa", "**"})},
      {MsgLoginRefused(), Items({"120"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.m), c.body) << c.m.MsgNo;
}

TEST(Catalogue, ReadersTakeTheItemsBack) {
  TNetMessage added(Body(MsgTermAdded("10.0.0.9", 42, "Vyroba")), nullptr, kConnectionEncoding);
  const TTermAdded a = ReadTermAdded(added);
  EXPECT_EQ(a.IP, "10.0.0.9");
  EXPECT_EQ(a.IDRec, 42);
  EXPECT_EQ(a.DBName, "Vyroba");

  TNetMessage glob(Body(MsgGlobParametry("Db", "p")), nullptr, kConnectionEncoding);
  EXPECT_EQ(ReadGlobParametry(glob).GlobParametry, "p");

  TNetMessage login(Body(MsgLoginAccepted("s", "d", "l", "p")), nullptr, kConnectionEncoding);
  const TLoginAccepted l = ReadLoginAccepted(login);
  // One concatenation checks all four fields and their order together.
  EXPECT_EQ(l.Server + l.DBList + l.Login + l.ScrambledPassword, "sdlp");

  const TDateTime t = EncodeMessageDateTime(2026, 3, 4, 5, 6, 7, 890).value();
  TNetMessage time(Body(MsgLastWorkingTime("ip", t)), nullptr, kConnectionEncoding);
  // The item reads back at whole seconds, since the compact form carried no milliseconds.
  EXPECT_DOUBLE_EQ(time.ReadItem(2).AsDateTime(),
                   EncodeMessageDateTime(2026, 3, 4, 5, 6, 7).value());
}

TEST(Catalogue, RoleAndNumberClasses) {
  // The range 100 to 121 reaches one number beyond the used ones on each side, so the bounds of
  // each class are checked.
  for (int no = 100; no <= 121; ++no) {
    EXPECT_EQ(IsIdentificationMessage(no), no >= 115 && no <= 117) << no;
    EXPECT_EQ(IsTerminalNotification(no), no >= 102 && no <= 112 && no != 109) << no;
  }
  // Tags -1 to 4 check that only roles 1 to 3 are admitted, including both edges.
  for (int tag = -1; tag <= 4; ++tag) EXPECT_EQ(IsAdmittedRole(tag), tag >= 1 && tag <= 3);
}

}  // namespace
}  // namespace vardex
