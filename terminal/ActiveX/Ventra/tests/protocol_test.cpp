// The wire protocol over loopback sockets against scripted, fault-injecting terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "control_access.h"
#include "event_recorder.h"
#include "fake_terminal.h"
#include "ventra/Ventra.h"
#include "ventra/frame_codec.h"

namespace ventra {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::Event;
using testing::EventRecorder;
using testing::FakeTerminal;
using testing::NumberByte;
using testing::NumberOf;

std::string PortFrame(const std::string& text) { return "D\x80\x80"s + text; }

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::RandomPort();
    control_.SetPort(port_);
    control_.SetBroadcast(false);
    control_.Advise(&events_);
  }
  void TearDown() override {
    control_.StopServer();
    control_.Unadvise(&events_);
  }

  void Start(const ProtocolTimings& timings = {}) {
    ControlAccess::SetTimings(control_, timings);
    ASSERT_EQ(control_.InitServer(), 0);
    ASSERT_EQ(control_.StartServer(), 0);
  }

  std::unique_ptr<FakeTerminal> NewFake() {
    return std::make_unique<FakeTerminal>(testing::RandomLoopbackAddress(), port_);
  }

  // Adds the terminal, lets it greet with a fresh start and its model, and waits for TermState 2.
  int Connect(FakeTerminal& fake, const std::string& model = "TRV02\rgdrv128x64",
              const std::string& identifier = "0011223344AA") {
    int id = control_.AddTerminal(fake.address().c_str());
    EXPECT_GE(id, 0);
    EXPECT_TRUE(fake.Accept());
    EXPECT_TRUE(fake.NextControl('f'));
    fake.Greet('F', identifier);
    fake.SendControl('V', model);
    EXPECT_TRUE(events_.WaitState(id, 2));
    EXPECT_TRUE(fake.NextNumbered('Q'));  // "QRA" opens the numbering
    return id;
  }

  std::vector<std::string> PortTexts(int id) { return Texts(events_.Of("TerminalData", id)); }
  static std::vector<std::string> Texts(const std::vector<Event>& events) {
    std::vector<std::string> texts;
    for (const Event& e : events) {
      if (e.kind == "TerminalData") texts.push_back(e.text);
    }
    return texts;
  }
  // Waits for a condition outside the events (polled, with a generous limit).
  static bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::uint16_t port_ = 0;
  EventRecorder events_;  // outlives the control
  CVentraCtrl control_;
};

struct ThrowingSink : IVentraEvents {
  void NewTerminal(int, const std::string&) override { throw std::runtime_error("host failed"); }
  void TermState(int, int) override { throw 1; }
  void FormData(int, int, int, const std::string&) override {}
  void TerminalData(int, int, int, const std::string&, int) override {}
  void TerminalInput(int, int) override {}
};

TEST_F(ProtocolTest, GreetingIdentityAndReconnect) {
  ThrowingSink thrower;
  control_.Advise(&thrower);  // a failing handler must not stop the events that follow
  Start();
  auto fake = NewFake();
  int id = control_.AddTerminal(fake->address().c_str());
  ASSERT_TRUE(fake->Accept());

  // The host's greeting: its clock, then the seconds and three blanks.
  auto clock = fake->Next([](const std::string& f) { return f.substr(0, 2) == "#F"; });
  ASSERT_TRUE(clock);
  unsigned seconds, hour, minute, second, year, month, day;
  ASSERT_EQ(std::sscanf(clock->c_str(), "#F%u %u %u %u %u %u %u", &seconds, &hour, &minute, &second,
                        &year, &month, &day),
            7);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_LT(std::labs(static_cast<long>(seconds) - static_cast<long>(now)), 60);
  EXPECT_EQ(static_cast<int>(year), local.tm_year - 100);
  EXPECT_LE(month, 11u);
  EXPECT_EQ(fake->NextControl('f'), "#f" + std::to_string(seconds) + "   ");

  std::string text, date;
  EXPECT_EQ(control_.GetDeviceMACaddress(id, text), 0);
  EXPECT_EQ(text, "N/A");
  fake->Greet('F', "0011223344AA", "Lis 3", "2.05", "2024-05-01");
  ASSERT_TRUE(events_.WaitState(id, 2));
  ASSERT_TRUE(events_.WaitEvent("NewTerminal", id,
                                [&](const Event& e) { return e.text == fake->address(); }));
  auto qra = fake->NextNumbered('Q');
  ASSERT_TRUE(qra);
  EXPECT_EQ(qra->substr(2), "QRA");

  int ip = 0;
  EXPECT_EQ(control_.GetTerminalInfo(id, text, ip), 1);
  EXPECT_EQ(text, "Lis 3");
  EXPECT_EQ(control_.GetTerminalVersion(id, text, date), 0);
  EXPECT_EQ(text + "|" + date, "2.05|2024-05-01");
  EXPECT_EQ(control_.GetDeviceMACaddress(id, text), 0);
  EXPECT_EQ(text, "00:11:22:33:44:AA");
  fake->SendControl('S',
                    "Hala 2 \x9A"
                    "rouby\rignored");  // Windows-1250 text
  fake->Ack(0, 5);
  ASSERT_TRUE(events_.WaitEvent("TerminalInput", id, [](const Event& e) { return e.a == 5; }));
  EXPECT_EQ(control_.GetDigitalInputState(id), 5);
  EXPECT_EQ(control_.GetDeviceDescription(id, text), 0);
  EXPECT_EQ(text, "Hala 2 šrouby");

  // A lost connection is reported, the host reconnects with "#I" and the terminal resumes.
  fake->Close();
  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->NextControl('I'));
  ASSERT_TRUE(fake->NextControl('i'));
  fake->Greet('I');
  ASSERT_TRUE(events_.WaitState(id, 1));
  // AddTerminal of a connected terminal's address keeps its id and reconnects it.
  events_.Clear();
  EXPECT_EQ(control_.AddTerminal(fake->address().c_str()), id);
  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  fake->Greet('I');
  ASSERT_TRUE(events_.WaitState(id, 1));
  control_.Unadvise(&thrower);
}

// The login screen's date and time: C1 controls that Windows-1250 has no character for reach the
// terminal as their own bytes, which it shows as two digits each.
TEST_F(ProtocolTest, DateAndTimeCodesOfASpecialItemReachTheTerminalAsTheirBytes) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, true);

  ASSERT_EQ(control_.BeginForm(id, 5, 0), 0);
  ASSERT_EQ(control_.FormPutSpecial(id, "\u2026.\u201E.\u0083     \u20AC:\u0081:\u201A"), 0);
  ASSERT_EQ(control_.FormPutText(id, "a\u0090b\u0098c\u009F"), 0);
  ASSERT_EQ(control_.SendForm(id, 0), 0);
  auto form = fake->NextNumbered('F');
  ASSERT_TRUE(form);
  EXPECT_EQ(form->substr(2),
            "F\x83\x80\x85"
            "\x05\x85.\x84.\x83     \x80:\x81:\x82\x01"
            "a\x90"
            "b\x98"
            "c\x9F"s);
}

TEST_F(ProtocolTest, FormsDisplayAndShortCommandsOnTheWire) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, true);

  ASSERT_EQ(control_.BeginForm(id, 5, 0), 0);
  ASSERT_EQ(control_.FormChooseFont(id, 0), 0);
  ASSERT_EQ(control_.FormPutText(id, "Zadej čárový kód"), 0);
  ASSERT_EQ(control_.FormPutEditBox(id, 20, "", 0), 0);
  ASSERT_EQ(control_.FormPutButton(id, 1, "OK", 0), 1);
  ASSERT_EQ(control_.SendForm(id, 0), 0);
  auto form = fake->NextNumbered('F');
  ASSERT_TRUE(form);
  EXPECT_EQ(form->substr(2),
            "F\x83\x80\x85\x06R0Zadej \xE8\xE1rov\xFD k\xF3"
            "d"
            "\x01\x80\x94\x80\x01\x02\x81OK\x01"s);

  ASSERT_EQ(control_.WriteToDisplay(id, "Žluť"), 0);
  EXPECT_EQ(fake->NextNumbered('W')->substr(2), "W\x8Elu\x9D"s);
  EXPECT_EQ(control_.WriteToDisplay(id, std::string(41, 'x').c_str()), -4);

  ASSERT_EQ(control_.FormOpen(id), 0);
  ASSERT_EQ(control_.FormSetEditBox(id, 0, "12"), 0);
  ASSERT_EQ(control_.FormClose(id, 1, 3), 0);
  EXPECT_EQ(fake->NextNumbered('E')->substr(2),
            "E\xE1\x83\x80"
            "12\r"s);

  ASSERT_EQ(control_.StartDisplayCommands(id), 0);
  ASSERT_EQ(control_.DisplayClear(id), 0);
  ASSERT_EQ(control_.DisplaySetCursorPixelPos(id, -200, 500), 0);
  ASSERT_EQ(control_.SendDisplayCommands(id), 0);
  EXPECT_EQ(fake->Next([](const std::string& f) { return f[0] == '@'; }), "@W\x1Bt\x1BP\x01\xFF"s);

  ASSERT_EQ(control_.Beep(id, 3), 0);
  EXPECT_EQ(fake->NextNumbered('S')->substr(2), "S\xC0\x83"s);
  ASSERT_EQ(control_.SetOutput(id, 1), 0);
  EXPECT_EQ(fake->NextNumbered('S')->substr(2), "S\xB1"s);
  ASSERT_EQ(control_.PlaySound(id, "abc"), 0);
  EXPECT_EQ(fake->NextNumbered('S')->substr(2),
            "S\xF1"
            "abc"s);
  EXPECT_EQ(control_.PlaySound(id, std::string(60, 'a').c_str()), -4);
  EXPECT_EQ(control_.SetBarcodeScannerState(id, true), -200);

  // The terminal answers the form: a time stamp and the fields, separated by CR.
  fake->SendNumbered(
      "R\xC1\x85"
      "1700000000\r\x8Alek\rB"s);
  Event answer;
  ASSERT_TRUE(events_.WaitEvent(
      "FormData", id, [](const Event&) { return true; }, &answer));
  EXPECT_EQ(answer.a, 5);
  EXPECT_EQ(answer.b, 65);
  EXPECT_EQ(answer.text, "1700000000\rŠlek\rB");
  EXPECT_EQ(control_.FormGetText(id, -1), "20231114221320");
  EXPECT_EQ(control_.FormGetText(id, 0), "Šlek");
  EXPECT_EQ(control_.FormGetText(id, 1), "B");
  EXPECT_EQ(control_.FormGetText(id, 2), "!");
  EXPECT_EQ(control_.FormGetText(id, -2), "!");
}

TEST_F(ProtocolTest, LargeFramesForTheTrv05AndNoFontsOnTextDisplays) {
  Start();
  auto trv05 = NewFake();
  auto text = NewFake();
  int big = Connect(*trv05, "TRV05\rgdrv128x64", "AAAAAAAAAAA1");
  int small = Connect(*text, "TRV01\rcdrv4x20", "AAAAAAAAAAA2");

  ASSERT_EQ(control_.BeginForm(big, 7, 0x10), 0);
  ASSERT_EQ(control_.FormPutText(big, "x"), 0);
  ASSERT_EQ(control_.SendForm(big, 2), 0);
  EXPECT_EQ(trv05->Next([](const std::string& f) { return f[0] == '@'; }), "@F\x93\x82\x87x"s);
  ASSERT_EQ(control_.WriteToDisplay(big, std::string(100, 'w').c_str()), 0);
  EXPECT_EQ(trv05->Next([](const std::string& f) { return f[0] == '@'; }),
            "@W" + std::string(100, 'w'));
  ASSERT_EQ(control_.SetBarcodeScannerState(big, true), 0);
  EXPECT_EQ(trv05->NextNumbered('B')->substr(2), "BA1");

  ASSERT_EQ(control_.BeginForm(small, 7, 0), 0);
  EXPECT_EQ(control_.FormChooseFont(small, 0), -200);
  EXPECT_EQ(control_.FormStartDisplayCommands(small), -200);
  EXPECT_EQ(control_.StartDisplayCommands(small), -200);
  ASSERT_EQ(control_.SendForm(small, 0), 0);  // nothing put: nothing sent
  ASSERT_EQ(control_.WriteToDisplay(small, "t"), 0);
  EXPECT_EQ(text->NextNumbered('W')->substr(2), "Wt");  // the next frame is the text, no form
}

// A host that asks for the terminal's capabilities as soon as it hears of the connection.
struct CapabilityProbe : IVentraEvents {
  explicit CapabilityProbe(CVentraCtrl& c) : control(c) {}
  void NewTerminal(int, const std::string&) override {}
  void TermState(int id, int state) override {
    if (state != 2 || answered.exchange(true)) return;
    answers.set_value({control.SetBarcodeScannerState(id, true), control.StartDisplayCommands(id)});
  }
  void FormData(int, int, int, const std::string&) override {}
  void TerminalData(int, int, int, const std::string&, int) override {}
  void TerminalInput(int, int) override {}

  CVentraCtrl& control;
  std::atomic<bool> answered{false};
  std::promise<std::pair<int, int>> answers;
};

TEST_F(ProtocolTest, ConnectedStateWaitsForTheModelFrame) {
  CapabilityProbe probe(control_);
  control_.Advise(&probe);
  struct Unadvise {
    CVentraCtrl& control;
    IVentraEvents* sink;
    ~Unadvise() { control.Unadvise(sink); }
  } unadvise{control_, &probe};
  ProtocolTimings timings;
  timings.capabilities = 60s;  // only the "V" frame may release the state event here
  Start(timings);
  auto fake = NewFake();
  int id = control_.AddTerminal(fake->address().c_str());
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->NextControl('f'));
  fake->Greet('F');
  ASSERT_TRUE(fake->NextNumbered('Q'));
  // A slow terminal: its model frame comes well after the greeting has been handled.
  std::this_thread::sleep_for(200ms);
  fake->SendControl('V', "TRV05\rgdrv128x64");
  auto answers = probe.answers.get_future();
  ASSERT_EQ(answers.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answers.get(), std::make_pair(0, 0));  // bar-code reader and display commands
  EXPECT_EQ(fake->NextNumbered('B')->substr(2), "BA1");

  // A connection lost before its model frame is reported neither as started nor as ended.
  fake->Close();
  ASSERT_TRUE(events_.WaitState(id, 0));
  events_.Clear();
  ASSERT_TRUE(fake->Accept());
  fake->Greet('I');
  fake->Close();
  ASSERT_TRUE(fake->Accept());
  fake->Greet('I');
  fake->SendControl('V', "TRV05\rgdrv128x64");
  ASSERT_TRUE(events_.WaitState(id, 1));
  std::vector<int> states;
  for (const Event& e : events_.Of("TermState", id)) states.push_back(e.a);
  EXPECT_EQ(states, std::vector<int>{1});
}

TEST_F(ProtocolTest, GapsReorderingAndDuplicates) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, false);
  for (int n = 0; n <= 4; ++n) fake->SendNumberedAs(n, PortFrame("n" + std::to_string(n)));
  ASSERT_TRUE(events_.WaitFor([&](const auto& all) { return Texts(all).size() == 5; }));

  // 7 and 8 arrive before 5 and 6: an acknowledgement and one resend request for 5 at once.
  fake->SendNumberedAs(7, PortFrame("n7"));
  fake->SendNumberedAs(8, PortFrame("n8"));
  auto is_request = [](int n) {
    return [n](const std::string& f) { return f == "#L"s + NumberByte(n); };
  };
  ASSERT_TRUE(fake->Next([](const std::string& f) { return f == "#A"s + NumberByte(4); }));
  ASSERT_TRUE(fake->Next(is_request(5), 500ms));
  ASSERT_TRUE(fake->Next(is_request(5), 3s));  // the one extra request, about a second later
  EXPECT_EQ(PortTexts(id).size(), 5u);

  // 5 closes the gap; 7 comes out of the store and opens a new gap for 6.
  fake->SendNumberedAs(5, PortFrame("n5"));
  ASSERT_TRUE(fake->Next(is_request(6)));
  fake->SendNumberedAs(6, PortFrame("n6"));
  // Old frames and duplicates are ignored.
  fake->SendNumberedAs(3, PortFrame("dup3"));
  fake->SendNumberedAs(8, PortFrame("dup8"));
  fake->SendNumberedAs(9, PortFrame("n9"));
  ASSERT_TRUE(events_.WaitFor([&](const auto& all) { return Texts(all).size() >= 10; }));
  EXPECT_EQ(PortTexts(id),
            (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}));
}

TEST_F(ProtocolTest, AcknowledgementsRepeatTheLastNumberEveryIntervalWhileConnected) {
  ProtocolTimings quiet;
  quiet.processed = 60s;  // the terminal stays connected without sending frames of its own
  quiet.silence = 60s;
  Start(quiet);
  auto fake = NewFake();
  int id = Connect(*fake);
  // Sweeps driven on a clock far ahead of the live one, which then finds nothing due. A marker
  // frame sent after a sweep shows on the ordered stream whether the sweep sent anything.
  const auto t0 = std::chrono::steady_clock::now() + 1h;
  auto sweep = [&](std::chrono::steady_clock::duration after) {
    ControlAccess::SweepAcknowledgements(control_, t0 + after);
  };
  auto ack_or_marker = [](const std::string& f) {
    return f.compare(0, 2, "#A") == 0 || (testing::IsNumbered(f) && f[2] == 'W');
  };
  auto nothing_sent = [&](const char* marker) {
    EXPECT_EQ(control_.WriteToDisplay(id, marker), 0);
    std::optional<std::string> next = fake->Next(ack_or_marker);
    return next && next->substr(3) == marker;
  };
  const std::string ack2 = "#A"s + NumberByte(2);

  // Connected, but no frame of the terminal yet: no number to acknowledge.
  sweep(0ms);
  EXPECT_TRUE(nothing_sent("m1"));

  for (int n = 0; n <= 2; ++n) fake->SendNumberedAs(n, PortFrame("n" + std::to_string(n)));
  ASSERT_TRUE(events_.WaitFor([&](const auto& all) { return Texts(all).size() == 3; }));
  // Fewer than seven frames wait for the interval; then the last number, and again each interval
  // although nothing new arrived, never sooner.
  sweep(251ms);
  EXPECT_EQ(fake->Next(ack_or_marker), ack2);
  sweep(400ms);
  EXPECT_TRUE(nothing_sent("m2"));
  sweep(502ms);
  EXPECT_EQ(fake->Next(ack_or_marker), ack2);

  // Seven frames are acknowledged at once; then the live sweep repeats that number by itself.
  for (int n = 3; n <= 9; ++n) fake->SendNumberedAs(n, PortFrame("n" + std::to_string(n)));
  const std::string ack9 = "#A"s + NumberByte(9);
  EXPECT_EQ(fake->Next(ack_or_marker), ack9);
  for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(fake->Next(ack_or_marker), ack9) << repeat;

  // A lost connection: nothing until the terminal has greeted on the next one, then the number
  // kept across the drop. The markers, never acknowledged, are resent after the greeting.
  fake->Close();
  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->NextControl('i'));
  sweep(10s);
  fake->Greet('I');
  std::optional<std::string> first = fake->Next(ack_or_marker);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->substr(3), "m1");
  EXPECT_EQ(fake->Next([](const std::string& f) { return f.compare(0, 2, "#A") == 0; }), ack9);
}

TEST_F(ProtocolTest, GarbageEmptiesTheBufferAndResendsRecoverIt) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, false);
  fake->SendNumberedAs(0, PortFrame("a"));
  ASSERT_TRUE(events_.WaitFor([&](const auto& all) { return Texts(all).size() == 1; }));
  // Garbage and the frames behind it in the same buffer are lost: a frame not starting with "#",
  // then one longer than 64 bytes. The frames that follow reveal the gap; a request recovers it.
  fake->SendRaw("junk\0"s + NumberedFrame(1, PortFrame("b")));
  fake->SendRaw("#" + std::string(70, 'z') + '\0' + NumberedFrame(1, PortFrame("b")));
  auto text = [](int n) { return std::string(1, static_cast<char>('a' + n)); };
  bool requested = false;
  int last = 1;
  while (!requested && last < 10) {
    ++last;
    fake->SendNumberedAs(last, PortFrame(text(last)));
    requested = fake->Next([](const std::string& f) { return f == "#L"s + NumberByte(1); }, 300ms)
                    .has_value();
  }
  ASSERT_TRUE(requested);
  // The terminal answers the request with everything from the missing frame on.
  for (int n = 1; n <= last; ++n) fake->SendNumberedAs(n, PortFrame(text(n)));
  std::vector<std::string> expected;
  for (int n = 0; n <= last; ++n) expected.push_back(text(n));
  ASSERT_TRUE(
      events_.WaitFor([&](const auto& all) { return Texts(all).size() >= expected.size(); }));
  EXPECT_EQ(PortTexts(id), expected);
}

TEST_F(ProtocolTest, ResendOnRequestAcknowledgementReleaseAndResume) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);  // "QRA" took number 0
  fake->Autopilot(false, true);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(control_.WriteToDisplay(id, ("w" + std::to_string(i)).c_str()), 0);
  }
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(fake->NextNumbered('W'));

  fake->SendControl('L', std::string{NumberByte(2)});
  EXPECT_EQ(fake->NextNumbered('W'), "#"s + NumberByte(2) + "Ww2");

  // Acknowledging 3 releases 0 to 3: a request for 1 finds nothing, the "I" greeting resends 4, 5.
  fake->Ack(3);
  fake->SendControl('L', std::string{NumberByte(1)});
  fake->Close();
  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  fake->Greet('I');
  ASSERT_TRUE(events_.WaitState(id, 1));
  EXPECT_EQ(fake->NextNumbered('W'), "#"s + NumberByte(4) + "Ww4");
  EXPECT_EQ(fake->NextNumbered('W'), "#"s + NumberByte(5) + "Ww5");
}

// A terminal that kept its state resends, right after greeting a host that has just started,
// what its earlier host never acknowledged; the new host cannot know what of it was acted on
// before. It takes those frames as seen (acknowledged, never reported) and reports the terminal
// connected, and what it sends from then on, once the terminal has taken a frame sent after the
// greeting; a terminal that takes none is reported connected after the resume time-out.
TEST_F(ProtocolTest, FramesResentToAHostThatJustStartedAreNeverActedOn) {
  for (bool acknowledges : {true, false}) {
    SCOPED_TRACE(acknowledges ? "the terminal acknowledges" : "the terminal never acknowledges");
    ProtocolTimings timings;
    if (acknowledges) timings.resume = 60s;  // only the acknowledgement may end the resume
    Start(timings);
    auto fake = NewFake();
    int id = control_.AddTerminal(fake->address().c_str());
    ASSERT_TRUE(fake->Accept());
    ASSERT_TRUE(fake->NextControl('f'));  // the host's first connection
    fake->Greet('I');
    fake->SendControl('V', "TRV02\rgdrv128x64");
    fake->SendNumberedAs(40,
                         "R\xC1\x81"
                         "1700000000\r1001"s);  // a login
    fake->SendNumberedAs(41, PortFrame("scan"));
    fake->SendNumberedAs(42,
                         "R\x81\x81"
                         "1700000001"s);  // a confirmation
    ASSERT_TRUE(fake->Next([](const std::string& f) { return f == "#A"s + NumberByte(42); }));
    if (acknowledges) {
      EXPECT_TRUE(events_.Of("TermState", id).empty());
      fake->Autopilot(true, false);  // takes the host's frames from now on
    }
    ASSERT_TRUE(events_.WaitState(id, 3));
    // A resent frame stays old; what follows is new.
    fake->SendNumberedAs(41, PortFrame("again"));
    fake->SendNumberedAs(43,
                         "R\xC1\x81"
                         "1700000002\r1002"s);
    fake->SendNumberedAs(44, PortFrame("new"));
    ASSERT_TRUE(events_.WaitFor([&](const std::vector<Event>& all) {
      return !Texts(all).empty() && std::any_of(all.begin(), all.end(), [](const Event& e) {
        return e.kind == "FormData";
      });
    }));
    std::vector<Event> forms = events_.Of("FormData", id);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].text, "1700000002\r1002");
    EXPECT_EQ(PortTexts(id), std::vector<std::string>{"new"});
    control_.StopServer();
    events_.Clear();
  }
}

TEST_F(ProtocolTest, FormDataPartsAndTheir256CharacterLimit) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, true);
  auto part = [&](char letter, int code, const std::string& text) {
    fake->SendNumbered(std::string{letter, NumberByte(code), NumberByte(3)} + text);
  };
  part('M', 1, "1\r" + std::string(8, 'a'));
  part('L', 1, std::string(10, 'b'));
  part('N', 1, std::string(10, 'c'));
  Event e;
  ASSERT_TRUE(events_.WaitEvent(
      "FormData", id, [](const Event& x) { return x.b == 1; }, &e));
  EXPECT_EQ(e.text, "1\r" + std::string(8, 'a') + std::string(10, 'b') + std::string(10, 'c'));
  EXPECT_EQ(e.a, 3);

  // 59 + 59 + 59 + 59 characters, then a last part that would make 256: no form data.
  part('M', 2, std::string(59, 'm'));
  for (int i = 0; i < 3; ++i) part('L', 2, std::string(59, 'l'));
  part('N', 2, std::string(20, 'n'));
  // The next form's data replaces the text and is measured alone.
  part('O', 3, "1\rnext");
  ASSERT_TRUE(events_.WaitEvent(
      "FormData", id, [](const Event& x) { return x.b == 3; }, &e));
  EXPECT_EQ(e.text, "1\rnext");
  EXPECT_EQ(control_.FormGetText(id, 0), "next");
  for (const Event& x : events_.Of("FormData", id)) EXPECT_NE(x.b, 2);
}

TEST_F(ProtocolTest, PortDataEscapingAndCredits) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, true);

  // From the terminal: 0x00 arrives as 0xFF 0x20 and cuts the text; len counts every byte.
  fake->SendNumbered(
      "D\x81\x85"
      "ab\xFF\x20"
      "cd\xFF\xFF"s);
  fake->SendNumbered(
      "D\x82\x01"
      "z"s);
  Event e;
  ASSERT_TRUE(events_.WaitEvent(
      "TerminalData", id, [](const Event& x) { return x.b == 2; }, &e));
  std::vector<Event> data = events_.Of("TerminalData", id);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].a, 5);  // fid
  EXPECT_EQ(data[0].b, 1);  // port
  EXPECT_EQ(data[0].c, 6);  // len
  EXPECT_EQ(data[0].text, "ab");
  EXPECT_EQ(data[1].a, -1);  // no form identifier

  // To the terminal: only to ports with credit, escaped, at most the credit per frame.
  EXPECT_EQ(control_.SendToPort(id, 0, "x", 1), -56);
  EXPECT_EQ(control_.SendToPort(id, 3, "x", 1), -4);
  fake->SetCredits(10, -1, -1);
  ASSERT_TRUE(Eventually([&] { return control_.SendToPort(id, 0, "", 0) == 0; }));
  EXPECT_EQ(control_.SendToPort(id, 2, "x", 1), -56);
  EXPECT_EQ(control_.SendToPort(id, 0, "ab", 3), -4);  // never past the end of the text
  ASSERT_EQ(control_.SendToPort(id, 0, "a˙b", 3), 0);
  EXPECT_EQ(fake->NextNumbered('D')->substr(2),
            "D\x80"
            "a\xFF\xFF"
            "b"s);
  ASSERT_EQ(control_.SendToPort(id, 0, std::string(25, 'q').c_str(), 25), 0);
  std::string received;
  while (received.size() < 25) {
    auto frame = fake->NextNumbered('D');
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->size() - 4, 10u);  // the credit of one acknowledgement
    received += frame->substr(4);
  }
  EXPECT_EQ(received, std::string(25, 'q'));

  // 1000 bytes of 0xFF: 2000 escaped bytes that fit one ring buffer.
  fake->SetCredits(10000, -1, -1);
  std::string dots;
  for (int i = 0; i < 1000; ++i) dots += "˙";
  ASSERT_EQ(control_.SendToPort(id, 0, dots.c_str(), 1000), 0);
  received.clear();
  while (received.size() < 2000) {
    auto frame = fake->NextNumbered('D');
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->size() - 4, 59u);
    received += frame->substr(4);
  }
  EXPECT_EQ(received, std::string(2000, '\xFF'));
}

TEST_F(ProtocolTest, SendToPortGivesUpWithoutCreditOrConnection) {
  ProtocolTimings fast;
  fast.port_deadline = 300ms;
  fast.port_poll = 5ms;
  Start(fast);
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->SetCredits(-1, 0, -1);  // port 1 is there but grants nothing
  fake->Autopilot(true, true);
  ASSERT_TRUE(Eventually([&] { return control_.SendToPort(id, 1, "", 0) == 0; }));
  const std::string data(9000, 'p');  // more than one ring buffer holds
  EXPECT_EQ(control_.SendToPort(id, 1, data.c_str(), 9000), -59);
  EXPECT_FALSE(fake->NextNumbered('D', 100ms));
  fake->Close();
  ASSERT_TRUE(events_.WaitState(id, 0));
  EXPECT_EQ(control_.SendToPort(id, 1, "x", 1), -109);
}

TEST_F(ProtocolTest, FullQueueRefusesCommandsThenDropsTheConnection) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);  // the terminal never acknowledges
  ASSERT_EQ(control_.BeginForm(id, 1, 0), 0);
  ASSERT_EQ(control_.FormPutText(id, std::string(400, 'f').c_str()), 0);  // 8 pieces
  int sent = 0;
  while (control_.WriteToDisplay(id, "x") == 0) ++sent;
  EXPECT_EQ(sent, 26);  // with "QRA", 27 of 32 slots: five or fewer free
  EXPECT_EQ(control_.WriteToDisplay(id, "x"), -77);
  EXPECT_EQ(control_.FormOpen(id), -77);
  EXPECT_EQ(control_.Beep(id, 1), -77);
  EXPECT_EQ(control_.SendForm(id, 0), -2);  // the sixth piece finds the queue full
  ASSERT_TRUE(events_.WaitState(id, 0));
  EXPECT_EQ(control_.WriteToDisplay(id, "x"), -109);
  ASSERT_TRUE(fake->Accept());  // and the host connects again
  ASSERT_TRUE(fake->NextControl('I'));
}

TEST_F(ProtocolTest, VanishingTerminalDoesNotDisturbAnother) {
  Start();
  auto gone = NewFake();
  auto stays = NewFake();
  int a = Connect(*gone, "TRV02\rgdrv128x64", "0000000000A1");
  int b = Connect(*stays, "TRV02\rgdrv128x64", "0000000000B2");
  gone->Autopilot(true, true);
  stays->Autopilot(true, true);
  gone->Close();
  gone->StopListening();
  ASSERT_TRUE(events_.WaitState(a, 0));
  EXPECT_EQ(control_.WriteToDisplay(a, "x"), -109);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(control_.WriteToDisplay(b, "still here"), 0);
    ASSERT_TRUE(stays->NextNumbered('W'));
    stays->SendNumbered(
        "O\x81\x81"
        "1\rok" +
        std::to_string(i));
    ASSERT_TRUE(events_.WaitEvent(
        "FormData", b, [i](const Event& e) { return e.text == "1\rok" + std::to_string(i); }));
  }
  std::string name;
  int ip;
  EXPECT_EQ(control_.GetTerminalInfo(b, name, ip), 1);
  EXPECT_EQ(control_.GetTerminalInfo(a, name, ip), 0);
}

// A device at another address that greets with the identifier of a connected terminal gets no
// record of it, neither the terminal's own (whether that one was added before or after the
// device's) nor its own: its connection is refused, once logged with both addresses, and the
// terminal stays bound and served.
TEST_F(ProtocolTest, ASecondConnectionForAConnectedIdentifierIsRefused) {
  std::mutex log_mu;
  std::vector<std::string> log;
  ControlAccess::SetErrorLog(control_, [&](const std::string& text) {
    std::lock_guard lock(log_mu);
    log.push_back(text);
  });
  ProtocolTimings timings;
  timings.greeting = 1s;  // the refused device is tried again soon
  Start(timings);
  for (bool impostor_first : {true, false}) {
    SCOPED_TRACE(impostor_first ? "the device's record is the older" : "it is the newer");
    const std::string identifier = impostor_first ? "0011223344A1" : "0011223344B2";
    const std::string elsewhere = testing::RandomLoopbackAddress();
    auto terminal = NewFake();
    int faked = impostor_first ? control_.AddTerminal(elsewhere.c_str()) : -1;
    int id = Connect(*terminal, "TRV02\rgdrv128x64", identifier);
    terminal->Autopilot(true, true);
    if (!impostor_first) faked = control_.AddTerminal(elsewhere.c_str());
    // The device starts listening only now: no connection from before waits for it.
    auto impostor = std::make_unique<FakeTerminal>(elsewhere, port_);
    std::string name;
    int ip = 0;
    ASSERT_EQ(control_.GetTerminalInfo(id, name, ip), 1);
    const int terminal_ip = ip;

    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_TRUE(impostor->Accept());
      impostor->Greet('F', identifier, "Impostor");
      impostor->SendControl('V', "TRV02\rgdrv128x64");
    }
    ASSERT_TRUE(impostor->Accept());  // the second greeting was refused as well

    EXPECT_TRUE(events_.Of("TermState", faked).empty());
    ASSERT_EQ(control_.GetTerminalInfo(faked, name, ip), 0);  // not connected
    EXPECT_EQ(name, impostor->address());
    ASSERT_EQ(control_.GetTerminalInfo(id, name, ip), 1);
    EXPECT_EQ(name, "Term");
    EXPECT_EQ(ip, terminal_ip);
    ASSERT_EQ(control_.WriteToDisplay(id, "still here"), 0);
    EXPECT_EQ(terminal->NextNumbered('W')->substr(2), "Wstill here");
    terminal->SendNumbered(
        "O\x81\x81"
        "1\rok");
    ASSERT_TRUE(events_.WaitEvent("FormData", id, [](const Event&) { return true; }));
    std::vector<Event> states = events_.Of("TermState", id);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].a, 2);
    std::lock_guard lock(log_mu);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Terminál " + identifier + " se ohlásil z adresy " + impostor->address() +
                          ", ale je již připojen z adresy " + terminal->address() +
                          ". Spojení z adresy " + impostor->address() + " bylo odmítnuto.");
    log.clear();
    events_.Clear();
  }
  control_.StopServer();  // nothing logs into this test's variables any more
}

// A terminal is switched off, and a device at another listed address greets with its
// identifier: the record follows the identifier there and serves that device. It looks for its
// terminal at home meanwhile, without disturbing that connection: nobody there, or a device with
// another identifier, changes nothing. When the terminal greets at home again, the record takes
// that connection and drops the device's; the move is logged once each way.
TEST_F(ProtocolTest, ARecordAwayFromHomeReturnsWhenItsTerminalGreetsThere) {
  std::mutex log_mu;
  std::vector<std::string> log;
  ControlAccess::SetErrorLog(control_, [&](const std::string& text) {
    std::lock_guard lock(log_mu);
    log.push_back(text);
  });
  ProtocolTimings timings;
  timings.greeting = 1s;
  timings.home_look = 100ms;
  Start(timings);
  const std::string identifier = "0011223344C3";
  auto terminal = NewFake();
  const std::string home = terminal->address();
  const int id = Connect(*terminal, "TRV02\rgdrv128x64", identifier);
  // The terminal's states so far, once they are these.
  auto states_are = [&](const std::vector<int>& expected) {
    return events_.WaitFor([&](const std::vector<Event>& events) {
      std::vector<int> states;
      for (const Event& e : events) {
        if (e.kind == "TermState" && e.id == id) states.push_back(e.a);
      }
      return states == expected;
    });
  };
  terminal.reset();  // switched off
  ASSERT_TRUE(states_are({2, 0}));
  auto address_of = [&](int record) {
    std::string name;
    int ip = 0;
    control_.GetTerminalInfo(record, name, ip);
    const auto a = static_cast<std::uint32_t>(ip);
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." +
           std::to_string((a >> 16) & 0xFF) + "." + std::to_string(a >> 24);
  };

  // The device listed at another address is replaced by one with the terminal's identifier.
  auto impostor = NewFake();
  const std::string elsewhere = impostor->address();
  const int listed = Connect(*impostor, "TRV02\rgdrv128x64", "0011223344E5");
  ASSERT_TRUE(impostor->Accept());  // the listed record's connection again
  impostor->Greet('F', identifier, "Impostor");
  ASSERT_TRUE(impostor->Accept());  // the record that followed the identifier
  impostor->Greet('F', identifier, "Impostor");
  impostor->SendControl('V', "TRV02\rgdrv128x64");
  ASSERT_TRUE(states_are({2, 0, 2}));
  impostor->Autopilot(true, true);
  EXPECT_EQ(address_of(id), elsewhere);
  const int accepted = impostor->accepted();

  // Nobody at home for a few looks, then a device there with another identifier.
  std::this_thread::sleep_for(300ms);
  auto stranger = std::make_unique<FakeTerminal>(home, port_);
  for (int look = 0; look < 2; ++look) {
    ASSERT_TRUE(stranger->Accept());
    ASSERT_TRUE(stranger->NextControl('f'));
    stranger->Greet('I', "0011223344D4", "Stranger");
  }
  stranger.reset();
  EXPECT_EQ(impostor->accepted(), accepted);
  EXPECT_TRUE(states_are({2, 0, 2}));
  ASSERT_EQ(control_.WriteToDisplay(id, "away"), 0);
  EXPECT_EQ(impostor->NextNumbered('W')->substr(2), "Waway");

  // The terminal is switched on and greets at home as resuming: its screen is not the record's.
  terminal = std::make_unique<FakeTerminal>(home, port_);
  ASSERT_TRUE(terminal->Accept());
  ASSERT_TRUE(terminal->NextControl('F'));  // greeted as by a host starting afresh
  terminal->Greet('I', identifier);
  terminal->SendControl('V', "TRV02\rgdrv128x64");
  terminal->Autopilot(true, true);
  ASSERT_TRUE(states_are({2, 0, 2, 0, 3}));
  EXPECT_EQ(address_of(id), home);
  ASSERT_EQ(control_.WriteToDisplay(id, "home"), 0);
  EXPECT_EQ(terminal->NextNumbered('W')->substr(2), "Whome");
  terminal->SendNumbered(
      "O\x81\x81"
      "1\rok");
  ASSERT_TRUE(events_.WaitEvent("FormData", id, [](const Event& e) { return e.text == "1\rok"; }));
  // The device lost the record's connection; its listed record meets it again and refuses it.
  ASSERT_TRUE(impostor->Accept());
  impostor->Greet('F', identifier, "Impostor");
  EXPECT_TRUE(states_are({2, 0, 2, 0, 3}));
  EXPECT_EQ(events_.Of("TermState", listed).size(), 2u);  // the replaced device's
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(log_mu);
    return log.size() >= 3;
  }));
  control_.StopServer();  // nothing logs into this test's variables any more
  const std::string moved = "Terminál " + identifier + " se ohlásil z adresy ";
  EXPECT_EQ(log, (std::vector<std::string>{
                     moved + elsewhere + ". Jeho záznam se přesunul z adresy " + home + ".",
                     moved + home + ". Jeho záznam se přesunul z adresy " + elsewhere + ".",
                     moved + elsewhere + ", ale je již připojen z adresy " + home +
                         ". Spojení z adresy " + elsewhere + " bylo odmítnuto."}));
}

TEST_F(ProtocolTest, AControlFrameWithoutItsLetterHarmsNoTerminal) {
  Start();
  auto odd = NewFake();
  auto other = NewFake();
  int b = Connect(*other, "TRV02\rgdrv128x64", "0000000000B2");
  other->Autopilot(true, true);
  int a = control_.AddTerminal(odd->address().c_str());
  ASSERT_TRUE(odd->Accept());
  ASSERT_TRUE(odd->NextControl('f'));
  odd->SendRaw("#\0"s);  // before the greeting
  odd->Greet('F', "0000000000A1");
  odd->SendControl('V', "TRV02\rgdrv128x64");
  ASSERT_TRUE(events_.WaitState(a, 2));
  odd->Autopilot(true, true);
  odd->SendRaw("#\0"s);  // and after it
  auto form_data = [&](FakeTerminal& fake, int id, const std::string& text) {
    fake.SendNumbered("O\x81\x81" + text);
    return events_.WaitEvent("FormData", id, [&](const Event& e) { return e.text == text; });
  };
  EXPECT_TRUE(form_data(*odd, a, "1\rstill served"));
  ASSERT_EQ(control_.WriteToDisplay(b, "not disturbed"), 0);
  EXPECT_TRUE(other->NextNumbered('W'));
  EXPECT_TRUE(form_data(*other, b, "1\rok"));
  EXPECT_EQ(odd->accepted(), 1);  // the odd frames cost not even a connection
}

TEST_F(ProtocolTest, TimeoutsDropAndReconnect) {
  ProtocolTimings fast;
  fast.greeting = 300ms;
  fast.silence = 600ms;
  fast.gap_drop = 300ms;
  fast.gap_second_request = 100ms;
  Start(fast);
  auto fake = NewFake();
  int id = control_.AddTerminal(fake->address().c_str());
  // Greets on the current connection; a busy machine may miss the short greeting time-out, so
  // a late greeting is repeated on the next connection.
  auto greet = [&](char kind, int state) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (attempt > 0 && !fake->Accept()) return false;
      fake->Greet(kind);
      if (events_.WaitEvent(
              "TermState", id, [state](const Event& e) { return e.a == state; }, nullptr, 1s)) {
        return true;
      }
    }
    return false;
  };
  // No greeting: the connection is dropped and made again.
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(greet('F', 2));
  // Silence: dropped, then resumed with "#I" on the next connection.
  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->NextControl('I'));
  ASSERT_TRUE(greet('I', 1));
  // A gap that is never filled: requests, then the connection is dropped (acknowledgements keep
  // the connection from falling silent).
  events_.Clear();
  fake->Autopilot(true, false);
  fake->SendNumberedAs(0, PortFrame("a"));
  fake->SendNumberedAs(2, PortFrame("c"));
  ASSERT_TRUE(fake->Next([](const std::string& f) { return f == "#L"s + NumberByte(1); }));
  ASSERT_TRUE(events_.WaitState(id, 0));
  EXPECT_EQ(PortTexts(id), std::vector<std::string>{"a"});
}

TEST_F(ProtocolTest, AGapThatNeverClosesRestartsTheNumbering) {
  ProtocolTimings fast;
  fast.gap_drop = 200ms;
  fast.gap_second_request = 100ms;
  Start(fast);
  auto fake = NewFake();
  int id = Connect(*fake);
  fake->Autopilot(true, false);
  fake->SendNumberedAs(0, PortFrame("a"));
  // Frame 1 is gone for good: each connection ends on the gap's time-out, until the fifth drop
  // for the same gap makes the host take the next frame as the first of a new numbering.
  for (int drop = 1; drop <= 5; ++drop) {
    fake->SendNumberedAs(2, PortFrame("c"));
    ASSERT_TRUE(events_.WaitFor([&](const std::vector<Event>& all) {
      return std::count_if(all.begin(), all.end(), [&](const Event& e) {
               return e.kind == "TermState" && e.a == 0;
             }) == drop;
    })) << drop;
    EXPECT_EQ(PortTexts(id).size(), 1u) << drop;
    ASSERT_TRUE(fake->Accept());
    fake->Greet('I');
    ASSERT_TRUE(events_.WaitFor([&](const std::vector<Event>& all) {
      return std::count_if(all.begin(), all.end(), [&](const Event& e) {
               return e.kind == "TermState" && e.a == 1;
             }) == drop;
    }));
    fake->Autopilot(true, false);
  }
  fake->SendNumberedAs(2, PortFrame("c"));
  ASSERT_TRUE(events_.WaitFor([&](const auto& all) { return Texts(all).size() >= 2; }));
  EXPECT_EQ(PortTexts(id), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ProtocolTest, DiscoveryFindsTerminalsByIdentifier) {
  const std::string address = testing::RandomLoopbackAddress();
  control_.SetBroadcast(true);
  control_.SetBroadcastAddr(address);
  FakeTerminal fake(address, port_);
  asio::io_context io;
  asio::ip::udp::socket udp(io, {asio::ip::make_address_v4(address), port_});
  Start();
  char request[16];
  asio::ip::udp::endpoint host;
  std::size_t n = udp.receive_from(asio::buffer(request), host);
  ASSERT_EQ(std::string(request, n), "QRA!\0"s);
  udp.send_to(asio::buffer("QRA1AABBCCDDEEF"s), host);    // 15 bytes: ignored
  udp.send_to(asio::buffer("QRA1AABBCCDDEEFFX"s), host);  // 17 bytes: ignored
  udp.send_to(asio::buffer("QRA1AABBCCDDEEFF"s), host);
  ASSERT_TRUE(
      events_.WaitEvent("NewTerminal", 0, [](const Event& e) { return e.text == "AABBCCDDEEFF"; }));
  udp.send_to(asio::buffer("QRA1AABBCCDDEEFF"s), host);  // known, same address: nothing changes
  ASSERT_TRUE(fake.Accept());
  fake.Greet('F', "AABBCCDDEEFF", "Found");
  ASSERT_TRUE(events_.WaitState(0, 2));
  EXPECT_EQ(control_.TerminalCount(), 1);
  std::string mac;
  EXPECT_EQ(control_.GetDeviceMACaddress(0, mac), 0);
  EXPECT_EQ(mac, "AA:BB:CC:DD:EE:FF");
}

// Another host takes the terminal's connection again and again (the terminal serves the newest
// connection): while the host's handler of the first state is busy, the changes that come wait
// without a worker, and the host hears only what it still needs. The episode is logged once,
// with the address; meanwhile the control takes the connection back only after a pause, starts
// its numbering afresh and reports the terminal as one whose screen it does not know (state 3).
TEST_F(ProtocolTest, ATerminalTakenOverAgainAndAgainIsLoggedOnceAndNeverFloodsTheHost) {
  ProtocolTimings timings;
  timings.takeover_backoff = 300ms;
  std::mutex mu;
  std::vector<std::string> logged;
  ControlAccess::SetErrorLog(control_, [&](const std::string& text) {
    std::lock_guard lock(mu);
    logged.push_back(text);
  });
  Start(timings);
  auto fake = NewFake();
  int id = Connect(*fake);

  struct BusySink : IVentraEvents {
    void NewTerminal(int, const std::string&) override {}
    void TermState(int, int state) override {
      std::unique_lock lock(mu);
      states.push_back(state);
      max_running = std::max(max_running, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
    }
    void FormData(int, int, int, const std::string&) override {}
    void TerminalData(int, int, int, const std::string&, int) override {}
    void TerminalInput(int, int) override {}
    std::mutex mu;
    std::condition_variable changed;
    std::vector<int> states;
    int running = 0, max_running = 0;
    bool released = false;
  } busy;
  control_.Advise(&busy);

  constexpr int kTakeovers = 14;
  std::vector<char> host_greetings;
  for (int i = 0; i < kTakeovers; ++i) {
    fake->Close();
    ASSERT_TRUE(fake->Accept()) << i;
    std::optional<std::string> greeting = fake->Next(
        [](const std::string& f) { return f.size() >= 2 && (f[1] == 'F' || f[1] == 'I'); });
    ASSERT_TRUE(greeting) << i;
    host_greetings.push_back((*greeting)[1]);
    fake->Greet('I');
    fake->SendControl('V', "TRV02\rgdrv128x64");
    if (i == 0) {
      std::unique_lock lock(busy.mu);
      ASSERT_TRUE(busy.changed.wait_for(lock, 5s, [&] { return !busy.states.empty(); }));
    }
  }
  // Takeovers up to the limit resume as ever; then the episode: a fresh numbering each time.
  EXPECT_EQ(host_greetings.front(), 'I');
  EXPECT_EQ(host_greetings.back(), 'F');
  fake->Autopilot(true, true);
  {
    std::lock_guard lock(busy.mu);
    busy.released = true;
    busy.changed.notify_all();
  }
  ASSERT_TRUE(events_.WaitState(id, 3));
  std::unique_lock lock(busy.mu);
  ASSERT_TRUE(busy.changed.wait_for(lock, 5s, [&] {
    return !busy.states.empty() && busy.states.back() == 3 && busy.running == 0;
  }));
  EXPECT_EQ(busy.max_running, 1);
  // The first loss, then only the newest connection: the ones between came and went meanwhile.
  EXPECT_EQ(busy.states, (std::vector<int>{0, 3}));
  lock.unlock();
  control_.Unadvise(&busy);
  std::lock_guard log(mu);
  ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
  EXPECT_NE(logged[0].find(fake->address()), std::string::npos);
  EXPECT_NE(logged[0].find("jiný počítač"), std::string::npos);
}

// A terminal that goes on answering (keep-alives, acknowledgements) but takes none of the host's
// frames: the host's send window stays full. The control does not spin meanwhile, and it starts
// the connection over with a fresh numbering once the window has had no room for a while; the
// host hears of a terminal whose screen it does not know.
TEST_F(ProtocolTest, ASendWindowThatNeverEmptiesRestartsTheNumberingWithoutSpinning) {
  Start();
  auto fake = NewFake();
  int id = Connect(*fake);
  int sent = 0;
  while (control_.WriteToDisplay(id, "x") == 0) ++sent;
  ASSERT_EQ(control_.WriteToDisplay(id, "x"), -77);
  ASSERT_GT(sent, 20);
  const int beyond = (fake->last_host_number().value_or(0) + 100) & 0x7F;  // releases nothing

  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  auto alive = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      fake->SendNumbered("X");
      fake->Ack(beyond);
      std::this_thread::sleep_for(150ms);
    }
  };
  alive(8);  // past the time of a keep-alive, which cannot go
  const double before = cpu();
  const auto from = std::chrono::steady_clock::now();
  alive(12);
  const double window =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  EXPECT_LT(cpu() - before, 0.5 * window);
  EXPECT_EQ(control_.WriteToDisplay(id, "x"), -77);

  ASSERT_TRUE(events_.WaitState(id, 0));
  ASSERT_TRUE(fake->Accept());
  ASSERT_TRUE(fake->NextControl('F'));  // the host starts its numbering afresh
  fake->Greet('I');
  fake->SendControl('V', "TRV02\rgdrv128x64");
  fake->Autopilot(true, true);
  ASSERT_TRUE(events_.WaitState(id, 3));
  ASSERT_TRUE(Eventually([&] { return control_.WriteToDisplay(id, "y") == 0; }));
}

}  // namespace
}  // namespace ventra
