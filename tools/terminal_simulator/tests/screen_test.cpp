#include "termsim/screen.h"

#include <gtest/gtest.h>

namespace termsim {
namespace {

using namespace std::string_literals;

// An edit box as the host encodes it with flags that carry no element bits.
std::string EditBox(int size, const std::string& text) {
  return "\x01\x80"s + static_cast<char>(0x80 | (size & 0x3F)) + "\x80" + text + "\x01";
}
std::string Button(int result, const std::string& text) {
  return "\x02"s + static_cast<char>(0x80 | result) + text + "\x01";
}

std::string Pad(const std::string& s, size_t width = 21) {
  return s + std::string(width - s.size(), ' ');
}

TEST(ScreenTest, DecodesAFormAndAnswersItAsAWorker) {
  Screen screen(DisplayKind::kGraphic);
  std::string content = Pad("Osobni cislo:") + EditBox(10, "12") + Button(3, "OK") +
                        "\x04\x1B\x80\xB3\x01";  // Esc bound to result 51
  screen.ShowForm(0, 0, 1, content);
  EXPECT_EQ(screen.error(), "");
  ASSERT_EQ(screen.rows(), 8);
  EXPECT_EQ(screen.Rows()[0], Pad("Osobni cislo:"));
  EXPECT_EQ(screen.Rows()[1], Pad("12________[OK]"));
  ASSERT_EQ(screen.elements().size(), 2u);
  EXPECT_EQ(screen.elements()[0].size, 10);
  EXPECT_EQ(screen.elements()[1].result, 3);
  EXPECT_EQ(screen.elements()[1].position, 1);

  screen.Type("34");
  EXPECT_EQ(screen.Rows()[1], Pad("1234______[OK]"));
  FormAnswer answer = screen.Enter();
  EXPECT_EQ(answer.fid, 1);
  EXPECT_EQ(answer.code, 64);
  EXPECT_EQ(answer.values, std::vector<std::string>{"1234"});
  EXPECT_EQ(screen.Key(27)->code, 51);
  EXPECT_EQ(screen.Button(3).code, 3);
  EXPECT_THROW(screen.Button(4), ActionError);
  EXPECT_FALSE(screen.Key('5').has_value());  // typed into the edit box
  EXPECT_FALSE(screen.Key('\b').has_value());
  EXPECT_EQ(screen.Scan("ABC").values, std::vector<std::string>{"ABC"});
}

TEST(ScreenTest, EditBoxFlagsAndSizeBitsAreReadBack) {
  Screen screen(DisplayKind::kGraphic);
  // Flags 551 (0x227): b1 = 0x27, b2 = 0x80 | size bits, b3 = 0x80 | (551 >> 9).
  std::string box = "\x01\x27"s + static_cast<char>(0x80 | 15) + "\x81" + "\x01";
  screen.ShowForm(0, 0, 1, box);
  ASSERT_EQ(screen.elements().size(), 1u);
  EXPECT_EQ(screen.elements()[0].flags, 551);
  EXPECT_EQ(screen.elements()[0].size, 15);
}

TEST(ScreenTest, FontChoiceAndDisplayCommandsInsideTheForm) {
  Screen screen(DisplayKind::kGraphic);
  screen.ShowForm(0, 0, 1, "\x06R1Title\x06S\x1B=\x42\x43X");
  EXPECT_EQ(screen.rows(), 5);
  EXPECT_EQ(screen.columns(), 16);
  EXPECT_EQ(screen.Rows()[0], Pad("Title", 16));
  EXPECT_EQ(screen.Rows()[3], Pad("  X", 16));

  Screen text(DisplayKind::kText);  // a character display has no fonts
  text.ShowForm(0, 0, 1, "\x06R1Title");
  EXPECT_EQ(text.rows(), 4);
  EXPECT_EQ(text.columns(), 20);
}

TEST(ScreenTest, ComboBoxShowsAndAnswersTheChosenItem) {
  Screen screen(DisplayKind::kGraphic);
  screen.ShowForm(0, 0, 1, "Duvod:\x03\xA1Porucha\rMaterial\rObed\x01");
  EXPECT_EQ(screen.Rows()[0], Pad("Duvod:Material"));
  screen.Type("2");
  EXPECT_EQ(screen.Rows()[0], Pad("Duvod:Obed"));
  screen.Type("Por");
  FormAnswer answer = screen.Enter();
  EXPECT_EQ(answer.code, 64);
  EXPECT_EQ(answer.values, std::vector<std::string>{"0"});
  EXPECT_THROW(screen.Type("9"), ActionError);
}

TEST(ScreenTest, ChangeSetRewritesElementsScrollsAndEndsTheForm) {
  Screen screen(DisplayKind::kGraphic);
  std::string content;
  for (int r = 0; r < 12; ++r) content += Pad("row " + std::to_string(r));
  content += EditBox(5, "") +
             "\x03\x80"
             "a\rb\x01";
  screen.ShowForm(0, 0, 1, content);
  EXPECT_EQ(screen.Rows()[7], Pad("_____a"));  // scrolled so that the active edit box shows
  EXPECT_EQ(screen.Rows()[0], Pad("row 5"));

  // Edit box 0 gets "99", combo box 1 item 1, scroll to row 2, flags 2 end the form.
  screen.ApplyChangeSet(
      "\xE2\x82\x80"
      "99\r\x81\x81"s);
  EXPECT_EQ(screen.error(), "");
  EXPECT_EQ(screen.scroll(), 2);
  EXPECT_EQ(screen.elements()[0].text, "99");
  EXPECT_EQ(screen.elements()[1].selected, 1);
  EXPECT_EQ(screen.Rows()[0], Pad("row 2"));
  EXPECT_FALSE(screen.form_active());
  EXPECT_THROW(screen.Enter(), ActionError);
}

TEST(ScreenTest, DisplayTextAndCommandsDrawAtTheCursor) {
  Screen screen(DisplayKind::kGraphic);
  screen.WriteDisplay("\x1Bt\x1BhHello\nWorld");
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.Rows()[0], Pad("Hello"));
  EXPECT_EQ(screen.Rows()[1], Pad("World"));
  // Pixel 64,32 is column 10 of row 4; clear line; a long text wraps to the next row.
  screen.WriteDisplay(
      "\x1BP\xA0\x80Z\x1B=\x40\x41\x1B"
      "C" +
      std::string(23, 'x'));
  EXPECT_EQ(screen.Rows()[4], Pad("          Z"));
  EXPECT_EQ(screen.Rows()[1], std::string(21, 'x'));
  EXPECT_EQ(screen.Rows()[2], Pad("xx"));
  screen.WriteDisplay(
      "\x1B"
      "F\x42");
  EXPECT_EQ(screen.rows(), 4);
  EXPECT_THROW(screen.Type("1"), ActionError);  // display text replaced the form
}

TEST(ScreenTest, AButtonTakesItsCaptionAndAFrame) {
  // The host pads menu captions to the row width less 2: one button to a row.
  Screen screen(DisplayKind::kGraphic);
  screen.ShowForm(0, 0, 1, Button(1, Pad("1:Start", 19)) + Button(2, Pad("2:End", 19)));
  EXPECT_EQ(screen.Rows()[0], "[" + Pad("1:Start", 19) + "]");
  EXPECT_EQ(screen.Rows()[1], "[" + Pad("2:End", 19) + "]");
}

TEST(ScreenTest, DisplayTextStartsANewRowAtEachCarriageReturn) {
  Screen screen(DisplayKind::kGraphic);
  screen.WriteDisplay("\x1Bt\x1Bh\r  Pracoviste\r     nenalezeno.");
  EXPECT_EQ(screen.Rows()[0], Pad(""));
  EXPECT_EQ(screen.Rows()[1], Pad("  Pracoviste"));
  EXPECT_EQ(screen.Rows()[2], Pad("     nenalezeno."));
  // A full row, then CR: the row after it stays empty; CR LF ends one row.
  screen.WriteDisplay("\x1Bt" + std::string(21, 'a') + "\rb\r\nc");
  EXPECT_EQ(screen.Rows()[0], std::string(21, 'a'));
  EXPECT_EQ(screen.Rows()[1], Pad(""));
  EXPECT_EQ(screen.Rows()[2], Pad("b"));
  EXPECT_EQ(screen.Rows()[3], Pad("c"));
  // The busy text: seven CRs put it on the last row.
  screen.WriteDisplay("\x1Bt\r\r\r\r\r\r\rbusy");
  EXPECT_EQ(screen.Rows()[7], Pad("busy"));
  EXPECT_EQ(screen.Rows()[0], Pad(""));
}

// The row rule of both displays: a row filled to the width ends by itself, so a CR right after
// it leaves an empty row, while a CR after a shorter row only ends that row. Forms and display
// text follow it alike; a full last row of display text does not scroll the display.
TEST(ScreenTest, ACarriageReturnAfterAFullRowLeavesAnEmptyRow) {
  for (DisplayKind kind : {DisplayKind::kGraphic, DisplayKind::kText}) {
    Screen screen(kind);
    const size_t w = static_cast<size_t>(screen.columns());
    const int last = screen.rows() - 1;
    SCOPED_TRACE(std::to_string(screen.rows()) + " x " + std::to_string(w));
    const std::string full(w, 'a');
    const std::vector<std::string> expected = {full, Pad("", w), Pad("b", w), Pad("c", w)};
    auto first_rows = [&] {
      const std::vector<std::string> rows = screen.Rows();
      return std::vector<std::string>(rows.begin(), rows.begin() + 4);
    };

    screen.ShowForm(0, 0, 1, full + "\rb\rc");
    EXPECT_EQ(first_rows(), expected);
    // A button padded to the width less 2 fills its row with its frame.
    screen.ShowForm(0, 0, 1, Button(1, Pad("1:x", w - 2)) + "\r\ry");
    EXPECT_EQ(screen.Rows()[0], "[" + Pad("1:x", w - 2) + "]");
    EXPECT_EQ(screen.Rows()[1], Pad("", w));
    EXPECT_EQ(screen.Rows()[2], Pad("", w));
    EXPECT_EQ(screen.Rows()[3], Pad("y", w));

    screen.WriteDisplay("\x1Bt" + full + "\rb\rc");
    EXPECT_EQ(first_rows(), expected);
    // The busy text: CRs down to the last row, then a full row, which stays there until more
    // text comes.
    screen.WriteDisplay("\x1Bt" + std::string(last, '\r') + full);
    EXPECT_EQ(screen.Rows()[last], full);
    EXPECT_EQ(screen.Rows()[last - 1], Pad("", w));
    screen.WriteDisplay("z");
    EXPECT_EQ(screen.Rows()[last - 1], full);
    EXPECT_EQ(screen.Rows()[last], Pad("z", w));
  }
}

TEST(ScreenTest, MalformedFormsAreShownAsFarAsTheyCanBeRead) {
  const std::string cases[] = {"\x01\x80",
                               "abc\x01\x80\x85\x80"
                               "12",
                               "\x02",
                               "\x04\x1B\x80",
                               "\x06Q",
                               "\x05xy"};
  for (const std::string& content : cases) {
    Screen screen(DisplayKind::kGraphic);
    screen.ShowForm(0, 0, 1, content);
    EXPECT_NE(screen.error(), "") << content;
  }
}

TEST(ScreenTest, FormDataStaysBelow256Characters) {
  Screen screen(DisplayKind::kGraphic);
  screen.ShowForm(0, 0, 1, EditBox(60, "") + EditBox(60, std::string(200, 'a')));
  screen.Type(std::string(43, 'b'));  // 10 + 1 + 43 + 1 + 200 = 255
  EXPECT_THROW(screen.Type("c"), ActionError);
  EXPECT_THROW(screen.Scan(std::string(44, 'c')), ActionError);
  EXPECT_EQ(screen.Enter().values[0], std::string(43, 'b'));
}

}  // namespace
}  // namespace termsim
