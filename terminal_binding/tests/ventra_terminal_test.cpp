/*
 * Checks TVentraTerminal against FakeVentra, which records each call as text such as
 * "BeginForm(7,1,0)" and returns whatever result SetResult set for that name. The fixture's record
 * is terminal 7 with an 8 x 21 display, and the expected texts show that calls given no id go to
 * 7. Each test compares the exact call sequence, so the order of the calls counts as much as their
 * arguments.
 */
#include "terminal_binding/ventra_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_ventra.h"

namespace vardex {
namespace {

using Calls = std::vector<std::string>;

class VentraTerminalTest : public ::testing::Test {
 protected:
  VentraTerminalTest() {
    binding.FIDTerm = 7;
    binding.FRozliseniTerminalu = rt8x21;
  }
  testing::FakeVentra x;
  TTerminalBinding binding;
  // Declared after x and binding, so both already exist when w is built from their addresses.
  TVentraTerminal w{&x, &binding};
};

TEST_F(VentraTerminalTest, BeginFormChoosesTheFontOnlyWhenTheFormStarted) {
  EXPECT_EQ(w.BeginForm(1, 0), 0);
  EXPECT_EQ(x.Calls(), (Calls{"BeginForm(7,1,0)", "FormChooseFont(7,0)"}));

  x.ClearCalls();
  x.SetResult("BeginForm", -77);
  EXPECT_EQ(w.BeginForm(1, 0), -77);
  EXPECT_EQ(x.Calls(), (Calls{"BeginForm(7,1,0)"}));
}

TEST_F(VentraTerminalTest, TerminalWithoutGraphicDisplayDropsTo4x20) {
  // The -200 answer lowers the record to rt4x20, but BeginForm still returns its own 0. rt4x20 has
  // no font number, so the next form makes no font choice.
  x.SetResult("FormChooseFont", -200);
  EXPECT_EQ(w.BeginForm(5, 0), 0);
  EXPECT_EQ(binding.FRozliseniTerminalu, rt4x20);
  x.ClearCalls();
  EXPECT_EQ(w.BeginForm(6, 0), 0);
  EXPECT_EQ(x.Calls(), (Calls{"BeginForm(7,6,0)"}));  // no font choice any more
}

TEST_F(VentraTerminalTest, FontChoiceByGeometry) {
  struct Case {
    TRozliseniTerminalu r;
    int32_t result;
    Calls calls;
  } cases[] = {
      {rtNULL, -1, {}},
      {rt4x20, -1, {}},
      {rt8x21, 0, {"FormChooseFont(7,0)"}},
      {rt5x16, 0, {"FormChooseFont(7,1)"}},
      {rt4x14, 0, {"FormChooseFont(7,2)"}},
  };
  // rtNULL and rt4x20 have no font number, so FormChooseFont answers -1 without calling the
  // control. The other geometries map to fonts 0, 1 and 2.
  for (const auto& c : cases) {
    x.ClearCalls();
    EXPECT_EQ(w.FormChooseFont(c.r), c.result);
    EXPECT_EQ(x.Calls(), c.calls);
  }
  x.ClearCalls();
  EXPECT_EQ(w.FormChooseFont(3, rt5x16), 0);  // the explicit id goes to the control
  EXPECT_EQ(x.Calls(), (Calls{"FormChooseFont(3,1)"}));
}

TEST_F(VentraTerminalTest, WriteToDisplayPiecesFontAndClear) {
  const std::string clear = "WriteToDisplay(7,\x1bt\x1bh)";
  const std::string font = "DisplayChooseFont(7,0,0)";
  // s41 is one character over the piece length of 40, so it goes out as s40 followed by "b".
  const std::string s40(40, 'a'), s41 = s40 + "b";
  // 40 characters of two-byte letters are still one piece.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\u010d";
  struct Case {
    std::string text;
    bool clear;
    TRozliseniTerminalu r;
    Calls calls;
  } cases[] = {
      {"", false, rt4x20, {"WriteToDisplay(7,)"}},
      {"", true, rt4x20, {clear, "WriteToDisplay(7,)"}},
      {s40, false, rt4x20, {"WriteToDisplay(7," + s40 + ")"}},
      {s41, false, rt4x20, {"WriteToDisplay(7," + s40 + ")", "WriteToDisplay(7,b)"}},
      {wide, false, rt4x20, {"WriteToDisplay(7," + wide + ")"}},
      {"x",
       true,
       rtNULL,  // the record's own geometry: 8 x 21, font 0
       {"StartDisplayCommands(7)", font, "SendDisplayCommands(7)", clear, "WriteToDisplay(7,x)"}},
  };
  // An empty text still makes one empty write, and a clear sends its escape sequence before the
  // text.
  for (const auto& c : cases) {
    x.ClearCalls();
    EXPECT_EQ(w.WriteToDisplay(c.text, c.clear, c.r), 0);
    EXPECT_EQ(x.Calls(), c.calls) << c.text;
  }

  binding.FRozliseniTerminalu = rt4x20;  // rtNULL on a character display: no font commands
  x.ClearCalls();
  w.WriteToDisplay("x", false, rtNULL);
  EXPECT_EQ(x.Calls(), (Calls{"WriteToDisplay(7,x)"}));

  x.SetResult("StartDisplayCommands", -200);  // refused batch: the font choice is skipped
  x.ClearCalls();
  w.WriteToDisplay("x", false, rt8x21);
  EXPECT_EQ(x.Calls(), (Calls{"StartDisplayCommands(7)", "WriteToDisplay(7,x)"}));

  x.SetResult("WriteToDisplay", -109);  // the answer is that of the last piece
  EXPECT_EQ(w.WriteToDisplay(s41, false, rt4x20), -109);
}

TEST_F(VentraTerminalTest, YesNoLineAndRuleFollowTheGeometry) {
  struct Case {
    TRozliseniTerminalu r;
    std::string gap;
    std::string rule;  // FormPutLine(2)
  } cases[] = {
      {rt8x21, "   ", "DisplayFillRect(7,0,15,128,16,0)"},
      {rt4x20, "  ", "DisplayFillRect(7,0,31,128,32,0)"},
      {rt5x16, "", "DisplayFillRect(7,0,24,128,25,0)"},
      {rt4x14, "", "DisplayFillRect(7,0,31,128,32,0)"},
  };
  for (const auto& c : cases) {
    // The gap is columns minus 18: 21 columns give 3 spaces, 20 give 2, and 16 and 14 clamp to
    // none. The rule sits at y = 2 * 64 / rows, so 8 rows give 16, 4 rows give 32 and 5 rows give
    // 25 after integer division, and the rectangle spans y - 1 to y.
    binding.FRozliseniTerminalu = c.r;
    x.ClearCalls();
    w.FormPut_OneLineDotaz_Ano_Ne();
    EXPECT_EQ(x.Calls(), (Calls{"FormPutText(7,  )", "FormPutButton(7,1,1:ANO,160)",
                                "FormKeybCommand(7,49,1,160)", "FormPutText(7," + c.gap + ")",
                                "FormPutButton(7,2,2:NE ,160)", "FormKeybCommand(7,50,2,160)",
                                "FormPutText(7,  )"}));
    x.ClearCalls();
    w.FormPutLine(2);
    EXPECT_EQ(x.Calls(), (Calls{"FormStartDisplayCommands(7)", c.rule}));
  }
}

TEST_F(VentraTerminalTest, VersionTextsAreCutAtNul) {
  // The explicit length 9 keeps the NUL and "junk" in the string, so only the cut at the NUL can
  // give "2.14".
  x.version = std::string("2.14\0junk", 9);
  x.versionDate = "12.03.2019";
  std::string ver, verdat;
  EXPECT_EQ(w.GetTerminalVersion(ver, verdat), 0);
  EXPECT_EQ(ver, "2.14");
  EXPECT_EQ(verdat, "12.03.2019");
}

}  // namespace
}  // namespace vardex
