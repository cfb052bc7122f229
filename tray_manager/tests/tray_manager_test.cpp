/*
 * Exercises TTrayManager through a fake TTrayPort that records each request the manager makes of
 * the tray form, and also exercises the start checks in CheckTrayStart. The fixture builds a
 * manager around the fake and around a clock that the tests move by hand. The fake calls back into
 * the manager when an open connection is closed, so disconnections arrive during the manager's own
 * calls. Each test calls the manager's event handlers in the order the form would. It then
 * compares the recorded calls, the sent message numbers, the tooltip, the icon index and the
 * balloon text.
 */
#include "tray_manager/tray_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray_manager/start_checks.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Records what the form is asked to do; a connection that is open reports its closing at once,
// as a socket does.
class FakePort : public TTrayPort {
 public:
  // Set after the manager exists, since the manager is built with the port. CloseConnection calls
  // back through this pointer.
  TTrayManager* manager = nullptr;
  int trayAvailableAfter = 0;  // attempts that fail before the icon shows
  bool installed = true;
  bool connected = false;
  std::vector<std::string> calls;
  std::vector<int> sent;
  std::string toolTip;
  int iconIndex = -1;
  std::string balloon;

  // Succeeds once trayAvailableAfter has counted down to zero. With 3, the first three calls fail
  // (3, 2, 1) and the fourth succeeds. With 0, the first call succeeds.
  bool ShowTrayIcon() override {
    calls.push_back("ShowTrayIcon");
    return trayAvailableAfter-- <= 0;
  }
  void StartTrayRetry() override { calls.push_back("StartTrayRetry"); }
  bool ServiceInstalled() override { return installed; }
  void OpenConnection() override { calls.push_back("OpenConnection"); }
  // Only an open connection reports its closing, and it does so inside this call, so the manager
  // gets OnDisconnected while its own call to CloseConnection is still running.
  void CloseConnection() override {
    calls.push_back("CloseConnection");
    if (connected) {
      connected = false;
      manager->OnDisconnected();
    }
  }
  void Send(const TOutMessage& message) override { sent.push_back(message.MsgNo); }
  void StartConnectTimer() override { calls.push_back("StartConnectTimer"); }
  void StopConnectTimer() override { calls.push_back("StopConnectTimer"); }
  void ShowState(const std::string& tip, int index) override {
    toolTip = tip;
    iconIndex = index;
  }
  void ShowBalloon(const std::string& text) override { balloon = text; }
  void ClearBalloon() override { balloon.clear(); }
  void OpenManagerWindow() override { calls.push_back("OpenManagerWindow"); }
  void StartService(const std::string& commandLine) override {
    calls.push_back("StartService " + commandLine);
  }
  void ShowError(const std::string& text) override { calls.push_back("ShowError " + text); }
  void EndProgram() override { calls.push_back("EndProgram"); }

  // Counts exact matches only, so a call recorded with an argument, such as StartService with its
  // command line, must be looked up by its full text.
  size_t Count(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
};

class TrayManager : public ::testing::Test {
 protected:
  // The clock lambda reads the fixture's now on every call, so tests move time by changing that
  // field.
  TrayManager() : manager(port, [this] { return now; }) { port.manager = &manager; }

  // Marks the fake connected before notifying, so a later CloseConnection reports the
  // disconnection back to the manager.
  void Connected() {
    port.connected = true;
    manager.OnConnected();
  }
  void Receive(int msgNo, const TNetArgs& args) {
    TNetMessage m(msgNo, args, TTypKodovaniUD::tkUTF8);
    manager.OnMessage(m);
  }

  Clock::time_point now = Clock::time_point{} + 1000h;
  // Declared before manager because members are built in declaration order and the manager is
  // given this port in its constructor.
  FakePort port;
  TTrayManager manager;
};

const std::string kStopped = "Vardex - Služba je ZASTAVENA.";
const std::string kRunning = "Vardex - Služba je AKTIVNÍ.";
const std::string kNotInstalled = "Vardex - Služba NENÍ nainstalována.";

TEST_F(TrayManager, StartShowsTheUnitsStateAndConnects) {
  manager.Create(false);
  EXPECT_EQ(port.toolTip, kStopped);
  EXPECT_EQ(port.iconIndex, 0);
  EXPECT_EQ(port.Count("OpenConnection"), 1u);
  EXPECT_EQ(port.Count("OpenManagerWindow"), 0u);

  // A second manager, built without the fixture's clock and around its own fake, checks a first
  // start with the service not installed.
  FakePort bare;
  bare.installed = false;
  TTrayManager other(bare);
  bare.manager = &other;
  other.Create(true);
  EXPECT_EQ(bare.toolTip, kNotInstalled);
  EXPECT_FALSE(other.MenuState().SpustitEnabled);
  EXPECT_EQ(bare.Count("OpenManagerWindow"), 1u);  // "/FirstStart", once
}

TEST_F(TrayManager, TheConnectionIsTheRunningStateAndItsLossStartsTheTimer) {
  manager.Create(false);
  Connected();
  // Connecting sends exactly one message, number 115.
  EXPECT_EQ(port.sent, std::vector<int>{115});
  EXPECT_EQ(port.toolTip, kRunning);
  EXPECT_EQ(port.iconIndex, 1);
  EXPECT_EQ(manager.Stav(), ssRunning);

  port.connected = false;
  manager.OnDisconnected();
  EXPECT_EQ(port.toolTip, kStopped);
  EXPECT_EQ(port.iconIndex, 0);
  EXPECT_EQ(port.Count("StartConnectTimer"), 1u);

  // The timer connects again, and a refused connection waits for the next round.
  port.calls.clear();
  // calls was cleared, so this list holds only what the timer tick does. The fake is no longer
  // connected, so closing reports nothing back.
  manager.OnConnectTimer();
  EXPECT_EQ(port.calls,
            (std::vector<std::string>{"StopConnectTimer", "CloseConnection", "OpenConnection"}));
  // An error while stopped starts the connect timer again, and the single count here is that
  // restart.
  manager.OnError();
  EXPECT_EQ(port.Count("StartConnectTimer"), 1u);
  EXPECT_EQ(manager.Stav(), ssStop);
}

TEST_F(TrayManager, ReconnectingFromTheRunningStateNeedsNoTimer) {
  manager.Create(false);
  Connected();
  port.calls.clear();
  // An error on the running connection connects again at once; closing the old connection on
  // the way is no disconnection that would wait for the timer.
  manager.OnError();
  // No StartConnectTimer appears, even though the fake reported a disconnection from inside
  // CloseConnection.
  EXPECT_EQ(port.calls, (std::vector<std::string>{"CloseConnection", "OpenConnection"}));
  EXPECT_EQ(manager.Stav(), ssStop);
}

TEST_F(TrayManager, MenuRulesFollowTheState) {
  struct Case {
    TStavSluzby stav;
    bool spustit, zastavit;
  } cases[] = {{ssNotInstalled, false, false}, {ssStop, true, false}, {ssRunning, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(TrayMenuState(c.stav).SpustitEnabled, c.spustit) << c.stav;
    EXPECT_EQ(TrayMenuState(c.stav).ZastavitEnabled, c.zastavit) << c.stav;
  }
  std::vector<std::string> order;
  // Separators have empty captions and are shown as "-", and "*" marks the default item.
  for (const TTrayMenuItem& item : TrayMenuItems())
    order.push_back(item.Caption.empty() ? "-" : item.Caption + (item.Default ? "*" : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"Vardex - Správce*", "-", "Spustit", "Zastavit", "-",
                                             "O programu", "Ukončit"}));
  EXPECT_EQ(ManagerWindowArgs(false), std::vector<std::string>{"/konf"});
  EXPECT_EQ(ManagerWindowArgs(true), (std::vector<std::string>{"/konf", "/NoLock"}));
}

TEST_F(TrayManager, StartAndStopActOnlyInTheirStates) {
  manager.Create(false);
  manager.Zastavit();  // stopped: nothing to stop
  EXPECT_TRUE(port.sent.empty());
  manager.Spustit();
  EXPECT_EQ(port.Count("StartService sc.exe start VardexService"), 1u);
  // Exit code 0 shows no error, while 126 shows the authorisation message exactly once.
  manager.OnStartServiceDone(0);
  manager.OnStartServiceDone(126);  // refused authorisation
  EXPECT_EQ(port.Count("ShowError K vykonání dané akce nemáte dostatečná oprávnění."), 1u);

  Connected();
  manager.Spustit();  // running: nothing to start
  EXPECT_EQ(port.Count("StartService sc.exe start VardexService"), 1u);
  manager.Zastavit();
  // 115 comes from connecting and 101 from the stop request.
  EXPECT_EQ(port.sent, (std::vector<int>{115, 101}));
}

TEST_F(TrayManager, ErrorReportsShowABalloonThatALaterStateChangeClears) {
  manager.Create(false);
  Connected();
  // A state description leaves the balloon empty; only an error report shows one.
  Receive(nmPopisStavu, {"10.0.0.5", "ignored"});
  EXPECT_EQ(port.balloon, "");
  Receive(nmErrorReport, {"Databáze nedostupná"});
  EXPECT_EQ(port.balloon, "Databáze nedostupná");

  // The balloon is kept at exactly five seconds and cleared one millisecond later, so the limit is
  // inclusive. The clearing is checked on the connect timer's tick.
  now += 5s;  // not more than the balloon's time: the text stays
  manager.OnConnectTimer();
  EXPECT_EQ(manager.BalloonHint(), "Databáze nedostupná");
  EXPECT_EQ(port.balloon, "Databáze nedostupná");

  now += 1ms;
  manager.OnConnectTimer();
  EXPECT_EQ(manager.BalloonHint(), "");
  EXPECT_EQ(port.balloon, "");

  // A clock set back before the balloon's time clears it as well.
  Receive(nmErrorReport, {"Druhá chyba"});
  now -= 1s;
  manager.OnConnectTimer();
  EXPECT_EQ(port.balloon, "");
}

TEST_F(TrayManager, ANotificationAreaThatNeverComesEndsTheProgramAfterThirtyRetries) {
  port.trayAvailableAfter = 1000;
  manager.Create(true);
  // The bound of 100 keeps the loop finite if the manager never ends the program.
  for (int i = 0; i < 100 && port.Count("EndProgram") == 0; ++i) manager.OnTrayRetry();
  // One attempt comes from Create and thirty from retries. The thirtieth retry's failure ends the
  // program instead of arming another retry.
  EXPECT_EQ(port.Count("ShowTrayIcon"), 31u);
  EXPECT_EQ(port.Count("StartTrayRetry"), 30u);
  EXPECT_EQ(port.Count("EndProgram"), 1u);
  EXPECT_EQ(port.Count("OpenConnection"), 0u);
  EXPECT_EQ(port.Count("OpenManagerWindow"), 0u);
}

TEST_F(TrayManager, ANotificationAreaThatComesLateIsUsed) {
  port.trayAvailableAfter = 3;
  manager.Create(true);
  for (int i = 0; i < 3; ++i) manager.OnTrayRetry();
  // Create's failing attempt plus three retries makes four calls. The last one succeeds with the
  // counter at zero, after which the window and connection open once each.
  EXPECT_EQ(port.Count("ShowTrayIcon"), 4u);
  EXPECT_EQ(port.Count("OpenManagerWindow"), 1u);
  EXPECT_EQ(port.Count("OpenConnection"), 1u);
  EXPECT_EQ(port.Count("EndProgram"), 0u);
}

TEST_F(TrayManager, ClosingEndsWithoutReconnecting) {
  manager.Create(false);
  Connected();
  port.calls.clear();
  // Close stops the timer, closes the connection and ends the program, in that order.
  manager.Close();
  EXPECT_EQ(port.calls,
            (std::vector<std::string>{"StopConnectTimer", "CloseConnection", "EndProgram"}));
  EXPECT_EQ(manager.Stav(), ssRunning);  // the closing connection changes nothing any more
  // After Close, neither a timer tick nor a second Close reopens the connection or ends the
  // program again.
  manager.OnConnectTimer();
  manager.Close();
  EXPECT_EQ(port.Count("OpenConnection"), 0u);
  EXPECT_EQ(port.Count("EndProgram"), 1u);
}

TEST(TrayStart, ChecksRunInOrderAndTheFirstFailureDecides) {
  struct Case {
    bool user, sql, helper, control;
    const char* version;
    bool run;
    const char* text;
  } cases[] = {
      {true, true, true, true, "1.20a1", true, ""},
      {true, true, true, true, "2.0", true, ""},
      {false, false, false, false, "0", false, ""},  // ends silently
      {true, false, false, false, "0", false, ""},   // the SQL client check showed its own box
      {true, true, false, false, "0", false,
       "ActiveX komponentu \"Kelvar.dll\" nelze nainstalovat."},
      {true, true, true, false, "0", false,
       "ActiveX komponentu \"Ventra.ocx\" nelze nainstalovat."},
      {true, true, true, true, "1.19", false,
       "Je vyžadována novější verze ActiveX komponenty \"Ventra.ocx\"."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    TTrayStartChecks checks;
    // Each check records its name and then returns its result through the comma operator, so asked
    // shows which checks ran and in what order.
    checks.UserMayManage = [&] { return asked.push_back("user"), c.user; };
    checks.SQLClient = [&] { return asked.push_back("sql"), c.sql; };
    checks.Registration.HelperRegistered = [&] { return asked.push_back("helper"), c.helper; };
    checks.Registration.ControlRegistered = [&] { return asked.push_back("control"), c.control; };
    checks.Registration.ControlVersion = [&] {
      asked.push_back("version");
      return std::string(c.version);
    };
    // When all four checks pass, the version decides: "1.20a1" and "2.0" pass, and "1.19" fails. A
    // failed user or SQL check gives an empty ErrorText.
    const TTrayStartVerdict verdict = CheckTrayStart(checks);
    EXPECT_EQ(verdict.Run, c.run) << c.text;
    EXPECT_EQ(verdict.ErrorText, c.text);
    // Nothing is asked after the first failure.
    const std::vector<std::string> all{"user", "sql", "helper", "control", "version"};
    const bool oks[] = {c.user, c.sql, c.helper, c.control};
    // expected counts the leading checks that passed. The check that fails is also asked, or the
    // version when all four pass, hence the +1. For example, with user and sql true and helper
    // false, expected is 2 and asked must be user, sql, helper.
    size_t expected = 0;
    while (expected < 4 && oks[expected]) ++expected;
    EXPECT_EQ(asked, std::vector<std::string>(all.begin(), all.begin() + expected + 1)) << c.text;
  }
}

}  // namespace
}  // namespace vardex
