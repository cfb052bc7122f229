// The control's surface: the serving object, server states, argument checks and error codes
// that need no terminal on the other end.
#include <gtest/gtest.h>

#include "event_recorder.h"
#include "fake_terminal.h"
#include "ventra/Ventra.h"

namespace ventra {
namespace {

using testing::EventRecorder;

// Every test gets a control with broadcast off, a random port and the recorder advised. TearDown
// unadvises the recorder before the fixture's members are destroyed.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_.SetBroadcast(false);
    control_.SetPort(testing::RandomPort());
    control_.Advise(&events_);
  }
  void TearDown() override { control_.Unadvise(&events_); }

  // Declared before control_, so the recorder is destroyed after the control.
  EventRecorder events_;
  CVentraCtrl control_;
};

// Only the fixture's control serves. A second object answers -100 from every serving call and "!"
// from FormGetText, while GetVersion gives both objects the same answer.
TEST_F(ControlTest, SecondControlObjectDoesNotServe) {
  CVentraCtrl second;
  EXPECT_EQ(second.InitServer(), -100);
  EXPECT_EQ(second.StartServer(), -100);
  EXPECT_EQ(second.TerminalCount(), -100);
  EXPECT_EQ(second.AddTerminal("127.0.0.1"), -100);
  EXPECT_EQ(second.BeginForm(0, 1, 0), -100);
  EXPECT_EQ(second.FormGetText(0, 0), "!");
  EXPECT_EQ(second.GetVersion(), "1.20a1");
  EXPECT_EQ(control_.GetVersion(), "1.20a1");
}

TEST_F(ControlTest, PropertiesAndServerStates) {
  CVentraCtrl& c = control_;
  // ResetState brings back port 1234 and broadcast on to the default address, so the fixture's
  // broadcast and port settings must be applied again below.
  c.ResetState();
  EXPECT_EQ(c.GetPort(), 1234);
  EXPECT_EQ(c.GetBroadcastAddr(), "192.168.1.255");
  EXPECT_TRUE(c.GetBroadcast());
  c.SetBroadcast(false);

  // Before InitServer, StartServer gives -185 and the other calls give -191. FormGetText shows
  // failure as "!" rather than as a number.
  EXPECT_EQ(c.StartServer(), -185);
  EXPECT_EQ(c.StopServer(), -191);
  EXPECT_EQ(c.TerminalCount(), -191);
  EXPECT_EQ(c.AddTerminal("127.0.0.1"), -191);
  EXPECT_EQ(c.WriteToDisplay(0, "x"), -191);
  EXPECT_EQ(c.FormGetText(0, -1), "!");

  // Port 0, 65001 and negative ports are refused by InitServer.
  for (int bad : {0, 65001, -5}) {
    c.SetPort(bad);
    EXPECT_EQ(c.InitServer(), -182) << bad;
  }
  c.SetPort(testing::RandomPort());
  // Too few parts, an octet of 256, letters and an empty string are all refused with -181.
  for (const char* bad : {"192.168.1", "192.168.1.256", "a.b.c.d", ""}) {
    c.SetBroadcastAddr(bad);
    EXPECT_EQ(c.InitServer(), -181) << bad;
  }
  c.SetBroadcastAddr("127.255.255.255");
  EXPECT_EQ(c.InitServer(), 0);
  EXPECT_EQ(c.StartServer(), 0);
  // A second start while running gives -20. A second stop gives -191, the same as a server that
  // was never started.
  EXPECT_EQ(c.StartServer(), -20);
  EXPECT_EQ(c.TerminalCount(), 0);
  EXPECT_EQ(c.StopServer(), 0);
  EXPECT_EQ(c.StopServer(), -191);
  EXPECT_EQ(c.StartServer(), 0);  // initialised stays after a stop
  EXPECT_EQ(c.InitServer(), 0);   // stops the running server
  EXPECT_EQ(c.TerminalCount(), -191);
}

TEST_F(ControlTest, TerminalListAndChecksWithoutConnection) {
  CVentraCtrl& c = control_;
  ASSERT_EQ(c.InitServer(), 0);
  ASSERT_EQ(c.StartServer(), 0);
  // Nobody listens at these addresses: the terminals stay unconnected.
  const std::string a = testing::RandomLoopbackAddress();
  // An invalid address gives -181, while null and empty give -4. Adding a known address returns
  // its existing id, and a new address gets the next id.
  EXPECT_EQ(c.AddTerminal("10.0.0.256"), -181);
  EXPECT_EQ(c.AddTerminal(nullptr), -4);
  EXPECT_EQ(c.AddTerminal(""), -4);
  int id = c.AddTerminal(a.c_str());
  EXPECT_EQ(id, 0);
  EXPECT_EQ(c.AddTerminal(a.c_str()), id);
  EXPECT_EQ(c.AddTerminal("127.1.2.3"), 1);
  EXPECT_EQ(c.TerminalCount(), 2);
  // The NewTerminal event carries the new id, with the address as its text.
  ASSERT_TRUE(events_.WaitEvent("NewTerminal", id, [&](const auto& e) { return e.text == a; }));

  std::string text;
  int ip = 0;
  EXPECT_EQ(c.GetTerminalInfo(1, text, ip), 0);
  EXPECT_EQ(text, "127.1.2.3");
  EXPECT_EQ(ip, 127 + 256 * 1 + 65536 * 2 + 16777216 * 3);
  // A terminal that never connected still answers with 0, with "N/A" in each text.
  EXPECT_EQ(c.GetDeviceMACaddress(id, text), 0);
  EXPECT_EQ(text, "N/A");
  std::string date;
  EXPECT_EQ(c.GetTerminalVersion(id, text, date), 0);
  EXPECT_EQ(text + date, "N/AN/A");
  EXPECT_EQ(c.GetDeviceDescription(id, text), 0);
  EXPECT_EQ(text, "N/A");

  // Per-terminal checks in their order: unknown id, then the terminal's state.
  EXPECT_EQ(c.BeginForm(7, 1, 0), -101);
  EXPECT_EQ(c.GetTerminalInfo(-1, text, ip), -101);
  EXPECT_EQ(c.FormGetText(7, 0), "!");
  // A null text gives -4 before the state check gives -109. Likewise SendToPort checks its port (3
  // fails, 0 passes) before the state.
  EXPECT_EQ(c.WriteToDisplay(id, nullptr), -4);
  EXPECT_EQ(c.WriteToDisplay(id, "x"), -109);
  EXPECT_EQ(c.BeginForm(id, 1, 0), -109);
  EXPECT_EQ(c.FormOpen(id), -109);
  EXPECT_EQ(c.FormClose(id, 0, -1), -109);
  EXPECT_EQ(c.StartDisplayCommands(id), -109);
  EXPECT_EQ(c.Beep(id, 3), -109);
  EXPECT_EQ(c.PlaySound(id, "a"), -109);
  EXPECT_EQ(c.SetOutput(id, 1), -109);
  EXPECT_EQ(c.SetBarcodeScannerState(id, true), -109);
  EXPECT_EQ(c.GetDigitalInputState(id), -109);
  EXPECT_EQ(c.SendToPort(id, 3, "x", 1), -4);
  EXPECT_EQ(c.SendToPort(id, 0, "x", 1), -109);
  // These calls give FormBuilder's own refusals from encoding_test: -1 with no form being built,
  // -202 with no display batch, and -4 for an out-of-range font.
  EXPECT_EQ(c.SendForm(id, 0), -1);
  EXPECT_EQ(c.FormPutText(id, "x"), -1);
  EXPECT_EQ(c.FormSetEditBox(id, 0, "x"), -1);
  EXPECT_EQ(c.SendDisplayCommands(id), -202);
  EXPECT_EQ(c.DisplayText(id, "x"), -202);
  EXPECT_EQ(c.FormChooseFont(id, 10), -4);
  EXPECT_EQ(c.FormKeybCommand(id, 0, 1, 0), -1);

  // A restart forgets every terminal and counts ids from 0 again.
  EXPECT_EQ(c.StopServer(), 0);
  // After the stop the old id is unknown, so FormGetText gives "!".
  EXPECT_EQ(c.FormGetText(id, 0), "!");
  EXPECT_EQ(c.StartServer(), 0);
  EXPECT_EQ(c.TerminalCount(), 0);
  EXPECT_EQ(c.AddTerminal("127.1.2.3"), 0);
  EXPECT_EQ(c.StopServer(), 0);
}

}  // namespace
}  // namespace ventra
