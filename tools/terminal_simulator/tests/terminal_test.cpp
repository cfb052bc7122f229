/*
 * Tests one simulated terminal against a fake host on its socket. It covers greetings, forms sent
 * in numbered pieces or as one large frame, the terminal's answers, sequence gaps and duplicates,
 * resend requests, drop and restore, port data, outputs, sounds, inputs, garbage and injected
 * faults. The fixture starts a terminal in the simulator, connects a FakeHost to its address and
 * port, and has the host greet before any frames are sent. State snapshots and WaitUntil with a
 * three-second limit let each test observe what the terminal did on its own thread.
 */
#include "termsim/terminal.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "termsim/simulator.h"
#include "termsim/wire.h"

namespace termsim {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::FakeHost;
using testing::StartTerminal;

bool IsGreeting(const std::string& f) { return f.size() >= 2 && (f[1] == 'F' || f[1] == 'I'); }
// In a numbered frame index 1 holds the sequence number, read through Value7.
int Number(const std::string& frame) { return Value7(frame[1]); }

class TerminalTest : public ::testing::Test {
 protected:
  // A test may call Start twice, as the greeting test does; each call replaces both the terminal
  // pointer and the host connection.
  void Start(TerminalConfig config = {}) {
    terminal_ = &StartTerminal(simulator_, std::move(config));
    Connect();
  }
  void Connect() {
    host_ = std::make_unique<FakeHost>(terminal_->config().address, terminal_->config().port);
  }
  // Skips any frames before the greeting, then waits until the terminal reports itself connected,
  // so a test can send frames straight after.
  std::string Greet(char letter = 'F') {
    host_->Greet(letter);
    std::string greeting = host_->NextWhere(IsGreeting);
    EXPECT_TRUE(terminal_->WaitUntil([](const TerminalState& s) { return s.connected; }, 3s));
    return greeting;
  }
  bool WaitFor(const std::function<bool(const TerminalState&)>& done) {
    return terminal_->WaitUntil(done, 3s);
  }
  // A form with a title row, an edit box of the given size and a button with result 3.
  void ShowForm(int size = 20, int fid = 1) {
    // The label and spaces fill 21 columns, one full row, so the edit box starts the second row;
    // size is ORed with 0x80 to go out as a high-bit byte.
    std::string content = "Mnozstvi:" + std::string(12, ' ') + "\x01\x80"s +
                          static_cast<char>(0x80 | size) + "\x80\x01" + "\x02\x83OK\x01";
    // The count is taken before sending, so the wait below is satisfied only by this form and not
    // by one shown earlier.
    int shown = terminal_->State().forms_shown;
    host_->SendNumbered("F\x83\x80"s + Byte7(fid) + content);
    ASSERT_TRUE(WaitFor([&](const TerminalState& s) { return s.forms_shown > shown; }));
  }

  Simulator simulator_;
  SimulatedTerminal* terminal_ = nullptr;
  std::unique_ptr<FakeHost> host_;
};

TEST_F(TerminalTest, GreetsWithIdentityModelAndDisplay) {
  TerminalConfig config;
  config.id = "00A0B1C2D3E4";
  config.name = "Linka č";
  config.description = "Hala B";
  Start(config);
  // The name goes out in the terminal code page, so č arrives as a single byte.
  EXPECT_EQ(Greet('F'), "#F00A0B1C2D3E4Linka \xE8\r1.00\r01.12.2026");
  EXPECT_EQ(host_->Next(), "#VTRV04\rgdrv128x64");
  EXPECT_EQ(host_->Next(), "#SHala B\r");
  TerminalState s = terminal_->State();
  EXPECT_EQ(s.host_greeting, "1700000000 12 0 0 126 0 1");
  EXPECT_EQ(s.last_greeting, 'F');

  config.display = DisplayKind::kText;
  config.description.clear();
  Start(config);
  Greet('F');
  // A text display switches the driver to four rows of twenty, which the four screen rows confirm.
  EXPECT_EQ(host_->Next(), "#VTRV04\rcdrv4x20");
  EXPECT_EQ(terminal_->Rows().size(), 4u);
}

TEST_F(TerminalTest, FormInNumberedPiecesIsShownAndAnsweredWithFormData) {
  Start();
  Greet();
  // 21 + 5 + 16 + 5 + 21 = 68 bytes, so the form goes as a first piece of 57 bytes and a last one
  // of 11.
  std::string content = std::string(21, '-') + "Kusy:" + std::string(16, ' ') +
                        "\x01\x80\x88\x80\x01" + std::string(21, '=');  // 68 bytes
  host_->SendNumbered("F\x81\x80\x85" + content.substr(0, 57));
  host_->SendNumbered("F\x82\x80\x85" + content.substr(57));
  ASSERT_TRUE(terminal_->WaitForText("Kusy:", 3s));
  // Rows 0 and 1 are full, so the 8-wide edit box opens row 2 with 13 '=' after it, and the
  // remaining 8 '=' wrap to row 3.
  EXPECT_EQ(terminal_->Rows()[2], "________" + std::string(13, '='));
  EXPECT_EQ(terminal_->Rows()[3], std::string(8, '=') + std::string(13, ' '));

  terminal_->Type("42");
  terminal_->Enter();
  std::string answer = host_->NextNumbered('R');
  ASSERT_GE(answer.size(), 5u);
  EXPECT_EQ(answer.substr(3, 2), "\xC0\x85");  // code 64, form 5
  std::string data = answer.substr(5);
  // The 10 bytes before the carriage return are followed by the 2 typed digits: 13 in all.
  EXPECT_EQ(data.size(), 13u);
  EXPECT_EQ(data.substr(10), "\r42");

  // Longer form data goes in parts: first, middle, last.
  terminal_->Scan(std::string(120, '9'));
  std::string joined;
  for (char letter : {'M', 'L', 'N'}) {
    std::string part = host_->NextNumbered(letter);
    ASSERT_FALSE(part.empty()) << letter;
    EXPECT_EQ(part.substr(3, 2), "\xC0\x85");
    EXPECT_LE(part.size(), kMaxTerminalFrame);
    joined += part.substr(5);
  }
  EXPECT_EQ(joined.substr(10), "\r" + std::string(120, '9'));
}

TEST_F(TerminalTest, LargeFramesOfATrv05) {
  TerminalConfig config;
  config.model = "TRV05";
  Start(config);
  Greet();
  // A TRV05 takes one unnumbered large frame starting with @; this one holds form 6 with a single
  // button whose result is 4.
  host_->Send(
      "@F\x83\x80\x86Velky formular\x02\x84"
      "Dal\x01");
  ASSERT_TRUE(terminal_->WaitForText("Velky formular", 3s));
  TerminalState s = terminal_->State();
  EXPECT_EQ(s.form_id, 6);
  EXPECT_EQ(s.active, 0);
  terminal_->Enter();
  // The button is the only element and is active, so Enter answers with its result 4 for form 6.
  EXPECT_EQ(host_->NextNumbered('R').substr(3, 2), "\x84\x86");
  host_->Send("@W\x1BtHotovo");
  ASSERT_TRUE(terminal_->WaitForText("Hotovo", 3s));
  // The W frame writes to the display, and after it no form is active.
  EXPECT_FALSE(terminal_->State().form_active);
}

TEST_F(TerminalTest, GapInHostNumberingIsRequestedAndFramesAreReordered) {
  Start();
  Greet();
  // Number 1 is skipped, so receiving 2 makes the terminal ask for the missing frame with an L
  // control frame.
  host_->SendNumbered(0, "WA");
  host_->SendNumbered(2, "WC");
  EXPECT_EQ(host_->NextControl('L'), "#L\x81");
  host_->SendNumbered(1, "WB");
  // Frame 2 was held until 1 arrived, so the text appears as ABC in order.
  ASSERT_TRUE(terminal_->WaitForText("ABC", 3s));
  EXPECT_EQ(host_->NextWhere([](const std::string& f) { return f.substr(0, 3) == "#A\x82"; }),
            std::string("#A\x82\x80\x80\x88\x80\x88\xFF"));
  host_->SendNumbered(1, "WX");  // a duplicate changes nothing
  host_->SendNumbered(3, "WD");
  ASSERT_TRUE(terminal_->WaitForText("ABCD", 3s));
  TerminalState s = terminal_->State();
  // The gap is the missing 1; the duplicate is the second frame 1, sent after the gap was already
  // filled.
  EXPECT_EQ(s.gaps, 1);
  EXPECT_EQ(s.duplicates, 1);
}

TEST_F(TerminalTest, ResendsOnRequestAndResumesAfterDrop) {
  Start();
  Greet();
  ShowForm();
  // drop_next = 1 makes the terminal discard its next outgoing frame, the button answer, while
  // still using up its number.
  terminal_->SetFaults({.drop_next = 1});
  terminal_->Button(3);
  // The answer was not transmitted; the next keep-alive shows the gap.
  std::string keep_alive = host_->NextNumbered('X');
  ASSERT_FALSE(keep_alive.empty());
  // The keep-alive carries the following number, so the lost one is one below; Modulo128 wraps 0 -
  // 1 to 127.
  int lost = Modulo128(Number(keep_alive) - 1);
  host_->Send(std::string{'#', 'L', Byte7(lost)});
  std::string resent = host_->NextNumbered('R');
  EXPECT_EQ(Number(resent), lost);
  EXPECT_EQ(resent.substr(3, 2), "\x83\x81");

  // Unacknowledged frames survive a lost connection and go again after an "I" greeting.
  host_->Send(std::string{'#', 'A', Byte7(lost - 1)});
  // Acknowledging only up to the frame before the lost one keeps the answer pending through the
  // drop; once dropped, a second Drop throws and connecting fails until Restore.
  terminal_->Drop();
  EXPECT_TRUE(host_->Closed(3s));
  EXPECT_THROW(terminal_->Drop(), ActionError);
  EXPECT_THROW(FakeHost(terminal_->config().address, terminal_->config().port), std::system_error);
  terminal_->Restore();
  Connect();
  EXPECT_EQ(Greet('I').substr(0, 2), "#I");
  EXPECT_EQ(Number(host_->NextNumbered('R')), lost);
  EXPECT_EQ(terminal_->State().elements.size(), 2u);  // the form is still shown

  // A fresh start forgets everything and numbers from 0 again.
  terminal_->Fresh();
  Connect();
  // Even when the host greets with I, a terminal after Fresh answers with an F greeting, because
  // it kept nothing.
  EXPECT_EQ(Greet('I').substr(0, 2), "#F");
  EXPECT_EQ(Number(host_->NextNumbered('X')), 0);
  EXPECT_TRUE(terminal_->State().elements.empty());
}

TEST_F(TerminalTest, PortDataOutputsSoundsAndInputs) {
  Start();
  Greet();
  // Within port data 0xFF escapes the next byte: 0xFF 0x20 decodes to NUL and 0xFF 0xFF to one
  // 0xFF, as the stored data below shows.
  host_->SendNumbered(
      "D\x81"
      "a\xFF\x20"
      "b\xFF\xFF");
  host_->SendNumbered("S"s + Byte7((5 & 0x3F) ^ 0x30));
  host_->SendNumbered(
      "S\xC5"
      "C5D5");
  host_->SendNumbered("S\xC5\x85");
  host_->SendNumbered("BA1");
  // The scanner frame is sent last, so once the scanner state appears the earlier numbered frames
  // have been handled too.
  ASSERT_TRUE(WaitFor([](const TerminalState& s) { return s.scanner.has_value(); }));
  TerminalState s = terminal_->State();
  EXPECT_EQ(s.port_data[1], "a\0b\xFF"s);
  EXPECT_EQ(s.outputs, 5);
  EXPECT_EQ(s.sounds, std::vector<std::string>{"C5D5"});
  EXPECT_EQ(s.beeps, std::vector<int>{5});
  EXPECT_TRUE(*s.scanner);

  terminal_->SendPortData(0, "x\0\xFFy"s, 7);
  // Outgoing port data for port 0 and form 7 escapes NUL and 0xFF the same way.
  EXPECT_EQ(host_->NextNumbered('D').substr(2), "D\x80\x87x\xFF\x20\xFF\xFFy");
  terminal_->SetInputs(5);
  // A change of inputs goes out in an acknowledgement frame that carries the input value at index
  // 3.
  EXPECT_EQ(host_
                ->NextWhere([](const std::string& f) {
                  return f.substr(0, 2) == "#A" && f.size() > 3 && f[3] == '\x85';
                })
                .size(),
            9u);
}

TEST_F(TerminalTest, GarbageFromTheHostIsDiscarded) {
  Start();
  Greet();
  // The raw bytes bypass framing; the terminal counts one garbage event and keeps processing
  // numbered frames.
  host_->SendRaw("garbage\0"s);
  ASSERT_TRUE(WaitFor([](const TerminalState& s) { return s.garbage == 1; }));
  host_->SendNumbered("WStill alive");
  EXPECT_TRUE(terminal_->WaitForText("Still alive", 3s));
}

TEST_F(TerminalTest, FaultsReorderAndWithholdAcknowledgements) {
  Start();
  Greet();
  ShowForm();
  // reorder_next swaps the next two outgoing answers; with acknowledgements and keep-alives off,
  // the host sees nothing else.
  terminal_->SetFaults({.reorder_next = true, .acknowledge = false, .keep_alive = false});
  terminal_->Button(3);
  terminal_->Enter();  // the edit box is active: code 64
  std::string first = host_->NextNumbered('R');
  std::string second = host_->NextNumbered('R');
  EXPECT_EQ(first.substr(3, 1), "\xC0");
  EXPECT_EQ(second.substr(3, 1), "\x83");
  // The answer that arrives first has the higher number, which proves the two were swapped.
  EXPECT_EQ(Number(first), Modulo128(Number(second) + 1));
  host_->SendNumbered("WA");
  auto ack = [](const std::string& f) { return f.size() >= 2 && f[1] == 'A'; };
  EXPECT_EQ(host_->NextWhere(ack, 1000ms), "");  // nothing acknowledges
}

}  // namespace
}  // namespace termsim
