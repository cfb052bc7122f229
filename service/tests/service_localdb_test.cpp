// The service against simulated terminals and an embedded database with the host stand-in and a
// terminal list, with its own settings file, event store and data folder. A test session stands in
// for the session engine behind the hooks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/connection_settings.h"
#include "config/scramble.h"
#include "host_db/host_db.h"
#include "management/catalogue.h"
#include "management/net_message.h"
#include "platform/event_log.h"
#include "platform/machine_settings.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/error_texts/sql_hlasky.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_error.h"
#include "recording/sql/sql_literals.h"
#include "service/vardex_service.h"
#include "session/terminal.h"
#include "termsim/simulator.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // only ever reached when something is broken
// The end message as both geometries show it: a terminal that the control reports without graphic
// display drops to 4 x 20, where texts lose their diacritics.
constexpr const char* kEndRow1 = "Provoz termin";
constexpr const char* kEndRow2 = "byl ukon";

std::mt19937& Rng() {
  static std::mt19937 rng(std::random_device{}());
  return rng;
}
std::string RandomAddress() {
  return "127." + std::to_string(20 + Rng()() % 200) + "." + std::to_string(1 + Rng()() % 250) +
         "." + std::to_string(1 + Rng()() % 250);
}

// The session engine's stand-in: counts what the service tells it and draws a screen per start.
class TTestSession : public TSessionHooks {
 public:
  enum TMode { mNormal, mThrowServer, mThrowProcedure, mHang };

  void VentraOnConnect(TTerminal& T, bool connected) override {
    int n;
    {
      std::lock_guard lock(mu);
      n = connected ? ++connects[T.IP()] : ++disconnects[T.IP()];
      changed.notify_all();
    }
    if (connected) T.ShowFormInfo("Relace " + std::to_string(n), tsNone);
  }
  void VentraOnFormData(TTerminal& T, int32_t, int32_t, const std::string&) override {
    TMode mode;
    int n;
    {
      std::lock_guard lock(mu);
      n = ++formData[T.IP()];
      mode = modes[T.IP()];
      changed.notify_all();
    }
    switch (mode) {
      case mThrowServer:
        throw ESQLServerError(TSQLServerMessage{208, 16, 1, "", "", 1, "Invalid object name 'X'."});
      case mThrowProcedure:
        throw ESQLServerError(
            TSQLServerMessage{50000, 16, 1, "", "", 1, "2500127|Operace je uzavřena."});
      case mHang: {
        std::unique_lock lock(mu);
        ++hanging;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return;
      }
      case mNormal:
        T.ShowFormInfo("Data " + std::to_string(n), tsOk);
        return;
    }
  }
  void VentraOnTerminalData(TTerminal&, int32_t, int32_t, const std::string&, int32_t) override {}
  void VentraOnTerminalInput(TTerminal&, int32_t) override {}
  void VentraOnStartService(TSQL& SQL) override {
    TVariant v;
    SQL.SELECT("SELECT COUNT(*) FROM dbo.TabVardexSezTerm", {&v});  // the database is usable
    std::lock_guard lock(mu);
    ++startService;
  }

  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, kWait, done);
  }
  void SetMode(const std::string& ip, TMode m) {
    std::lock_guard lock(mu);
    modes[ip] = m;
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    changed.notify_all();
  }

  std::mutex mu;
  std::condition_variable changed;
  std::map<std::string, int> connects, disconnects, formData;
  std::map<std::string, TMode> modes;
  int startService = 0;
  int hanging = 0;
  bool released = false;
};

// A management client: frames and reads messages on its own thread.
class TTestManager {
 public:
  struct TMsg {
    int no = 0;
    std::vector<std::string> items;
  };

  TTestManager(uint16_t port, const std::string& local = "127.0.0.1") : FSocket(FIo) {
    FSocket.open(asio::ip::tcp::v4());
    FSocket.bind({asio::ip::make_address(local), 0});
    FSocket.connect({asio::ip::make_address("127.0.0.1"), port});
    FReader = std::thread([this] { Read(); });
  }
  ~TTestManager() {
    ::shutdown(FSocket.native_handle(), SHUT_RDWR);
    FReader.join();
  }

  void Send(int no, const TNetArgs& args = {}) {
    SendRaw(TNetMessage(no, args, TTypKodovaniUD::tkUTF8).GetNetMessage(true));
  }
  void Send(const TOutMessage& m) { Send(m.MsgNo, m.Args); }
  void SendRaw(const std::string& bytes) { asio::write(FSocket, asio::buffer(bytes)); }

  // Waits until a message of this number (and, with ip, for that terminal) has arrived.
  std::optional<TMsg> WaitFor(int no, const std::string& ip = "") {
    std::optional<TMsg> found;
    std::unique_lock lock(FMu);
    FChanged.wait_for(lock, kWait, [&] {
      for (const TMsg& m : FMessages) {
        if (m.no == no && (ip.empty() || (!m.items.empty() && m.items[0] == ip))) {
          found = m;
          return true;
        }
      }
      return FClosed;
    });
    return found;
  }
  std::vector<TMsg> Messages() {
    std::lock_guard lock(FMu);
    return FMessages;
  }
  void Clear() {
    std::lock_guard lock(FMu);
    FMessages.clear();
  }
  bool Has(int no) {
    for (const TMsg& m : Messages()) {
      if (m.no == no) return true;
    }
    return false;
  }
  // A 109 round trip: afterwards the service has accepted this connection and handled what it
  // sent before; the answers are cleared.
  bool Sync(const std::string& ip) {
    Send(MsgStavVsechTerminalu());
    const bool answered = WaitFor(108, ip).has_value();
    Clear();
    return answered;
  }
  bool WaitClosed() {
    std::unique_lock lock(FMu);
    return FChanged.wait_for(lock, kWait, [&] { return FClosed; });
  }

 private:
  void Read() {
    try {
      while (true) {
        std::string length(4, '\0');
        asio::read(FSocket, asio::buffer(length));
        std::string body(static_cast<size_t>(ReadLength(length)), '\0');
        asio::read(FSocket, asio::buffer(body));
        TNetMessage m(body, nullptr, TTypKodovaniUD::tkUTF8);
        TMsg msg{m.MsgNo(), {}};
        for (int i = 1; i <= m.ItemCount(); ++i) msg.items.push_back(m.ReadItem(i).AsString());
        std::lock_guard lock(FMu);
        FMessages.push_back(std::move(msg));
        FChanged.notify_all();
      }
    } catch (const std::exception&) {
      std::lock_guard lock(FMu);
      FClosed = true;
      FChanged.notify_all();
    }
  }

  asio::io_context FIo;
  asio::ip::tcp::socket FSocket;
  std::thread FReader;
  std::mutex FMu;
  std::condition_variable FChanged;
  std::vector<TMsg> FMessages;
  bool FClosed = false;
};

struct TTermDef {
  std::string name;
  bool blocked = false;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "svc.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    FRegistry = (FDir / "registry.ini").string();
    FEventStore = (FDir / "eventlog").string();
    setenv("VARDEX_REGISTRY", FRegistry.c_str(), 1);
    setenv("VARDEX_EVENTLOG", FEventStore.c_str(), 1);
    FServer = "(localdb)\\" + (FDir / "data").string();
    FPort = static_cast<uint16_t>(20000 + Rng()() % 40000);
  }
  void TearDown() override {
    StopService();
    FSimulator.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // The database Vyroba with the host stand-in, the system's core objects and these terminals.
  void PrepareDatabase(const std::vector<TTermDef>& terminals) {
    TSQL sql;
    std::string error;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
    try {
      for (const auto& s : hostdb::SchemaScripts()) sql.ExecSQL(s.Text);
    } catch (const std::exception& e) {
      GTEST_SKIP() << "the host stand-in does not load on the embedded engine yet: " << e.what();
    }
    TestDBStrukSrv(sql, "");
    FSimulator = std::make_unique<termsim::Simulator>();
    for (const TTermDef& d : terminals) {
      std::string address;
      for (int attempt = 0;; ++attempt) {
        address = RandomAddress();
        try {
          termsim::TerminalConfig config;
          config.address = address;
          config.port = FPort;
          FSimulator->Add(config);
          break;
        } catch (const std::system_error&) {
          if (attempt > 20) throw;
        }
      }
      FIPs.push_back(address);
      sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm (Blokovano, IP, nazev, parametry) VALUES (" +
                  std::string(d.blocked ? "1" : "0") + ", " + SQLStr(address) + ", " +
                  SQLStr(d.name) + ", N'')");
    }
  }

  void WriteSettings(int timeout, const std::string& remotePassword) {
    auto put = [&](const char* name, const std::string& value) {
      WriteMachineValue(FRegistry, kPripojeniKey, name, value);
    };
    put("Server", FServer);
    put("Login", "sa");
    put("Parametry", Scramble(kRegistryKey, "sqlheslo"));
    put("DB", "Vyroba");
    put("PortETH", std::to_string(FPort));
    put("TimeOutToDisconnect", std::to_string(timeout));
    if (!remotePassword.empty()) put("Parametry3", Scramble(kRegistryKey, remotePassword));
  }

  void StartService(TServiceOptions options = {}, int trayWaitRounds = 1) {
    options.ManagementAddress = "127.0.0.1";
    options.ManagementPort = 0;
    options.ConnectFirstInterval = 50ms;
    options.DisconnectSweepInterval = 200ms;
    options.TrayWaitRounds = trayWaitRounds;
    options.TrayWaitStep = 50ms;
    LoadSQLMsg(FSQLMsg);
    FEventLog = std::make_unique<EventLogWriter>("VardexService", EventStoreFolder(),
                                                 kApplicationLog, false);
    FService = std::make_unique<TVardexService>(ReadConnectionSettings(), FSession, *FEventLog,
                                                FSQLMsg, options);
    FServiceThread = std::thread([this] { FStarted = FService->Run(); });
    FManagementPort = FService->WaitManagementPort();
  }
  void StopService() {
    if (!FService) return;
    FService->RequestStop();
    if (FServiceThread.joinable()) FServiceThread.join();
    FSession.Release();
    FService.reset();
  }

  // The control refuses commands while a terminal's send window is full (-77), and the end message
  // ignores refusals: before a step that draws it, the terminals get time to acknowledge what
  // they were sent.
  static void LetTerminalsAcknowledge() { std::this_thread::sleep_for(600ms); }

  termsim::SimulatedTerminal& Terminal(size_t i) { return *FSimulator->Find(FIPs.at(i)); }
  bool Shows(size_t i, const std::string& text) {
    return Terminal(i).WaitForText(text,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
  }
  std::vector<std::string> EventTexts() {
    std::vector<std::string> texts;
    for (const EventRecord& r : EventStoreFile(FEventStore + "/" + kApplicationLog).ReadAll())
      for (const std::string& s : r.strings) texts.push_back(s);
    return texts;
  }
  int Count(std::map<std::string, int>& m, size_t i) {
    std::lock_guard lock(FSession.mu);
    return m[FIPs.at(i)];
  }

  std::filesystem::path FDir;
  std::string FRegistry, FEventStore, FServer;
  uint16_t FPort = 0;
  std::vector<std::string> FIPs;
  std::unique_ptr<termsim::Simulator> FSimulator;
  TTestSession FSession;
  TStrIniFile FSQLMsg;
  std::unique_ptr<EventLogWriter> FEventLog;
  std::unique_ptr<TVardexService> FService;
  std::thread FServiceThread;
  bool FStarted = false;
  uint16_t FManagementPort = 0;
};

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ServiceTest, TerminalsLoadConnectShowTheirScreensAndStopWithTheEndMessage) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}, {"Blokovaný", true}});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  StartService();
  EXPECT_TRUE(Shows(0, "Relace 1"));
  EXPECT_TRUE(Shows(1, "Relace 1"));
  // A blocked terminal gets the end message and no session.
  EXPECT_TRUE(Shows(2, kEndRow1));
  EXPECT_EQ(Count(FSession.connects, 2), 0);
  EXPECT_EQ(FSession.startService, 1);

  // Form data reaches the session of its terminal.
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 1"));

  LetTerminalsAcknowledge();
  FService->RequestStop();
  FServiceThread.join();
  EXPECT_TRUE(FStarted);
  EXPECT_FALSE(FService->HandlersStillRunning());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(Shows(i, kEndRow2)) << i;
    EXPECT_TRUE(Contains(Terminal(i).Rows(), kEndRow1)) << i;
  }
  EXPECT_EQ(Count(FSession.disconnects, 0), 1);
  EXPECT_EQ(Count(FSession.disconnects, 1), 1);
}

TEST_F(ServiceTest, ALostConnectionKeepsItsSessionWithinTheTimeOutOnly) {
  PrepareDatabase({{"Lis 1"}});
  if (IsSkipped()) return;
  WriteSettings(3, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));

  // Resumed within the time-out: the session is not told anything.
  Terminal(0).Drop();
  ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return !s.connected; }, 10s));
  Terminal(0).Restore();
  ASSERT_TRUE(Terminal(0).WaitUntil([](const auto& s) { return s.connected; }, 10s));
  Terminal(0).Button(0);
  ASSERT_TRUE(Shows(0, "Data 1"));
  EXPECT_EQ(Count(FSession.connects, 0), 1);
  EXPECT_EQ(Count(FSession.disconnects, 0), 0);

  // Lost for longer: the sweep ends the session, and the return starts a new one.
  Terminal(0).Drop();
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  Terminal(0).Restore();
  EXPECT_TRUE(Shows(0, "Relace 2"));
}

TEST_F(ServiceTest, TimeOutZeroEndsTheSessionAtOnce) {
  PrepareDatabase({{"Lis 1"}});
  if (IsSkipped()) return;
  WriteSettings(0, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  Terminal(0).Drop();
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  Terminal(0).Restore();
  EXPECT_TRUE(Shows(0, "Relace 2"));
}

TEST_F(ServiceTest, ManagersBlockDeleteAndReAddTerminals) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  ASSERT_TRUE(Shows(1, "Relace 1"));

  TTestManager manager(FManagementPort);
  TTestManager other(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  other.Send(MsgIdentTrayManager());
  ASSERT_TRUE(other.Sync(FIPs[1]));
  manager.Send(MsgStavVsechTerminalu());
  for (int no : {102, 112, 103, 107, 108}) ASSERT_TRUE(manager.WaitFor(no, FIPs[1])) << no;
  EXPECT_EQ(manager.WaitFor(103, FIPs[0])->items.at(1), "1");
  EXPECT_EQ(manager.WaitFor(107, FIPs[0])->items.at(1), "1.00");

  LetTerminalsAcknowledge();
  // Blocked: end message, session ended, relayed to the other manager; unblocked: new session.
  manager.Send(MsgBlokovano(FIPs[0], true));
  EXPECT_TRUE(Shows(0, kEndRow2)) << ::testing::PrintToString(Terminal(0).Rows());
  EXPECT_TRUE(other.WaitFor(104, FIPs[0]));
  EXPECT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[0]] == 1; }));
  manager.Send(MsgBlokovano(FIPs[0], false));
  EXPECT_TRUE(Shows(0, "Relace 2"));
  EXPECT_EQ(Count(FSession.formData, 0), 0);

  LetTerminalsAcknowledge();
  // Deleted: treated as blocked, also when it connects again.
  manager.Send(MsgTermDeleted(FIPs[1]));
  EXPECT_TRUE(Shows(1, kEndRow2));
  EXPECT_TRUE(FSession.WaitFor([&] { return FSession.disconnects[FIPs[1]] == 1; }));
  EXPECT_TRUE(other.WaitFor(110, FIPs[1]));

  // Added again: the record comes back and its session restarts; the other manager hears of it.
  manager.Send(MsgTermAdded(FIPs[1], 2, "VYROBA"));
  EXPECT_TRUE(Shows(1, "Relace 2"));
  EXPECT_TRUE(other.WaitFor(111, FIPs[1]));
  EXPECT_TRUE(other.WaitFor(103, FIPs[1]));
  // A 111 for an unknown database changes nothing and reaches no one.
  other.Clear();
  manager.Send(MsgTermAdded("127.9.9.9", 5, "Neznama"));
  manager.Send(MsgStavVsechTerminalu());
  ASSERT_TRUE(manager.WaitFor(108, FIPs[1]));
  EXPECT_FALSE(other.Has(111));

  LetTerminalsAcknowledge();
  // A manager's stop request ends the service.
  manager.Send(MsgStopService());
  FServiceThread.join();
  EXPECT_TRUE(manager.WaitClosed());
  EXPECT_TRUE(Shows(0, kEndRow2));
}

TEST_F(ServiceTest, RemoteLoginByChallenge) {
  PrepareDatabase({});
  if (IsSkipped()) return;
  WriteSettings(15, "Tajné-heslo");
  StartService();

  auto login = [&](TTestManager& m, const std::string& password, const std::string& challenge) {
    const std::string key = Unscramble(kChallengeKey, challenge);
    m.Send(MsgChallengeAnswer(Scramble(key, password)));
  };
  auto challengeOf = [&](TTestManager& m) {
    m.Send(MsgChallengeRequest());
    auto c = m.WaitFor(118);
    return c ? c->items.at(0) : std::string();
  };

  // Wrong password: refused, and the connection may try again.
  TTestManager a(FManagementPort);
  const std::string challengeA = challengeOf(a);
  ASSERT_EQ(Unscramble(kChallengeKey, challengeA).size(), 17u);
  login(a, "spatne", challengeA);
  EXPECT_TRUE(a.WaitFor(120));
  EXPECT_FALSE(a.Has(119));

  // The right password answered on another connection's challenge is refused.
  std::this_thread::sleep_for(5ms);  // a later accept, so the two challenges differ
  TTestManager b(FManagementPort);
  login(b, "Tajné-heslo", challengeA);
  EXPECT_TRUE(b.WaitFor(120));

  // The right answer on its own challenge logs in and carries the SQL password scrambled.
  login(a, "Tajné-heslo", challengeA);
  const auto accepted = a.WaitFor(119);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->items.at(0), FServer);
  EXPECT_EQ(accepted->items.at(1), "Vyroba");
  EXPECT_EQ(accepted->items.at(2), "sa");
  EXPECT_NE(accepted->items.at(3), "sqlheslo");
  EXPECT_EQ(Unscramble(kTransferKey, accepted->items.at(3)), "sqlheslo");

  // Unadmitted connections: only 115 to 117 count, and 115/116 only from 127.0.0.1.
  TTestManager stranger(FManagementPort, "127.0.0.2");
  stranger.Send(MsgIdentTrayManager());
  stranger.Send(MsgStopService());
  b.Send(MsgStopService());
  b.Send(MsgStavVsechTerminalu());
  a.Send(MsgStavVsechTerminalu());  // admitted; no terminals, so no answer
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(FService->Terminating());
  EXPECT_FALSE(stranger.Has(114));
}

TEST_F(ServiceTest, NoConfiguredRemotePasswordRefusesEveryAnswer) {
  PrepareDatabase({});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  StartService();
  TTestManager m(FManagementPort);
  m.Send(MsgChallengeRequest());
  const auto challenge = m.WaitFor(118);
  ASSERT_TRUE(challenge);
  const std::string key = Unscramble(kChallengeKey, challenge->items.at(0));
  for (const std::string& offered : {std::string(), kScrambleMarker}) {
    m.Clear();
    m.Send(MsgChallengeAnswer(Scramble(key, offered)));
    EXPECT_TRUE(m.WaitFor(120));
  }
  m.Send(MsgChallengeAnswer("M0"));  // does not unscramble
  m.Send(MsgStopService());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(FService->Terminating());
}

TEST_F(ServiceTest, AThrowingHookNeverStopsTheService) {
  PrepareDatabase({{"Lis 1"}, {"Lis 2"}});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));
  ASSERT_TRUE(Shows(1, "Relace 1"));
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  ASSERT_TRUE(manager.Sync(FIPs[0]));

  // A server error below 50000: status description, event store and terminal.
  FSession.SetMode(FIPs[0], TTestSession::mThrowServer);
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "!!! CHYBA !!!"));
  EXPECT_TRUE(Shows(0, "[208]"));
  const auto status = manager.WaitFor(102, FIPs[0]);
  ASSERT_TRUE(status);
  EXPECT_NE(status->items.at(1).find("!!! CHYBA !!!"), std::string::npos);
  EXPECT_TRUE(Contains(EventTexts(), "Chyba VentraOnFormData:\r"));

  // A procedure's own message (50000 and above): shown, not logged.
  const size_t logged = EventTexts().size();
  FSession.SetMode(FIPs[1], TTestSession::mThrowProcedure);
  Terminal(1).Button(0);
  EXPECT_TRUE(Shows(1, "Operace je uzav"));
  EXPECT_EQ(EventTexts().size(), logged);

  // The service still serves both terminals.
  FSession.SetMode(FIPs[0], TTestSession::mNormal);
  Terminal(0).Button(0);
  EXPECT_TRUE(Shows(0, "Data 2"));
}

TEST_F(ServiceTest, GarbageFloodsCostBoundedMemoryAndOthersStayServed) {
  PrepareDatabase({{"Lis 1"}});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  StartService();
  ASSERT_TRUE(Shows(0, "Relace 1"));

  TTestManager flood(FManagementPort);
  TTestManager endless(FManagementPort);
  flood.Send(MsgIdentLocalManager());
  endless.Send(MsgIdentLocalManager());
  endless.SendRaw(std::string("\xff\xff\xff\x7f", 4));  // a message that never ends
  const std::string garbage(64 * 1024, '\x5a');
  for (int i = 0; i < 64; ++i) {  // 4 MiB in all, bounded
    flood.SendRaw(garbage);
    endless.SendRaw(garbage);
  }
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  manager.Send(MsgStavVsechTerminalu());
  EXPECT_TRUE(manager.WaitFor(108, FIPs[0]));
}

TEST_F(ServiceTest, StoppingWhileAHandlerHangsEndsAfterTheBoundedWait) {
  PrepareDatabase({{"Lis 1"}});
  if (IsSkipped()) return;
  WriteSettings(15, "");
  TServiceOptions options;
  options.StopWaitRounds = 5;
  options.StopWaitStep = 20ms;
  StartService(options);
  ASSERT_TRUE(Shows(0, "Relace 1"));
  FSession.SetMode(FIPs[0], TTestSession::mHang);
  Terminal(0).Button(0);
  ASSERT_TRUE(FSession.WaitFor([&] { return FSession.hanging == 1; }));
  LetTerminalsAcknowledge();

  FService->RequestStop();
  FServiceThread.join();  // returns although the handler still hangs
  EXPECT_TRUE(FService->HandlersStillRunning());
  EXPECT_TRUE(Shows(0, kEndRow2));
  FSession.Release();
  FService.reset();  // waits for the released handler
}

TEST_F(ServiceTest, IncompleteConfigurationEndsAtStart) {
  WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)");
  StartService();
  FServiceThread.join();
  EXPECT_FALSE(FStarted);
  EXPECT_EQ(FManagementPort, 0);
  EXPECT_TRUE(Contains(EventTexts(), "Vardex není korektně nastaven."));
}

TEST_F(ServiceTest, AnUnreachableServerStopsTheServiceAfterItsAttempts) {
  WriteSettings(15, "");
  // A data folder that is a file cannot be reached.
  const std::string file = (FDir / "soubor").string();
  std::ofstream(file) << "x";
  WriteMachineValue(FRegistry, kPripojeniKey, "Server", "(localdb)\\" + file);
  TServiceOptions options;
  options.ConnectAttempts = 3;
  options.ConnectRetryInterval = 100ms;
  StartService(options, 400);
  TTestManager tray(FManagementPort);
  tray.Send(MsgIdentTrayManager());
  FServiceThread.join();
  EXPECT_TRUE(FStarted);
  EXPECT_TRUE(Contains(EventTexts(), "Nelze se připojit k SQL serveru.\r"));
  const auto report = tray.WaitFor(114);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->items.at(0).rfind("Nelze se připojit k SQL serveru.\r", 0), 0u);
}

}  // namespace
}  // namespace vardex
