// A fixture for the service against simulated terminals and an embedded database with the host
// stand-in and a terminal list, with its own settings file, event store and data folder. By default
// a test session stands in for the session engine behind the hooks.
#pragma once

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
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_error.h"
#include "recording/sql/sql_literals.h"
#include "recording/sql/testing/backend_params.h"
#include "service/vardex_service.h"
#include "session/terminal.h"
#include "termsim/simulator.h"

namespace vardex::servicetest {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // only ever reached when something is broken
// The end message as both geometries show it: a terminal that the control reports without graphic
// display drops to 4 x 20, where texts lose their diacritics.
constexpr const char* kEndRow1 = "Provoz termin";
constexpr const char* kEndRow2 = "byl ukon";

inline std::mt19937& Rng() {
  static std::mt19937 rng(std::random_device{}());
  return rng;
}
inline std::string RandomAddress() {
  return "127." + std::to_string(20 + Rng()() % 200) + "." + std::to_string(1 + Rng()() % 250) +
         "." + std::to_string(1 + Rng()() % 250);
}

// The session engine's stand-in: counts what the service tells it and draws a screen per start.
class TTestSession : public TSessionHooks {
 public:
  enum TMode { mNormal, mThrowServer, mThrowProcedure, mHang, mWrite };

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
      case mWrite:  // a change of the terminal's own row in the database
        T.MultiThreadSQL()->ExecSQL(
            "UPDATE dbo.TabVardexSezTerm SET nazev = nazev + N'.' WHERE IP = " + SQLStr(T.IP()),
            "test");
        [[fallthrough]];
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
  TTermDef(std::string n, bool b = false, std::string p = "",
           termsim::DisplayKind d = termsim::DisplayKind::kGraphic)
      : name(std::move(n)), blocked(b), parameters(std::move(p)), display(d) {}
  std::string name;
  bool blocked = false;
  std::string parameters;  // the terminal's parameters text as the terminal list stores it
  termsim::DisplayKind display = termsim::DisplayKind::kGraphic;
};

class ServiceTest : public ::testing::Test {
 protected:
  // In process unless a fixture runs its tests through ODBC as well.
  virtual testing::TSQLBackend Backend() const { return testing::TSQLBackend::InProcess; }

  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "svc.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    FRegistry = (FDir / "registry.ini").string();
    FEventStore = (FDir / "eventlog").string();
    setenv("VARDEX_REGISTRY", FRegistry.c_str(), 1);
    setenv("VARDEX_EVENTLOG", FEventStore.c_str(), 1);
    FBackend = std::make_unique<testing::TLocalDBBackend>(Backend(), FDir / "data");
    FServer = FBackend->Server();
    FPort = static_cast<uint16_t>(20000 + Rng()() % 40000);
  }
  void TearDown() override {
    StopService();
    FSimulator.reset();
    FBackend.reset();
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // An empty database Vyroba, made as on SQL Server through master.
  void CreateDatabase() {
    TSQL master;
    std::string error;
    ASSERT_TRUE(master.OpenSQLServer("VardexTest", error, FServer, "master", FBackend->UserName(),
                                     FBackend->Password(), FBackend->NTAuthority()))
        << error;
    master.ExecSQL("CREATE DATABASE Vyroba");
  }

  // The database Vyroba with the host stand-in, the system's core objects and these terminals.
  // With demoData also the demo plant (workers, workplaces, orders) of the host stand-in.
  void PrepareDatabase(const std::vector<TTermDef>& terminals, bool demoData = false) {
    ASSERT_NO_FATAL_FAILURE(CreateDatabase());
    TSQL sql;
    std::string error;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", FBackend->UserName(),
                                  FBackend->Password(), FBackend->NTAuthority()))
        << error;
    // A script that does not load throws: the test fails with the server's message.
    for (const auto& s : hostdb::SchemaScripts()) sql.ExecSQL(s.Text);
    if (demoData) sql.ExecSQL(hostdb::DemoDataScript().Text);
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
          config.display = d.display;
          FSimulator->Add(config);
          break;
        } catch (const std::system_error&) {
          if (attempt > 20) throw;
        }
      }
      FIPs.push_back(address);
      sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm (Blokovano, IP, nazev, parametry) VALUES (" +
                  std::string(d.blocked ? "1" : "0") + ", " + SQLStr(address) + ", " +
                  SQLStr(d.name) + ", " + SQLStr(d.parameters) + ")");
    }
  }

  // A terminal of the list that no simulated terminal plays: the test speaks for it.
  void ListTerminal(const std::string& address, const std::string& name) {
    TSQL sql;
    std::string error;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", FBackend->UserName(),
                                  FBackend->Password(), FBackend->NTAuthority()))
        << error;
    sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm (Blokovano, IP, nazev, parametry) VALUES (0, " +
                SQLStr(address) + ", " + SQLStr(name) + ", '')");
  }

  void WriteSettings(int timeout, const std::string& remotePassword) {
    auto put = [&](const char* name, const std::string& value) {
      WriteMachineValue(FRegistry, kPripojeniKey, name, value);
    };
    put("Server", FServer);
    put("Login", FBackend->NTAuthority() ? "sa" : FBackend->UserName());
    put("Parametry",
        Scramble(kRegistryKey, FBackend->NTAuthority() ? "sqlheslo" : FBackend->Password()));
    put("DB", "Vyroba");
    put("PortETH", std::to_string(FPort));
    put("TimeOutToDisconnect", std::to_string(timeout));
    put("MetrikyPort", std::to_string(FMetricsPort));
    if (!remotePassword.empty()) put("Parametry3", Scramble(kRegistryKey, remotePassword));
  }

  void StartService(TServiceOptions options = {}, int trayWaitRounds = 1) {
    options.ManagementAddress = "127.0.0.1";
    options.ManagementPort = FWantedManagementPort;
    options.ConnectFirstInterval = 50ms;
    options.DisconnectSweepInterval = 200ms;
    options.TrayWaitRounds = trayWaitRounds;
    options.TrayWaitStep = 50ms;
    LoadSQLMsg(FSQLMsg);
    FEventLog = std::make_unique<EventLogWriter>("VardexService", EventStoreFolder(),
                                                 kApplicationLog, FSystemLog);
    FService = std::make_unique<TVardexService>(ReadConnectionSettings(), *FHooks, *FEventLog,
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
  std::unique_ptr<testing::TLocalDBBackend> FBackend;
  std::string FRegistry, FEventStore, FServer;
  uint16_t FPort = 0;
  std::vector<std::string> FIPs;
  std::unique_ptr<termsim::Simulator> FSimulator;
  TTestSession FSession;
  TSessionHooks* FHooks = &FSession;  // what the service calls
  TStrIniFile FSQLMsg;
  std::unique_ptr<EventLogWriter> FEventLog;
  bool FSystemLog = false;  // the service's entries also go to the journal (or syslog)
  std::unique_ptr<TVardexService> FService;
  std::thread FServiceThread;
  bool FStarted = false;
  uint16_t FManagementPort = 0;
  uint16_t FWantedManagementPort = 0;  // 0: any free port
  int FMetricsPort = 0;                // 0: no metrics page
};

inline bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vardex::servicetest
