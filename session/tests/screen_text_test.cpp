/*
 * Checks the formatting of text for terminal displays. It covers stripping diacritics through a
 * lookup table, fitting text to a width given directly or relative to the row width of each
 * resolution, and word wrapping into fixed-width rows. The character displays (rtNULL and rt4x20)
 * get text without diacritics, while the graphic resolutions keep it. Lengths count Unicode
 * characters, so the helpers decode UTF-8 before measuring or cutting.
 */
#include "session/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "../diacritics_table.h"
#include "management/text_codec.h"

namespace vardex {
namespace {

// Counts code points, not bytes, because each Czech accented letter takes two bytes in UTF-8.
size_t Znaku(const std::string& s) { return DecodeUtf8(s).size(); }

// Cuts a concatenation of rows of width w back into rows.
std::vector<std::string> Radky(const std::string& s, size_t w) {
  // Decoding first makes the cuts fall on character boundaries; a shorter remainder becomes the
  // last row.
  const std::u32string u = DecodeUtf8(s);
  std::vector<std::string> rows;
  for (size_t i = 0; i < u.size(); i += w) rows.push_back(EncodeUtf8(u.substr(i, w)));
  return rows;
}

TEST(Diakritika, TableCoversTheRangeAndKeepsLettersWithoutBase) {
  EXPECT_EQ(kBezDiakritiky.size(), 481u);
  EXPECT_EQ(StripDiacritics("áéěíóúůý čďňřšťž ÁÉĚÍÓÚŮÝ ČĎŇŘŠŤŽ"),
            "aeeiouuy cdnrstz AEEIOUUY CDNRSTZ");
  // Letters with a stroke or another mark map to their base letter.
  EXPECT_EQ(StripDiacritics("Ł Ø Đ Ħ ı ŉ ƀ ŀ Ǻ"), "L O D H i n b l A");
  // Signs, ligatures and letters with no base letter pass through unchanged.
  const std::string kept = "× ÷ Æ æ Þ þ ð ß ſ ĸ Ĳ ĳ Ŋ ŋ Œ œ € ¿ ʡ";
  EXPECT_EQ(StripDiacritics(kept), kept);
}

TEST(ScreenText, LengthsFollowTheRowWidth) {
  struct Case {
    TRozliseniTerminalu r;
    int32_t I;
    size_t expected;
  } cases[] = {
      {rt8x21, kCelaSirka, 21}, {rt4x20, kCelaSirka, 20}, {rtNULL, kCelaSirka, 20},
      {rt5x16, kCelaSirka, 16}, {rt4x14, kCelaSirka, 14}, {rt8x21, -6, 15},
      {rt8x21, -30, 0},         {rt8x21, 5, 5},           {rt4x20, 0, 0},
  };
  for (const auto& c : cases) {
    // Even an empty text comes back padded with blanks to the exact width.
    EXPECT_EQ(SLeft(c.r, "", c.I), std::string(c.expected, ' ')) << c.r << " " << c.I;
    EXPECT_EQ(Znaku(SLeft(c.r, "Provoz terminálu byl ukončen", c.I)), c.expected);
    EXPECT_EQ(Znaku(SRight(c.r, "Zpracování dat ...", c.I)), c.expected);
    EXPECT_EQ(Znaku(SCenter(c.r, "Směna", c.I)), c.expected);
  }
}

TEST(ScreenText, EachOperation) {
  struct Case {
    std::string got;
    std::string expected;
  } cases[] = {
      {SText(rt8x21, "Směna 1", 3), "Smě"},
      {SText(rt8x21, "ab", 5), "ab"},
      {SLeft(rt8x21, "Směna", 8), "Směna   "},
      {SRight(rt8x21, "Směna", 8), "   Směna"},
      {SRight(rt8x21, "Pracoviště 12", 4), "Prac"},  // keeps the first characters
      {SCenter(rt8x21, "ab", 5), " ab  "},
      {SCenter(rt8x21, "ab", 6), "  ab  "},
      {SCenter(rt8x21, "abcdef", 3), "abc"},
      {SCenterWith(rt8x21, "*", "Provoz terminálu", "*"), "* Provoz terminálu  *"},
      {SCenterWith(rt4x20, "<", "Směna", ">"), "<      Smena       >"},
      {SCenterWith(rt4x14, "123456789", "abc", "123456789"), "12345678912345"},
  };
  // SCenter puts the odd blank on the right: "ab" in 5 gets one blank before and two after.
  // SCenterWith puts the markers at the row edges and centres the text in the 19 characters
  // between them, so "Provoz terminálu" (16) gets 1 blank before and 2 after. Markers wider than
  // the row are simply joined and cut to 14.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ScreenText, CharacterDisplaysShowNoDiacritics) {
  for (auto r : {rtNULL, rt4x20}) {
    EXPECT_EQ(SText(r, "Směna", kCelaSirka), "Smena");
    EXPECT_EQ(SLeft(r, "Směna", 5), "Smena");
    EXPECT_EQ(SRight(r, "Směna", 5), "Smena");
    EXPECT_EQ(SCenter(r, "Směna", 5), "Smena");
    // Word wrapping also strips diacritics and pads to the full row.
    EXPECT_EQ(SWordWrap(r, "Směna", false, 1, false), SLeft(r, "Smena", kCelaSirka));
  }
  for (auto r : {rt8x21, rt5x16, rt4x14}) EXPECT_EQ(SLeft(r, "Směna", 5), "Směna");
}

TEST(SWordWrap, BreaksAtBlanksAndDividesWords) {
  const std::string text = "Zvolená operace je již zahájena jiným pracovníkem";
  // With division allowed, a word that does not fit is split with a hyphen that fills the row to
  // exactly 21 characters. Without division the whole word moves to the next row.
  EXPECT_EQ(Radky(SWordWrap(rt8x21, text, true, kCelaSirka, false), 21),
            (std::vector<std::string>{"Zvolená operace je   ", "již zahájena jiným p-",
                                      "racovníkem           "}));
  EXPECT_EQ(Radky(SWordWrap(rt8x21, text, false, kCelaSirka, false), 21),
            (std::vector<std::string>{"Zvolená operace je   ", "již zahájena jiným   ",
                                      "pracovníkem          "}));
  // 4 x 20: stripped first, then divided by the same rule.
  EXPECT_EQ(Radky(SWordWrap(rt4x20, text, true, kCelaSirka, false), 20),
            (std::vector<std::string>{"Zvolena operace je  ", "jiz zahajena jinym  ",
                                      "pracovnikem         "}));
}

// CR, LF and CRLF all end a line. Rows beyond n are dropped, so "d" is lost with n = 3. Empty
// lines and trailing blanks give nothing. With dopln the result is padded to n rows, yet n = 0
// gives no rows even then.
TEST(SWordWrap, RowLimitsLinesAndFilling) {
  const std::string longWord(30, 'x');
  struct Case {
    std::string text;
    bool deleni;
    int32_t n;
    bool dopln;
    std::vector<std::string> rows;
  } cases[] = {
      // A word longer than the row with no division point is cut hard.
      {longWord, true, kCelaSirka, false, {std::string(21, 'x'), std::string(9, 'x')}},
      {"a\r\nb\nc\rd", false, 3, false, {"a", "b", "c"}},
      {"a\r\n\r\nb   ", false, kCelaSirka, false, {"a", "b"}},  // empty lines give no row
      {"a", false, 3, true, {"a", "", ""}},
      {"", false, 2, true, {"", ""}},
      {"", false, kCelaSirka, false, {}},
      {"a", false, 0, true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    // Expected rows are padded to the full width the same way the wrapper pads them.
    for (const auto& r : c.rows) expected.push_back(SLeft(rt8x21, r, kCelaSirka));
    EXPECT_EQ(Radky(SWordWrap(rt8x21, c.text, c.deleni, c.n, c.dopln), 21), expected) << c.text;
  }
  // With filling the result always has exactly N rows of W characters.
  for (int32_t n : {1, 4, 8}) {
    // The two 30-character words alone need four rows, so n = 1 and n = 4 cut the text while n = 8
    // pads it; the length is n times 21 either way.
    const std::string s = SWordWrap(rt8x21, longWord + " " + longWord + " konec", true, n, true);
    EXPECT_EQ(Znaku(s), static_cast<size_t>(n) * 21);
  }
  // Full height on 4 x 20 with filling gives 4 rows of 20, which is 80 characters.
  EXPECT_EQ(Znaku(SWordWrap(rt4x20, "x", false, kCelaSirka, true)), 80u);
}

}  // namespace
}  // namespace vardex
