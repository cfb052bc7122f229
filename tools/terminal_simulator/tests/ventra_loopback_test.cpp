// The terminal server library against simulated terminals over loopback sockets: the real
// protocol end to end, with terminals that misbehave on purpose where a test needs it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "fake_host.h"
#include "termsim/simulator.h"
#include "termsim/wire.h"
#include "ventra/Ventra.h"

namespace termsim {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// One limit shared by the event waits, the terminal waits and the polling below.
constexpr auto kWait = 8s;

// One FormData callback: the terminal id, form id, result code and form text.
struct FormDataEvent {
  int id, fid, code;
  std::string dat;
};
// One TerminalData callback; len can exceed the length of data when the bytes contain a NUL, as
// the port test shows.
struct PortDataEvent {
  int id, fid, port;
  std::string data;
  int len;
};

// Collects the server's callbacks under one mutex and wakes every waiter on each event, so tests
// wait for a condition instead of sleeping.
class Recorder : public ventra::IVentraEvents {
 public:
  void NewTerminal(int, const std::string&) override {}
  void TermState(int id, int state) override {
    Add([&] { states.emplace_back(id, state); });
  }
  void FormData(int id, int fid, int code, const std::string& dat) override {
    Add([&] { forms.push_back({id, fid, code, dat}); });
  }
  void TerminalData(int id, int fid, int port, const std::string& data, int len) override {
    Add([&] { ports.push_back({id, fid, port, data, len}); });
  }
  void TerminalInput(int id, int state) override {
    Add([&] { inputs.emplace_back(id, state); });
  }

  // done is checked under the lock at the start and after each notification, and the result is
  // false if it still fails after kWait; done must read the vectors without taking the mutex
  // again.
  bool Wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, done);
  }
  bool WaitState(int id, int state) {
    return Wait([&] {
      for (auto [i, s] : states) {
        if (i == id && s == state) return true;
      }
      return false;
    });
  }
  size_t CountState(int id, int state) {
    std::lock_guard lock(mutex);
    return CountStateLocked(id, state);
  }
  // For use inside Wait predicates, where the mutex is already held; CountState takes the lock
  // itself.
  size_t CountStateLocked(int id, int state) const {
    return std::count(states.begin(), states.end(), std::pair{id, state});
  }
  std::vector<FormDataEvent> FormsOf(int id) {
    std::lock_guard lock(mutex);
    std::vector<FormDataEvent> out;
    for (const auto& f : forms) {
      if (f.id == id) out.push_back(f);
    }
    return out;
  }
  // count is a minimum, so forms arriving later do not spoil a wait for earlier ones.
  bool WaitForms(int id, size_t count) {
    return Wait([&] {
      return std::count_if(forms.begin(), forms.end(), [&](auto& f) { return f.id == id; }) >=
             static_cast<long>(count);
    });
  }

  // Guards the four event vectors; Add changes them only while holding it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> states;
  std::vector<FormDataEvent> forms;
  std::vector<PortDataEvent> ports;
  std::vector<std::pair<int, int>> inputs;

 private:
  // The change runs under the lock, and the notification comes after the lock is released.
  template <class F>
  void Add(F f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
};

// Polls a condition that no event announces.
bool Eventually(const std::function<bool()>& done) {
  // Checks every 10 ms; done is tried again after each sleep before the deadline is compared.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class VentraLoopbackTest : public ::testing::Test {
 protected:
  // The recorder is registered before any server starts, so StartAll can wait for the first state
  // events.
  void SetUp() override { control_.Advise(&events_); }
  void TearDown() override {
    // The server stops before the recorder is unregistered, so no callback arrives in between.
    control_.StopServer();
    control_.Unadvise(&events_);
  }

  // Starts the terminals on one random loopback network and port, the server on that port, and
  // waits until every terminal has greeted afresh. Answers the terminals' ids.
  std::vector<int> StartAll(std::vector<TerminalConfig> configs) {
    std::random_device rd;
    std::mt19937 gen(rd());
    // Runs until terminals were added: each attempt picks a new loopback network and a port from
    // 20000 to 60000, and the error is rethrown after more than 20 failures.
    for (int attempt = 0; terminals_.empty(); ++attempt) {
      std::string base = testing::RandomLoopbackBase();
      auto port = static_cast<uint16_t>(std::uniform_int_distribution<>(20000, 60000)(gen));
      try {
        for (size_t k = 0; k < configs.size(); ++k) {
          // Terminal k's address is the network base followed by k + 1, so addresses start at 1.
          configs[k].address = base + std::to_string(k + 1);
          configs[k].port = port;
          terminals_.push_back(&simulator_.Add(configs[k]));
        }
        // The server gets the port only after every terminal was added on it.
        control_.SetPort(port);
      } catch (const std::system_error&) {
        // The port is taken on this network; try another. Terminals already added stay idle.
        terminals_.clear();
        if (attempt > 20) throw;
      }
    }
    control_.SetBroadcast(false);
    EXPECT_EQ(control_.InitServer(), 0);
    EXPECT_EQ(control_.StartServer(), 0);
    std::vector<int> ids;
    for (SimulatedTerminal* t : terminals_) {
      ids.push_back(control_.AddTerminal(t->config().address.c_str()));
      EXPECT_GE(ids.back(), 0);
    }
    // State 2 follows a fresh greeting; the tests below see 1 after a resumed connection and 0
    // after a lost one.
    for (int id : ids) EXPECT_TRUE(events_.WaitState(id, 2)) << "terminal " << id;
    return ids;
  }
  int StartOne(TerminalConfig config = {}) { return StartAll({config})[0]; }

  // The payloads of the numbered frames the terminal received, in order.
  std::vector<std::string> NumberedPayloads(SimulatedTerminal& t) {
    std::vector<std::string> out;
    for (const ReceivedFrame& f : t.State().frames) {
      // Numbered frames carry two bytes before the payload, so the payload starts at index 2.
      if (f.kind == ReceivedFrame::Kind::kNumbered) out.push_back(f.bytes.substr(2));
    }
    return out;
  }
  std::string LastFrame(SimulatedTerminal& t, ReceivedFrame::Kind kind, char letter) {
    std::string last;
    for (const ReceivedFrame& f : t.State().frames) {
      // The type letter sits after the marker byte, and one byte later still in numbered frames.
      size_t at = kind == ReceivedFrame::Kind::kNumbered ? 2 : 1;
      if (f.kind == kind && f.bytes.size() > at && f.bytes[at] == letter) last = f.bytes;
    }
    return last;
  }
  bool WaitTerminal(SimulatedTerminal& t, const std::function<bool(const TerminalState&)>& done) {
    return t.WaitUntil(done, kWait);
  }

  Simulator simulator_;
  std::vector<SimulatedTerminal*> terminals_;
  Recorder events_;
  ventra::CVentraCtrl control_;
};

TEST_F(VentraLoopbackTest, GreetingReportsTheTerminalsIdentity) {
  TerminalConfig config;
  config.id = "00A0B1C2D3E4";
  config.name = "Lis č. 4";
  config.description = "Hala B";
  int id = StartOne(config);
  std::string name, ver, verdat, mac, description;
  int ip = 0;
  // This getter reports success with 1, while the getters below use 0.
  EXPECT_EQ(control_.GetTerminalInfo(id, name, ip), 1);
  EXPECT_EQ(name, "Lis č. 4");
  EXPECT_EQ(control_.GetTerminalVersion(id, ver, verdat), 0);
  EXPECT_EQ(ver, "1.00");
  EXPECT_EQ(verdat, "01.12.2026");
  EXPECT_EQ(control_.GetDeviceMACaddress(id, mac), 0);
  // The twelve hex digits of the id come back as a colon-separated MAC address.
  EXPECT_EQ(mac, "00:A0:B1:C2:D3:E4");
  // The description arrives in its own frame after the greeting, so it is polled rather than read
  // once.
  EXPECT_TRUE(Eventually([&] {
    return control_.GetDeviceDescription(id, description) == 0 && description == "Hala B";
  }));
  // The host's greeting carries its clock: seconds and six fields of local time.
  std::string greeting = terminals_[0]->State().host_greeting;
  EXPECT_EQ(std::count(greeting.begin(), greeting.end(), ' '), 6) << greeting;
  // The font choice needs a form being built.
  EXPECT_EQ(control_.FormChooseFont(id, 0), -1);
  EXPECT_EQ(control_.BeginForm(id, 1, 0), 0);
  EXPECT_EQ(control_.FormChooseFont(id, 0), 0);
}

TEST_F(VentraLoopbackTest, FormIsShownByteExactAndAnsweredWithFormData) {
  int id = StartOne();
  SimulatedTerminal& t = *terminals_[0];
  ASSERT_EQ(control_.BeginForm(id, 5, 0), 0);
  EXPECT_EQ(control_.FormChooseFont(id, 0), 0);
  EXPECT_EQ(control_.FormPutText(id, "Číslo:"), 0);
  EXPECT_EQ(control_.FormPutEditBox(id, 70, "x", 0), 0);
  // FormPutButton answers the new element's index: the edit box is 0, the button 1.
  EXPECT_EQ(control_.FormPutButton(id, 2, "OK", 0), 1);
  // Key 27 is bound to result 51, which the key press further down reports.
  EXPECT_EQ(control_.FormKeybCommand(id, 27, 51, 0), 0);
  ASSERT_EQ(control_.SendForm(id, 0), 0);
  ASSERT_TRUE(t.WaitForText("Číslo:x", kWait));
  // Byte-exact check: the header, then text, edit box, button and key binding in the order they
  // were added.
  EXPECT_EQ(
      NumberedPayloads(t).back(),
      "F\x83\x80\x85\x06R0\xC8\xEDslo:\x01\x80\x86\x80x\x01\x02\x82OK\x01\x04\x1B\x80\xB3\x01"s);
  EXPECT_EQ(t.Rows()[0], "Číslo:x_____[OK]     ");

  t.Type("1234");
  t.Enter();
  ASSERT_TRUE(events_.WaitForms(id, 1));
  FormDataEvent answer = events_.FormsOf(id)[0];
  EXPECT_EQ(answer.fid, 5);
  EXPECT_EQ(answer.code, 64);
  // Typing appends to the initial x, so the answer holds x1234 after the carriage return.
  EXPECT_EQ(answer.dat.substr(answer.dat.find('\r')), "\rx1234");
  EXPECT_EQ(control_.FormGetText(id, 0), "x1234");
  EXPECT_EQ(control_.FormGetText(id, 1), "!");
  EXPECT_EQ(control_.FormGetText(id, -1).size(), 14u);

  t.Key(27);
  ASSERT_TRUE(events_.WaitForms(id, 2));
  // The bound key answers with its result, 51, not with the key code.
  EXPECT_EQ(events_.FormsOf(id)[1].code, 51);
  t.Button(2);
  ASSERT_TRUE(events_.WaitForms(id, 3));
  EXPECT_EQ(events_.FormsOf(id)[2].code, 2);
}

TEST_F(VentraLoopbackTest, LongFormsGoInPiecesAndLargeFramesToATrv05) {
  TerminalConfig trv05;
  trv05.model = "TRV05";
  std::vector<int> ids = StartAll({TerminalConfig{}, trv05});
  // 58 characters are one more than a numbered piece holds: the plain terminal gets two pieces and
  // the TRV05 one large frame.
  std::string text(58, 'a');
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(control_.BeginForm(ids[k], 9, 0), 0);
    ASSERT_EQ(control_.FormPutText(ids[k], text.c_str()), 0);
    ASSERT_EQ(control_.SendForm(ids[k], 0), 0);
    ASSERT_TRUE(
        WaitTerminal(*terminals_[k], [](const TerminalState& s) { return s.form_id == 9; }));
  }
  std::vector<std::string> pieces = NumberedPayloads(*terminals_[0]);
  std::vector<std::string> form_pieces;
  for (const std::string& p : pieces) {
    // Only F pieces count; keep-alives and other numbered frames are skipped.
    if (p[0] == 'F') form_pieces.push_back(p);
  }
  ASSERT_EQ(form_pieces.size(), 2u);
  EXPECT_EQ(form_pieces[0], "F\x81\x80\x89" + text.substr(0, 57));
  EXPECT_EQ(form_pieces[1], "F\x82\x80\x89" + text.substr(57));
  EXPECT_EQ(LastFrame(*terminals_[1], ReceivedFrame::Kind::kLarge, 'F'), "@F\x83\x80\x89" + text);
  // 58 characters wrap at 21 columns as 21 + 21 + 16, so row 2 holds the last 16.
  EXPECT_EQ(terminals_[1]->Rows()[2], "aaaaaaaaaaaaaaaa     ");
}

TEST_F(VentraLoopbackTest, ChangeSetsAndDisplayCommandsReachTheScreen) {
  int id = StartOne();
  SimulatedTerminal& t = *terminals_[0];
  ASSERT_EQ(control_.BeginForm(id, 1, 0), 0);
  control_.FormPutEditBox(id, 5, "", 0);
  control_.FormPutComboBox(id, 0, "Porucha\rObed\rMaterial", 32);
  ASSERT_EQ(control_.SendForm(id, 0), 0);
  ASSERT_TRUE(t.WaitForText("_____Porucha", kWait));
  // Between FormOpen and FormClose the changes are gathered and go out together in one E frame.
  ASSERT_EQ(control_.FormOpen(id), 0);
  EXPECT_EQ(control_.FormSetEditBox(id, 0, "99"), 0);
  EXPECT_EQ(control_.FormChangeComboBox(id, 1, 2), 0);
  ASSERT_EQ(control_.FormClose(id, 0, 3), 0);
  // change_sets counts E frames the terminal applied.
  ASSERT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.change_sets == 1; }));
  EXPECT_EQ(NumberedPayloads(t).back(),
            "E\xE0\x83\x80"
            "99\r\x81\x82"s);
  EXPECT_EQ(t.State().elements[1].selected, 2);

  ASSERT_EQ(control_.StartDisplayCommands(id), 0);
  control_.DisplayClear(id);
  control_.DisplaySetCursorPixelPos(id, -200, 500);
  // The pixel position set first lies off the screen; the character position set after it puts the
  // text at column 3 of row 2, as the row check shows.
  control_.DisplaySetCursorPos(id, 3, 2);
  control_.DisplayText(id, "Směna");
  ASSERT_EQ(control_.SendDisplayCommands(id), 0);
  ASSERT_TRUE(t.WaitForText("Směna", kWait));
  // The gathered commands go as one large W frame in the order they were given.
  EXPECT_EQ(LastFrame(t, ReceivedFrame::Kind::kLarge, 'W'),
            "@W\x1Bt\x1BP\x01\xFF\x1B=\x43\x42Sm\xECna"s);
  EXPECT_EQ(t.Rows()[2], "   Směna             ");
  // Display commands replace the form, so no form is active afterwards.
  EXPECT_FALSE(t.State().form_active);

  ASSERT_EQ(control_.WriteToDisplay(id, "\x1BtHotovo"), 0);
  ASSERT_TRUE(t.WaitForText("Hotovo", kWait));
  // WriteToDisplay sends its bytes unchanged in a numbered W frame.
  EXPECT_EQ(NumberedPayloads(t).back(), "W\x1BtHotovo");
}

TEST_F(VentraLoopbackTest, SoundsOutputsPortDataAndInputs) {
  TerminalConfig trv05;
  trv05.model = "TRV05";
  int id = StartOne(trv05);
  SimulatedTerminal& t = *terminals_[0];
  EXPECT_EQ(control_.SetOutput(id, 5), 0);
  EXPECT_EQ(control_.PlaySound(id, "C5D5"), 0);
  EXPECT_EQ(control_.Beep(id, 7), 0);
  EXPECT_EQ(control_.SetBarcodeScannerState(id, true), 0);
  // The scanner command is last, so once its state appears the earlier commands have arrived too.
  ASSERT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.scanner.has_value(); }));
  TerminalState s = t.State();
  EXPECT_EQ(s.outputs, 5);
  EXPECT_EQ(s.sounds, std::vector<std::string>{"C5D5"});
  EXPECT_EQ(s.beeps, std::vector<int>{7});

  // Inputs and port credits travel in the terminal's acknowledgements.
  t.SetInputs(9);
  // The predicate reads inputs while Wait holds the mutex.
  ASSERT_TRUE(events_.Wait([&] { return !events_.inputs.empty(); }));
  EXPECT_EQ(events_.inputs[0], std::pair(id, 9));
  EXPECT_EQ(control_.GetDigitalInputState(id), 9);

  // Port data both ways, with the bytes that need escaping.
  std::string bytes = "a˙b";  // the dot above is 0xFF in the terminal code page
  EXPECT_EQ(control_.SendToPort(id, 1, bytes.c_str(), 3), 0);
  EXPECT_EQ(control_.SendToPort(id, 2, "x", 1), -56);
  ASSERT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.port_data[1].size() == 3; }));
  std::string port_frame = LastFrame(t, ReceivedFrame::Kind::kNumbered, 'D');
  // The 0xFF byte is doubled on the wire and is stored as the third byte of the port data.
  EXPECT_EQ(port_frame.substr(2),
            "D\x81"
            "a\xFF\xFF"
            "b");
  t.SendPortData(0, "q\0r"s, 4);
  ASSERT_TRUE(events_.Wait([&] { return !events_.ports.empty(); }));
  EXPECT_EQ(events_.ports[0].port, 0);
  EXPECT_EQ(events_.ports[0].fid, 4);
  EXPECT_EQ(events_.ports[0].data, "q");  // the text ends at the NUL byte
  EXPECT_EQ(events_.ports[0].len, 3);
}

TEST_F(VentraLoopbackTest, LostAnswerIsRequestedAgainAfterTheGap) {
  int id = StartOne();
  SimulatedTerminal& t = *terminals_[0];
  ASSERT_EQ(control_.BeginForm(id, 1, 0), 0);
  control_.FormPutButton(id, 4, "Dal", 0);
  ASSERT_EQ(control_.SendForm(id, 0), 0);
  ASSERT_TRUE(t.WaitForText("Dal", kWait));
  // A lost first frame cannot be noticed: the server takes whatever comes first as the start.
  ASSERT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.last_acknowledged >= 0; }));
  t.SetFaults({.drop_next = 1});
  t.Enter();  // lost on the way; the following keep-alive reveals the gap
  ASSERT_TRUE(events_.WaitForms(id, 1));
  EXPECT_EQ(events_.FormsOf(id)[0].code, 4);
  // The server saw the gap and asked the terminal to resend.
  EXPECT_GE(t.State().resend_requests, 1);

  // The next two answers go out swapped, and the server still reports both.
  t.SetFaults({.reorder_next = true});
  t.Button(4);
  t.Enter();
  ASSERT_TRUE(events_.WaitForms(id, 3));
  EXPECT_EQ(events_.CountState(id, 0), 0u);  // recovered without dropping the connection
}

TEST_F(VentraLoopbackTest, GarbageAndSilenceAffectOnlyTheTerminalThatMisbehaves) {
  std::vector<int> ids = StartAll({TerminalConfig{}, TerminalConfig{}});
  SimulatedTerminal& bad = *terminals_[0];
  SimulatedTerminal& good = *terminals_[1];
  // Garbage and withheld acknowledgements affect only the first terminal; the second must keep
  // working.
  bad.SendRaw("\x01\x02garbage\0"s);
  bad.SetFaults({.acknowledge = false});
  // Without acknowledgements the server's queue fills: it refuses once five places are left.
  int result = 0;
  int sent = 0;
  while ((result = control_.WriteToDisplay(ids[0], "x")) == 0 && sent < 40) ++sent;
  EXPECT_EQ(result, -77);
  EXPECT_LE(sent, 27);

  ASSERT_EQ(control_.BeginForm(ids[1], 2, 0), 0);
  control_.FormPutButton(ids[1], 1, "OK", 0);
  ASSERT_EQ(control_.SendForm(ids[1], 0), 0);
  ASSERT_TRUE(good.WaitForText("OK", kWait));
  good.Enter();
  ASSERT_TRUE(events_.WaitForms(ids[1], 1));

  // Acknowledging again frees the queue.
  bad.SetFaults({});
  // Polled, because the queue frees only as acknowledgements arrive.
  EXPECT_TRUE(Eventually([&] { return control_.WriteToDisplay(ids[0], "y") == 0; }));
  // The well-behaved terminal never lost its connection.
  EXPECT_EQ(events_.CountState(ids[1], 0), 0u);
}

TEST_F(VentraLoopbackTest, OversizedFormDataIsDroppedAndOrdinaryDataStillArrives) {
  int id = StartOne();
  SimulatedTerminal& t = *terminals_[0];
  // Each part holds 59 bytes: one M and three L parts make 236, and the N part of 20 brings the
  // total to 256, which the server drops.
  std::string piece(59, 'z');
  t.SendNumbered("M\xC0\x81" + piece);
  for (int k = 0; k < 3; ++k) t.SendNumbered("L\xC0\x81" + piece);  // 236 characters
  t.SendNumbered("N\xC0\x81" + std::string(20, 'z'));               // 256: dropped
  // An ordinary answer right after it, code 65 of form 1, still arrives.
  t.SendNumbered(
      "R\xC1\x81"
      "1700000000\rok");
  ASSERT_TRUE(events_.WaitForms(id, 1));
  std::vector<FormDataEvent> forms = events_.FormsOf(id);
  // Only the ordinary answer is reported, none for the oversized data.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].code, 65);
  EXPECT_EQ(forms[0].dat, "1700000000\rok");
  EXPECT_EQ(control_.FormGetText(id, -1), "20231114221320");
}

TEST_F(VentraLoopbackTest, DropRestoreAndFreshStart) {
  int id = StartOne();
  SimulatedTerminal& t = *terminals_[0];
  // Without acknowledgements the display text stays queued at the server through the drop.
  t.SetFaults({.acknowledge = false});
  ASSERT_EQ(control_.WriteToDisplay(id, "\x1BtA"), 0);
  ASSERT_TRUE(t.WaitForText("A", kWait));

  t.Drop();
  ASSERT_TRUE(events_.WaitState(id, 0));
  // While the terminal is down, writes fail with -109.
  EXPECT_EQ(control_.WriteToDisplay(id, "B"), -109);
  t.SetFaults({});
  t.Restore();
  ASSERT_TRUE(events_.WaitState(id, 1));
  ASSERT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.greetings == 2; }));
  EXPECT_EQ(t.State().last_greeting, 'I');
  // The unacknowledged display text came again and was recognised as already shown.
  EXPECT_TRUE(WaitTerminal(t, [](const TerminalState& s) { return s.duplicates >= 1; }));
  // displays stays at 1: the resent text was seen as a duplicate and not shown again.
  EXPECT_EQ(t.State().displays, 1);

  t.Fresh();
  // Fresh produces a second state 2; Wait already holds the lock, hence the Locked count.
  ASSERT_TRUE(events_.Wait([&] { return events_.CountStateLocked(id, 2) == 2; }));
  // One state 0 comes from Drop and one from the fresh start.
  EXPECT_EQ(events_.CountState(id, 0), 2u);
  // After the fresh start, writes are accepted again.
  ASSERT_EQ(control_.WriteToDisplay(id, "C"), 0);
  ASSERT_TRUE(t.WaitForText("C", kWait));
}

}  // namespace
}  // namespace termsim
