/*
 * Tests the terminal simulator's command shell. It checks how a terminal specification string,
 * with a default port, is parsed and rejected. It checks the exact reply text of each command,
 * including every error message. It also runs a full round in which a fake host sends a form and
 * shell commands wait for it, type, submit and press keys while the host reads back the answers.
 */
#include "termsim/shell.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace termsim {
namespace {

using namespace std::string_literals;

TEST(ShellTest, ParsesTerminalSpecifications) {
  // The spec is an address followed by comma-separated key=value options, and the port comes from
  // the second argument.
  TerminalConfig c =
      ParseTerminalSpec("127.0.3.4,id=0011AABBCCDD,name=Pila 2,display=text,model=TRV05", 4000);
  EXPECT_EQ(c.address, "127.0.3.4");
  EXPECT_EQ(c.port, 4000);
  EXPECT_EQ(c.id, "0011AABBCCDD");
  EXPECT_EQ(c.name, "Pila 2");
  EXPECT_EQ(c.display, DisplayKind::kText);
  EXPECT_EQ(c.model, "TRV05");
  // Without a display option the terminal gets the graphic display.
  EXPECT_EQ(ParseTerminalSpec("127.0.0.9", 1234).display, DisplayKind::kGraphic);
  // Each must be rejected: a host name, an octet above 255, an id that is too short or not
  // hexadecimal, an unknown display value, an unknown key, and an empty name.
  for (const char* bad :
       {"localhost", "127.0.0.256", "127.0.0.1,id=12", "127.0.0.1,id=0011AABBCCDG",
        "127.0.0.1,display=color", "127.0.0.1,colour=red", "127.0.0.1,name="}) {
    EXPECT_THROW(ParseTerminalSpec(bad, 1234), std::invalid_argument) << bad;
  }
}

TEST(ShellTest, AnswersEveryCommand) {
  Simulator simulator;
  SimulatedTerminal& terminal = testing::StartTerminal(simulator);
  CommandShell shell(simulator);
  // A blank screen prints as eight rows of 21 spaces between bars, and the output ends with a line
  // holding a single dot.
  std::string blank = "|" + std::string(21, ' ') + "|\n";
  std::string screen;
  for (int r = 0; r < 8; ++r) screen += blank;
  EXPECT_EQ(shell.Execute("screen"), screen + ".\n");
  EXPECT_EQ(shell.Execute("type 12"), "error: no form\n");
  EXPECT_EQ(shell.Execute("enter"), "error: no form\n");
  EXPECT_EQ(shell.Execute("key 0"), "error: unknown command or bad arguments: key 0\n");
  EXPECT_EQ(shell.Execute("button x"), "error: unknown command or bad arguments: button x\n");
  EXPECT_EQ(shell.Execute("wait Hello 0"), "timeout\n");
  EXPECT_EQ(shell.Execute("wait 0"), "error: usage: wait TEXT SECONDS\n");
  // A leading @address picks the terminal; without it the one started terminal is used, which is
  // why the plain drop that follows reports already dropped.
  EXPECT_EQ(shell.Execute("@127.0.0.0 screen"), "error: no terminal 127.0.0.0\n");
  EXPECT_EQ(shell.Execute("restore"), "error: not dropped\n");
  EXPECT_EQ(shell.Execute("@" + terminal.config().address + " drop"), "ok\n");
  EXPECT_EQ(shell.Execute("drop"), "error: already dropped\n");
  EXPECT_EQ(shell.Execute("restore"), "ok\n");
  EXPECT_EQ(shell.Execute("fresh"), "ok\n");
  EXPECT_EQ(shell.Execute("frobnicate"), "error: unknown command or bad arguments: frobnicate\n");
  EXPECT_FALSE(shell.quit());
  EXPECT_EQ(shell.Execute("quit"), "ok\n");
  EXPECT_TRUE(shell.quit());
}

TEST(ShellTest, WorkerFillsAFormFromCommands) {
  Simulator simulator;
  SimulatedTerminal& terminal = testing::StartTerminal(simulator);
  CommandShell shell(simulator);
  testing::FakeHost host(terminal.config().address, terminal.config().port);
  host.Greet();
  host.SendNumbered(
      "F\x83\x80\x81"
      "\xC8\xEDslo:\x01\x80\x88\x80\x01\x04\x1B\x80\xB3\x01");
  // The host sends the text in the terminal code page, while the wait matches its UTF-8 form.
  EXPECT_EQ(shell.Execute("wait Číslo: 3"), "ok\n");
  EXPECT_EQ(shell.Execute("type 7ž"), "ok\n");
  // The edit box is 8 wide: the two typed characters plus six underscores.
  EXPECT_EQ(shell.Execute("screen").substr(0, 26), "|Číslo:7ž______       |");
  EXPECT_EQ(shell.Execute("enter"), "ok\n");
  EXPECT_EQ(host.NextNumbered('R').substr(3, 2), "\xC0\x81");
  EXPECT_EQ(shell.Execute("key 27"), "ok\n");
  EXPECT_EQ(host.NextNumbered('R').substr(3, 2), "\xB3\x81");
  // Only key 27 is bound on this form, so key 7 gives an error and nothing reaches the host.
  EXPECT_EQ(shell.Execute("key 7"), "error: key 7 does nothing on this form\n");
}

}  // namespace
}  // namespace termsim
