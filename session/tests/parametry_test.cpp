/*
 * Checks the parameter text helpers, where line n of a CRLF-separated text holds parameter n and
 * is read or written as a flag, a choice or free text according to that parameter's description.
 * Reads of an empty text give each parameter's default. A choice outside its allowed range reads
 * as 0. Writes pad the missing lines and turn every line break into CRLF.
 */
#include "session/parametry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vardex {
namespace {

TEST(Parametry, DefaultsOfAnEmptyText) {
  int flagsTrue = 0;
  // Each described parameter is checked by its kind; flags are only counted here, because just
  // four of them default to true and those are named below.
  for (int n = 1; n <= kPocetParametru; ++n) {
    const TPopisParametru& p = PopisParametru(n);
    switch (p.Druh) {
      case TDruhParametru::dpPriznak:
        flagsTrue += ParamPriznak("", n);
        break;
      case TDruhParametru::dpVolba:
        EXPECT_EQ(ParamVolba("", n), 0) << n;
        break;
      case TDruhParametru::dpText:
        EXPECT_EQ(ParamText("", n), "") << n;
        break;
      case TDruhParametru::dpNecteny:
        // Only the unused parameter has the kind that is never read.
        EXPECT_EQ(n, ppNepouzity);
        break;
    }
  }
  EXPECT_EQ(flagsTrue, 4);
  for (int n : {ppVstupKlavesnice, ppVstupSnimacCarKodu, ppAutomatickeOdhlasovani,
                ppPovolitEvidenciOperaci}) {
    EXPECT_TRUE(ParamPriznak("", n)) << n;
  }
  // Descriptions exist for 1 to 46 only, so both neighbours of that range throw.
  EXPECT_THROW(PopisParametru(0), std::out_of_range);
  EXPECT_THROW(PopisParametru(47), std::out_of_range);
}

TEST(Parametry, AllowedChoices) {
  struct Case {
    int n;
    int nejvyssi;
  } cases[] = {{2, 1},  {3, 3},  {4, 2},  {7, 3},  {8, 6}, {14, 4},
               {17, 1}, {41, 3}, {43, 4}, {45, 2}, {46, 2}};
  // Counting every choice parameter makes sure the table below lists all of them, not just some.
  int choices = 0;
  for (int n = 1; n <= kPocetParametru; ++n) {
    choices += PopisParametru(n).Druh == TDruhParametru::dpVolba;
  }
  EXPECT_EQ(choices, static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    EXPECT_EQ(PopisParametru(c.n).Druh, TDruhParametru::dpVolba) << c.n;
    // The highest allowed value reads back unchanged; one above it reads as 0. For example,
    // parameter 8 keeps 6 but reads 7 as 0.
    const std::string top = SetParamVolba("", c.n, c.nejvyssi);
    EXPECT_EQ(ParamVolba(top, c.n), c.nejvyssi) << c.n;
    EXPECT_EQ(ParamVolba(SetParamVolba("", c.n, c.nejvyssi + 1), c.n), 0) << c.n;
  }
  for (int n : {16, 27, 28, 42}) EXPECT_EQ(PopisParametru(n).Druh, TDruhParametru::dpText);
}

TEST(Parametry, ReadingLines) {
  // Lines are "1", " 1 ", "7", "7", "2", "", "  x  ", "-1", with an empty ninth line after the
  // last CRLF. Reading trims blanks, and a line past the end reads as "".
  const std::string text = "1\r\n 1 \r\n7\r\n7\r\n2\r\n\r\n  x  \r\n-1\r\n";
  struct Case {
    int line;
    std::string asText;
  } texts[] = {{1, "1"}, {2, "1"}, {6, ""}, {7, "x"}, {9, ""}, {100, ""}};
  for (const auto& c : texts) EXPECT_EQ(ParamText(text, c.line), c.asText) << c.line;

  // Line 1 "1": flag true; a " 1 " line reads the same; "2" in a flag is the default.
  EXPECT_FALSE(ParamPriznak("1\r\n1\r\n1\r\n1\r\n0", ppOperOpravitelneZmetky));
  EXPECT_TRUE(ParamPriznak("1\r\n1\r\n1\r\n1\r\n 1 ", ppOperOpravitelneZmetky));
  EXPECT_TRUE(ParamPriznak("2", ppVstupKlavesnice));
  EXPECT_FALSE(ParamPriznak("1\r\n1\r\n1\r\n1\r\n2", ppOperOpravitelneZmetky));
  // "7" in parameter 4 reads as 0; "2" is allowed; non-numbers and negatives give the default.
  EXPECT_EQ(ParamVolba(text, ppProstoje), 0);
  EXPECT_EQ(ParamVolba("\n\n\n2", ppProstoje), 2);
  EXPECT_EQ(ParamVolba("\n\n\n1x", ppProstoje), 0);
  EXPECT_EQ(ParamVolba(text, ppOperOdpracovanyCas), 0);
  // Reading a parameter through the accessor of another kind throws rather than guessing.
  EXPECT_THROW(ParamPriznak(text, ppProstoje), std::invalid_argument);
  EXPECT_THROW(ParamVolba(text, ppVstupKlavesnice), std::invalid_argument);
}

TEST(Parametry, WritingLines) {
  EXPECT_EQ(SetParamText("", 3, "  abc "), "\r\n\r\nabc\r\n");
  EXPECT_EQ(SetParamPriznak("1\r\n0\r\n0\r\n", 2, true), "1\r\n1\r\n0\r\n");
  // The lone LF in the input also becomes CRLF.
  EXPECT_EQ(SetParamVolba("1\n0", 4, 2), "1\r\n0\r\n\r\n2\r\n");
  std::string all;
  // Odd parameters get "1" and even ones "0", so parameter 46 reads "0".
  for (int n = 1; n <= kPocetParametru; ++n) all = SetParamText(all, n, std::to_string(n % 2));
  EXPECT_EQ(ParamText(all, 46), "0");
  EXPECT_TRUE(ParamPriznak(all, ppAutomatickeOdhlasovani));
}

}  // namespace
}  // namespace vardex
