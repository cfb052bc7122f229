/*
 * Checks how TNetMessage builds and parses its length-prefixed wire form and how each item reads
 * back as text, numbers, flags and date-times. A message is built from a number and typed
 * arguments under an encoding and then serialized with GetNetMessage, with or without the outer
 * length. A received body is parsed by the constructor that takes a string, and its items are read
 * by index. The date-time text helpers at the end are checked against one moment, and the item
 * form must parse back to the same value.
 */
#include "management/net_message.h"

#include <gtest/gtest.h>

#include <string>

#include "management/date_time.h"

namespace vardex {
namespace {

using namespace std::string_literals;

// Expected date-times come from the same encoder the code uses; value() on a rejected combination
// of parts fails the test instead of comparing against an empty result.
TDateTime Dt(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return EncodeMessageDateTime(y, m, d, h, n, s, ms).value();
}

// The four-byte little-endian length that AppendLength writes: Le32(3) is "\x03\0\0\0". It is used
// to build bodies byte by byte.
std::string Le32(int32_t v) {
  std::string s;
  AppendLength(s, v);
  return s;
}

TEST(NetMessage, EmptyMessage109IsElevenBytesUnderUtf8) {
  TNetMessage m(109, {}, TTypKodovaniUD::tkUTF8);
  // The body is the length 3 plus "109", which makes 7 bytes, and the framed form puts another
  // length of 7 in front, so 4 + 7 = 11 bytes.
  EXPECT_EQ(m.GetNetMessage(true), "\x07\0\0\0\x03\0\0\0"s + "109");
  EXPECT_EQ(m.GetNetMessage(false), "\x03\0\0\0"s + "109");
  EXPECT_EQ(m.ItemCount(), 0);
  EXPECT_EQ(m.MsgNo(), 109);
}

TEST(NetMessage, Utf16ItemsAreLittleEndianWithoutMark) {
  TNetMessage m(102, {"Sm\u011bna"}, TTypKodovaniUD::tkUnicode);
  // Under UTF-16 the number "102" takes 6 bytes and "Směna" takes 5 units, 10 bytes. The ě
  // (U+011B) is stored low byte first as 1B 01, and no byte-order mark comes before the text.
  EXPECT_EQ(m.GetNetMessage(false),
            Le32(6) + "1\0"s + "0\0"s + "2\0"s + Le32(10) + "S\0m\0\x1b\x01n\0a\0"s);
  // tkNULL without a connection counts as UTF-16 too.
  TNetMessage n(102, {"Sm\u011bna"}, TTypKodovaniUD::tkNULL);
  EXPECT_EQ(n.GetNetMessage(false), m.GetNetMessage(false));
  // Reading the item decodes it back to UTF-8, whichever encoding stored it.
  EXPECT_EQ(n.ReadItem(1).AsString(), "Sm\u011bna");
}

TEST(NetMessage, TypedValuesBecomeItemText) {
  const TDateTime t = Dt(2026, 12, 1, 8, 5, 3, 7);
  struct Case {
    TNetArg arg;
    std::string data;
  } cases[] = {
      {42, "42"},
      {int64_t{-9000000000}, "-9000000000"},
      {true, "1"},
      {false, "0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {1e20, "1E20"},
      {-1.5e-7, "-1.5E-7"},
      {'x', "x"},
      {"P\u0159\u00edliš", "P\u0159\u00edliš"},
      {TRawBytes{"\xff\x00\x01"s}, "\xff\x00\x01"s},
      {TItemDateTime{t}, "20261201 08:05:03.007"},
      {TNetArg(), ""},
  };
  // Each argument becomes item text under UTF-8. The cases fix the number format: doubles keep 15
  // significant digits (1/3 gives 0.333333333333333) and use an uppercase E with no padding (1e20
  // gives "1E20"). An empty TNetArg gives an empty item.
  for (const auto& c : cases) {
    TNetMessage m(1, {c.arg}, TTypKodovaniUD::tkUTF8);
    EXPECT_EQ(m.ReadItem(1).Data(), c.data);
  }
  // Raw bytes stay unconverted under UTF-16 as well.
  TNetMessage raw(1, {TRawBytes{"ab"}}, TTypKodovaniUD::tkUnicode);
  EXPECT_EQ(raw.ReadItem(1).Data(), "ab");
}

TEST(NetMessage, ParsingKeepsItemsThatFitAndStopsAtTheFirstThatDoesNot) {
  const std::string good = Le32(3) + "104" + Le32(8) + "10.0.0.1" + Le32(1) + "1";
  struct Case {
    std::string body;
    int items;  // items read, including the number
  } cases[] = {
      {good, 3},
      {good + Le32(10) + "short", 3},  // last item announces more than is there
      {good + Le32(-1) + "abc", 3},    // negative item length
      {good + "\x01\x00", 3},          // fewer than four bytes left
      {"", 0},
      {Le32(0), 1},  // one empty item
  };
  // Each case appends a broken tail to the valid body. Parsing keeps the items before the tail and
  // drops the tail, whether its length is incomplete, negative or larger than the bytes left.
  for (const auto& c : cases) {
    TNetMessage m(c.body, nullptr, TTypKodovaniUD::tkUTF8);
    // ItemCount leaves out the message number, so it is items - 1, and 0 for the empty body.
    EXPECT_EQ(m.ItemCount(), std::max(c.items - 1, 0)) << c.body.size();
    if (c.items == 3) {
      EXPECT_EQ(m.MsgNo(), 104);
      EXPECT_EQ(m.ReadItem(1).AsString(), "10.0.0.1");
      EXPECT_TRUE(m.ReadItem(2).AsBoolean());
    }
  }
  // Building and parsing agree.
  TNetMessage built(111, {"10.0.0.7", 12, "Vyroba"}, TTypKodovaniUD::tkUTF8);
  // Built without the outer length, because the parsing constructor expects only the body.
  TNetMessage parsed(built.GetNetMessage(false), nullptr, TTypKodovaniUD::tkUTF8);
  EXPECT_EQ(parsed.MsgNo(), 111);
  EXPECT_EQ(parsed.ReadItem(2).AsInteger(), 12);
  EXPECT_EQ(parsed.ReadItem(3).AsString(), "Vyroba");
}

TEST(NetMessage, ItemsOutsideTheMessageReadEmpty) {
  TNetMessage m(103, {"10.0.0.1", true}, TTypKodovaniUD::tkUTF8);
  EXPECT_EQ(m.ItemCount(), 2);
  // Index -1, index 3 (one past the last item) and index 5 all read as an empty item: "", 0 and
  // false.
  for (int index : {-1, 3, 5}) {
    EXPECT_EQ(m.ReadItem(index).AsString(), "");
    EXPECT_EQ(m.ReadItem(index).AsInteger(), 0);
    EXPECT_FALSE(m.ReadItem(index).AsBoolean());
  }
  // The first item "abc" is not a number, so MsgNo is 0, the same as for a default-constructed
  // message.
  TNetMessage notNumber("\x03\0\0\0abc"s, nullptr, TTypKodovaniUD::tkUTF8);
  EXPECT_EQ(notNumber.MsgNo(), 0);
  EXPECT_EQ(TNetMessage().MsgNo(), 0);
}

TEST(NetMessageItem, NumberAndFlagReaders) {
  struct Case {
    std::string text;
    int32_t asIntegerDef7;
    double asFloatDef7;
    bool asBoolean;
  } cases[] = {
      {"42", 42, 42, false},
      {" -42 ", -42, -42, false},
      {"+5", 5, 5, false},
      {"12,5", 7, 12.5, true},
      {"12.5", 7, 12.5, true},
      {"1e3", 7, 1000, true},
      {"2147483648", 7, 2147483648.0, false},
      {"abc", 7, 7, false},
      {"Ano", 7, 7, true},
      {"ano", 7, 7, false},
      {"True", 7, 7, true},
      {"", 7, 7, false},
      {"0x10", 7, 7, false},
      {"inf", 7, 7, false},
  };
  // AsIntegerDef accepts trimmed decimal text with an optional sign that fits in int32;
  // "2147483648" overflows, so it gives the default 7. AsFloatDef takes a comma or a dot and an
  // exponent, but not hex or "inf". The AsBoolean results are case-sensitive: "Ano" is true and
  // "ano" is false.
  for (const auto& c : cases) {
    TNetMessage m(1, {c.text}, TTypKodovaniUD::tkUTF8);
    const TNetMessageItem& item = m.ReadItem(1);
    EXPECT_EQ(item.AsIntegerDef(7), c.asIntegerDef7) << c.text;
    EXPECT_DOUBLE_EQ(item.AsFloatDef(7), c.asFloatDef7) << c.text;
    EXPECT_EQ(item.AsBoolean(), c.asBoolean) << c.text;
  }
  // Without a default, a text that is not a number reads as 0.
  TNetMessage m(1, {"x"}, TTypKodovaniUD::tkUTF8);
  EXPECT_EQ(m.ReadItem(1).AsInteger(), 0);
  EXPECT_EQ(m.ReadItem(1).AsFloat(), 0);
}

TEST(NetMessageItem, DateTimeReader) {
  const TDateTime def = Dt(2000, 1, 1);
  struct Case {
    std::string text;
    TDateTime expected;
  } cases[] = {
      {"20261231", Dt(2026, 12, 31, 0, 0, 0, 0)},
      {"20261231 23:59:58", Dt(2026, 12, 31, 23, 59, 58, 0)},
      {"20261231 23:59:58.999", Dt(2026, 12, 31, 23, 59, 58, 999)},
      {"20261231T23:59:58.001", Dt(2026, 12, 31, 23, 59, 58, 1)},  // ninth character unexamined
      {"2026-12-31", def},
      {"20230229", def},  // no such day
      {"20240229", Dt(2024, 2, 29, 0, 0, 0, 0)},
      {"00001231", def},  // year 0
      {"40001231", def},  // year 4000
      {"20261231 24:00:00", def},
      {"20261231 23:60:00", def},
      {"20261231 23-59-58", def},
      {"20261231 23:59:58,000", def},
      {"2026123", def},
      {"2026123x", def},
      {"", def},
  };
  // The accepted form is yyyymmdd, optionally followed by " hh:nn:ss" and then ".zzz"; the
  // separator at the ninth character is not checked. A date that does not exist, year 0 or 4000,
  // hour 24, minute 60, the wrong separators or the wrong length all give the default.
  for (const auto& c : cases) {
    TNetMessage m(1, {c.text}, TTypKodovaniUD::tkUTF8);
    EXPECT_DOUBLE_EQ(m.ReadItem(1).AsDateTimeDef(def), c.expected) << c.text;
  }
  TNetMessage bad(1, {"x"}, TTypKodovaniUD::tkUTF8);
  // Without a default, unreadable text gives 0.
  EXPECT_EQ(bad.ReadItem(1).AsDateTime(), 0);
}

TEST(NetMessageItem, Utf16DecodingIgnoresAnOddTrailingByte) {
  // Item 1 announces 5 bytes: two whole UTF-16 units, "O" and "K", and a lone "!" byte that
  // decoding drops.
  const std::string body = Le32(2) + "1\0"s + Le32(5) + "O\0K\0!"s;
  TNetMessage m(body, nullptr, TTypKodovaniUD::tkUnicode);
  EXPECT_EQ(m.MsgNo(), 1);
  EXPECT_EQ(m.ReadItem(1).AsString(), "OK");
}

}  // namespace
}  // namespace vardex

namespace vardex {
namespace {

// One moment in its four text forms; only the item form carries milliseconds.
TEST(DateTimeTexts, FormsOfOneMoment) {
  const TDateTime t = EncodeMessageDateTime(2026, 1, 2, 3, 4, 5, 67).value();
  EXPECT_EQ(FormatItemDateTime(t), "20260102 03:04:05.067");
  EXPECT_EQ(FormatCompactDateTime(t), "20260102 03:04:05");
  EXPECT_EQ(FormatKeyDateTime(t), "20260102030405067");
  EXPECT_EQ(FormatDisplayDateTime(t), "2026-01-02 03:04:05");
  EXPECT_DOUBLE_EQ(ParseItemDateTime(FormatItemDateTime(t)).value(), t);
  EXPECT_FALSE(EncodeMessageDateTime(4000, 1, 1).has_value());
}

}  // namespace
}  // namespace vardex
