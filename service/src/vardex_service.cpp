/*
 * Runs the service on the calling thread: Run builds the terminal control, the timers and the
 * systemd notifier, checks the settings, makes one pool per database, starts metrics, the terminal
 * server and the management listener, then runs the asio loop until RequestStop posts its stop.
 * The connect timer opens every pool and then LoadDatabases checks each database, runs the start
 * hook and reads the terminals. Each control event passes through THandlerScope, which counts it
 * so that StopSequence can wait; once FTerminating is set under CS_WorkingCounter, new handlers
 * are refused. Session starts, answers and resumes run in the terminal's turn, while ends run at
 * once. Errors go to the event log with journal fields and, if asked, to the managers.
 */
#include "service/vardex_service.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "management/asio_net_server.h"
#include "management/catalogue.h"
#include "management/date_time.h"
#include "platform/event_log.h"
#include "platform/systemd_notifier.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "service_parts.h"
#include "strini/text.h"
#include "terminal_binding/ventra_control.h"

namespace vardex {
namespace {

// Why the terminal-server control refused to start, from its answer.
std::string TerminalServerRefusal(int32_t code) {
  // Known refusal codes get their own text; any other code gets the general one, and the caller
  // appends the code itself.
  switch (code) {
    case -182:
      return "Port musí být v rozsahu 1 až 65000.";
    case -181:
      return "Adresa pro vyhledávání terminálů není adresa IPv4.";
    case -100:
      return "Terminálům už slouží jiný ovládací prvek v tomto procesu.";
    default:
      return "Ovládací prvek terminálů odmítl start.";
  }
}

// Turns a time-out given in seconds into the day units that NowLocal's TDateTime is added in; for
// example, 300 s becomes about 0.00347.
constexpr double kSecondsPerDay = 86400.0;

std::string ConnectingStatus(int attempt, int attempts) {
  return "Připojování k SQL serveru (pokus " + std::to_string(attempt) + " z " +
         std::to_string(attempts) + ")";
}

// "1 terminál", "3 terminály", "47 terminálů": the Czech plural of a count.
std::string Counted(size_t n, const char* one, const char* few, const char* many) {
  // Only 1 takes the singular and only 2 to 4 take the "few" form, so 0, 5 and 22 all take the
  // "many" form.
  return std::to_string(n) + " " + (n == 1 ? one : n >= 2 && n <= 4 ? few : many);
}

}  // namespace

TVardexService::TVardexService(TConnectionSettings aSettings, TSessionHooks& aHooks,
                               EventLogWriter& aEventLog, const TStrIniFile& aSQLMsg,
                               TServiceOptions aOptions)
    : FSettings(std::move(aSettings)),
      FHooks(aHooks),
      FEventLog(aEventLog),
      FSQLMsg(aSQLMsg),
      FOptions(std::move(aOptions)),
      FIo(std::make_unique<asio::io_context>()),
      FSezTerm(std::make_unique<TSezTerminalu>()),
      FLoginGuard(FOptions.RemoteLoginLimits) {}

// The order matters: terminal records hold raw pointers to the control, the pools and the
// listener, and the timers and listener use FIo, so FIo goes last.
TVardexService::~TVardexService() {
  FMetrics.reset();  // before everything its page reads
  // The control first: its destruction waits for handlers that still use terminals and pools.
  X.reset();
  // Terminals go before the pools their records point into.
  FSezTerm.reset();
  FSezSQL.clear();
  ServerMsgSocket.reset();
  FLoginWaits.clear();
  TimerConnectSQL.reset();
  TimerTimeOutOfDisconnect.reset();
  TimerNotify.reset();
  FIo.reset();
}

// Checked and counted under the same mutex that sets FTerminating, so a handler is either counted
// before the stop begins or refused.
bool TVardexService::EnterHandler() {
  std::lock_guard lock(CS_WorkingCounter);
  if (FTerminating) return false;
  ++FWorkingCounter;
  return true;
}

void TVardexService::ChangeWorkingCounter(int delta) {
  std::lock_guard lock(CS_WorkingCounter);
  FWorkingCounter += delta;
  FWorkingCounterChanged.notify_all();
}

// True only when the stop sequence gave up waiting and a handler is still counted; main then ends
// the process without returning.
bool TVardexService::HandlersStillRunning() const {
  std::lock_guard lock(CS_WorkingCounter);
  return FHandlersLeft && FWorkingCounter > 0;
}

// Callable from any thread, for example the signal waiter. FStopRequested is set at once so that
// Run sees a stop that arrives before the loop starts; FTerminating and the loop's stop are set on
// the loop itself, after work already queued.
void TVardexService::RequestStop() {
  {
    std::lock_guard lock(CS_WorkingCounter);
    FStopRequested = true;
  }
  asio::post(*FIo, [this] {
    {
      std::lock_guard lock(CS_WorkingCounter);
      FTerminating = true;
    }
    FIo->stop();
  });
}

void TVardexService::StopOnFailure() {
  {
    std::lock_guard lock(CS_WorkingCounter);
    // Set before the stop so that EndedOnFailure is already true when Run returns; main then exits
    // with 1.
    FFailed = true;
  }
  RequestStop();
}

bool TVardexService::EndedOnFailure() const {
  std::lock_guard lock(CS_WorkingCounter);
  return FFailed;
}

// Blocks until Run reports its start. Every path of Run reports it, and 0 means there is no
// listener.
uint16_t TVardexService::WaitManagementPort() {
  std::unique_lock lock(FStartMutex);
  FStartChanged.wait(lock, [this] { return FStartDone; });
  return FManagementPort;
}

bool TVardexService::Run() {
  // Called once per Run, either on incomplete settings or after the listener attempt.
  auto startDone = [this](uint16_t port) {
    std::lock_guard lock(FStartMutex);
    FStartDone = true;
    FManagementPort = port;
    FStartChanged.notify_all();
  };

  // Control and timers.
  X = FOptions.ControlFactory ? FOptions.ControlFactory() : std::make_unique<TVentraControl>();
  // Each control event becomes a handler of this service, which counts itself in THandlerScope
  // before touching a terminal.
  X->OnTermState = [this](TVentra*, int32_t id, int32_t state) { HandleTermState(id, state); };
  X->OnFormData = [this](TVentra*, int32_t id, int32_t fid, int32_t code, const std::string& d) {
    HandleFormData(id, fid, code, d);
  };
  X->OnTerminalData = [this](TVentra*, int32_t id, int32_t fid, int32_t port,
                             const std::string& data,
                             int32_t len) { HandleTerminalData(id, fid, port, data, len); };
  X->OnTerminalInput = [this](TVentra*, int32_t id, int32_t state) {
    HandleTerminalInput(id, state);
  };
  X->SetBroadcast(false);
  TimerConnectSQL = std::make_unique<TTimer>(*FIo, FOptions.ConnectFirstInterval,
                                             [this] { OnTimerConnectSQL(); });
  TimerTimeOutOfDisconnect = std::make_unique<TTimer>(*FIo, FOptions.DisconnectSweepInterval,
                                                      [this] { OnTimerTimeOutOfDisconnect(); });

  // When the process runs without systemd notification, TimerNotify stays null and every later use
  // checks it.
  FNotifier = std::make_unique<SystemdNotifier>();
  if (FNotifier->Active()) {
    std::chrono::milliseconds interval = FOptions.NotifyInterval;
    // A watchdog is fed at least three times per period: for example, a 10 s NotifyInterval with a
    // 15 s watchdog gives 5 s. The 1 ms floor keeps the timer from spinning on a zero interval.
    if (FNotifier->Watchdog().count() > 0) {
      interval = std::min(interval, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        FNotifier->Watchdog() / 3));
    }
    TimerNotify = std::make_unique<TTimer>(*FIo, std::max(interval, std::chrono::milliseconds(1)),
                                           [this] { OnTimerNotify(); });
  }

  // Configuration.
  auto incomplete = [&] {
    // Releases what Run has built so far and reports a start with port 0 so that
    // WaitManagementPort does not block. The false result is mapped by main to kExitNotConfigured,
    // which systemd does not restart.
    ReportError("Vardex není korektně nastaven.", false);
    FNotifier->Status("Vardex není korektně nastaven.");
    TimerConnectSQL.reset();
    TimerTimeOutOfDisconnect.reset();
    X.reset();
    startDone(0);
    return false;
  };
  // A server, a login and a database list are all required.
  if (FSettings.FServer.empty() || FSettings.FLogin.empty() || FSettings.FPomSezDB.empty())
    return incomplete();
  // One pool per listed database, each capped at FMaxPocetSQLSpojeni connections.
  for (const std::string& name : DatabaseNames(FSettings.FPomSezDB)) {
    auto db = std::make_unique<TDatabase>();
    db->Name = name;
    db->Pool = std::make_unique<TMultiThreadSQL>(FSettings.FMaxPocetSQLSpojeni);
    FSezSQL.push_back(std::move(db));
  }
  // A list that yields no names is incomplete as well.
  if (FSezSQL.empty()) return incomplete();

  StartMetrics();
  // Attempts count down from ConnectAttempts in OnTimerConnectSQL; the first one runs on the loop
  // after ConnectFirstInterval.
  FPocetPokusuSQLConect = FOptions.ConnectAttempts;
  TimerConnectSQL->SetInterval(FOptions.ConnectFirstInterval);
  TimerConnectSQL->Enable();

  // A refused terminal server leaves every terminal unserved while the rest of the service runs:
  // logged at once, and told to the managers once their socket is open.
  const std::string terminalServerFailure = StartTerminalServer();
  if (!terminalServerFailure.empty()) ReportError(terminalServerFailure, false);

  // A listener that cannot start is logged, and the service serves terminals without management
  // connections.
  try {
    ServerMsgSocket = std::make_unique<TAsioNetServer>(
        *FIo, FOptions.ManagementAddress, FOptions.ManagementPort, FOptions.ManagementLimits);
    ServerMsgSocket->OnClientConnect = [this](TNetConnection& c) { ServerMsgSocketAccept(c); };
    ServerMsgSocket->OnClientRead = [this](TNetConnection& c, std::string_view b) {
      ServerMsgSocketClientRead(c, b);
    };
    ServerMsgSocket->OnClientDisconnect = [this](TNetConnection& c) {
      ServerMsgSocketClientDisconnect(c);
    };
    ServerMsgSocket->OnSlowReaderDropped = [this](TNetConnection& c, size_t unsent) {
      ServerMsgSocketSlowReader(c, unsent);
    };
    ServerMsgSocket->OnAcceptError = [this](const std::error_code& ec, int failuresInARow) {
      ServerMsgSocketAcceptError(ec, failuresInARow);
    };
    ServerMsgSocket->OnAddressCrowded = [this](const std::string& address, size_t connections) {
      ServerMsgSocketCrowded(address, connections);
    };
  } catch (const std::exception& e) {
    ServerMsgSocket.reset();
    ReportError("Vardexu se nepodařilo spustit naslouchání na portu " +
                    std::to_string(FOptions.ManagementPort) + ".\r" + e.what(),
                false);
  }
  // The port the listener actually bound, or 0.
  startDone(ServerMsgSocket ? ServerMsgSocket->LocalPort() : 0);
  // Ready with the listener and the terminal server: the databases connect while it runs, so a
  // database outage never holds the start.
  FNotifier->Ready(ConnectingStatus(1, FOptions.ConnectAttempts));
  if (TimerNotify) TimerNotify->Enable();
  if (!terminalServerFailure.empty()) SendErrorToManagers(terminalServerFailure);

  // The request loop: timers, management sockets and the stop request.
  bool stopRequested;
  {
    // A stop requested before the loop starts skips the loop entirely.
    std::lock_guard lock(CS_WorkingCounter);
    stopRequested = FStopRequested;
  }
  if (!stopRequested) {
    // The work guard keeps run from returning when no work is queued; only the stop posted by
    // RequestStop ends it.
    auto guard = asio::make_work_guard(*FIo);
    FIo->run();
  }
  {
    // Set here too, for a loop that never ran.
    std::lock_guard lock(CS_WorkingCounter);
    FTerminating = true;
  }
  StopSequence();
  // True means the settings were complete; whether the service failed is read from EndedOnFailure.
  return true;
}

std::string TVardexService::StartTerminalServer() {
  X->SetPort(FSettings.FPortETH);
  // Both calls are made every time; the check below picks the one to report.
  const int32_t init = X->InitServer();
  const int32_t start = X->StartServer();
  // The first refusal says why: after a refused InitServer, StartServer refuses as well.
  const auto [method, code] =
      init != 0 ? std::pair("InitServer", init) : std::pair("StartServer", start);
  // Empty means both calls returned 0. For example, init -100 is reported as InitServer -100 even
  // if start also refused, and init 0 with start -182 is reported as StartServer -182.
  if (code == 0) return {};
  return "Vardexu se nepodařilo spustit komunikaci s terminály na portu " +
         std::to_string(FSettings.FPortETH) + ".\r" + TerminalServerRefusal(code) + " (" + method +
         " " + std::to_string(code) + ")";
}

void TVardexService::StopSequence() {
  FNotifier->Stopping("Zastavování…");
  if (TimerNotify) TimerNotify->Disable();
  // 1. Wait for running handlers, bounded.
  {
    std::unique_lock lock(CS_WorkingCounter);
    // Every notification uses up a round, so the wait lasts at most StopWaitRounds times
    // StopWaitStep.
    for (int i = 0; i < FOptions.StopWaitRounds && FWorkingCounter > 0; ++i)
      FWorkingCounterChanged.wait_for(lock, FOptions.StopWaitStep);
    // Decides below whether the shared parts may be released, and is later read by
    // HandlersStillRunning.
    FHandlersLeft = FWorkingCounter > 0;
  }
  // 2.
  TimerConnectSQL->Disable();
  // From here on no timer starts a new connect attempt or disconnect sweep.
  TimerTimeOutOfDisconnect->Disable();
  // 3. Every session ends; every display says so.
  for (int i = 0; i < FSezTerm->Count(); ++i) {
    TTerminal* T = FSezTerm->getTerm(i);
    // Marked disconnected first; ConnectSession with false runs the end hook on this thread at
    // once, without waiting for the terminal's turn.
    T->SetConnected(false);
    ConnectSession(*T, false);
    ShowOperationEnded(*T);
  }
  // The managers still get what step 3 announced before their connections close.
  FIo->restart();
  // The stopped context must be restarted before it runs again; this short run lets the queued
  // management messages go out.
  FIo->run_for(std::chrono::milliseconds(100));
  // 4.
  if (ServerMsgSocket) ServerMsgSocket->CloseAllConnections();
  // Gives the closing connections time to finish before the terminal server stops.
  std::this_thread::sleep_for(FOptions.StopSocketDelay);
  X->StopServer();
  FMetrics.reset();
  // 5.-7. A handler still running keeps what it may use until the service is destroyed.
  if (FHandlersLeft) return;
  // Each pool is closed before the terminal records and databases that use it are freed.
  for (auto& db : FSezSQL) {
    if (db->Pool) db->Pool->CloseSQLServer();
  }
  FSezTerm->Clear();
  FSezSQL.clear();
  TimerConnectSQL.reset();
  TimerTimeOutOfDisconnect.reset();
  TimerNotify.reset();
  ServerMsgSocket.reset();
  FLoginWaits.clear();
  X.reset();
}

// The heartbeat is sent in every phase, but the serving status is sent only after the databases
// have loaded.
void TVardexService::OnTimerNotify() {
  FNotifier->Heartbeat();
  if (FServing) FNotifier->Status(ServingStatus());
}

// Counts terminals not marked deleted under the list's lock; for example, 3 terminals in 1
// database gives the "few" form and the singular form.
std::string TVardexService::ServingStatus() {
  size_t terminals = 0;
  {
    std::lock_guard list(*FSezTerm);
    for (int i = 0; i < FSezTerm->Count(); ++i) {
      if (!FSezTerm->getTerm(i)->Deleted()) ++terminals;
    }
  }
  return "Obsluhuje " + Counted(terminals, "terminál", "terminály", "terminálů") + ", " +
         Counted(FSezSQL.size(), "databázi", "databáze", "databází");
}

void TVardexService::OnTimerConnectSQL() {
  // Disabled first so that a slow attempt is not started again while it runs; it is re-enabled
  // only at the end.
  TimerConnectSQL->Disable();
  THandlerScope scope(*this);
  if (!scope) return;
  int failed = -1;
  std::string errorText;
  // The attempt number comes from the attempts left: for example, with 5 attempts and 4 left, this
  // is attempt 2.
  FNotifier->Status(ConnectingStatus(FOptions.ConnectAttempts - FPocetPokusuSQLConect + 1,
                                     FOptions.ConnectAttempts));
  // The pools open in list order, and the first failure ends this attempt.
  for (size_t i = 0; i < FSezSQL.size(); ++i) {
    if (FTerminating) return;
    if (!FSezSQL[i]->Pool->OpenSQLServer("Vardex", errorText, FSettings.FServer, FSezSQL[i]->Name,
                                         FSettings.FLogin, FSettings.FPassw, false)) {
      FSezSQL[i]->State = TDatabase::dsFailed;
      failed = static_cast<int>(i);
      break;
    }
    FSezSQL[i]->State = TDatabase::dsConnected;
  }
  // All pools are open: load, then serve unless the load asked for a stop.
  if (failed < 0) {
    FNotifier->Status("Načítání terminálů");
    LoadDatabases();
    {
      std::lock_guard lock(CS_WorkingCounter);
      // LoadDatabases reports a failure through StopOnFailure, which sets FStopRequested.
      FServing = !FStopRequested;  // a failed load stops the service
    }
    if (FServing) FNotifier->Status(ServingStatus());
    return;
  }
  --FPocetPokusuSQLConect;
  // The service retries only while the first database is the one that fails. A later database
  // failing, or the last attempt running out, stops the service: for example, failed 1 stops at
  // once, and failed 0 with no attempts left stops too.
  if (FPocetPokusuSQLConect < 1 || failed > 0) {
    ReportError("Nelze se připojit k SQL serveru.\r" + errorText, true,
                TErrorSource{nullptr, FSezSQL[failed]->Name});
    StopOnFailure();
    return;
  }
  // After the first failed attempt, the retries use the retry interval.
  if (FPocetPokusuSQLConect == FOptions.ConnectAttempts - 1)
    TimerConnectSQL->SetInterval(FOptions.ConnectRetryInterval);
  TimerConnectSQL->Enable();
}

// In the first pass every database has its structure checked and the start hook run, and any
// failure stops the service. In the second pass the global parameters and the terminal list are
// read, and an error there is only logged.
void TVardexService::LoadDatabases() {
  THandlerScope scope(*this);
  if (!scope) return;
  for (auto& db : FSezSQL) {
    if (FTerminating) return;
    std::string failure;
    TErrorSource source{nullptr, db->Name};
    auto failed = [&](const char* prefix, const std::exception& e) {
      failure = prefix + std::string(e.what());
      std::string msg;
      GetSQLErrorInfo(e, source.SQLError, msg);
    };
    try {
      // A lease that cannot be had throws to the outer catch.
      TSQLLease sql(*db->Pool, "LoadDatabases");
      try {
        TestDBStrukSrv(*sql, "", TTestDBStrukVolby{FOptions.NoLock});
      } catch (const std::exception& e) {
        failed("Chyba TestDBStrukSrv:\r", e);
      }
      // The start hook runs only on a database whose structure check passed.
      if (failure.empty()) {
        try {
          FHooks.VentraOnStartService(*sql);
        } catch (const std::exception& e) {
          failed("Chyba VentraOnStartService:\r", e);
        }
      }
    } catch (const std::exception& e) {
      failed("Chyba TestDBStrukSrv:\r", e);  // no connection to test on
    }
    if (!failure.empty()) {
      ReportError(failure, true, source);
      StopOnFailure();
      return;
    }
    FNotifier->Heartbeat();  // one database done: the service thread goes on
  }
  for (auto& db : FSezSQL) {
    if (FTerminating) return;
    try {
      TVariant glob;
      db->Pool->SELECT("SELECT GlobParametry FROM TabVardexKonfig", {&glob}, "LoadDatabases");
      // A null or empty value becomes an empty string.
      db->GlobParametry = glob.IsNullOrEmpty() ? std::string() : glob.AsString();
      TPooledQuery q = db->Pool->CreateQueryX("LoadDatabases");
      q->SetSQL("SELECT * FROM dbo.TabVardexSezTerm");
      q->Open();
      for (; !q->Eof(); q->Next()) {
        const std::string ip = q->FieldByName("IP").AsString();
        // An address already known, from an earlier database or an earlier load, is not created
        // again, so it stays with the first database that lists it.
        if (FSezTerm->getTermIP(ip, false) != nullptr) continue;
        TTerminal::CreateForService(ServerMsgSocket.get(), FSezTerm.get(), X.get(), db->Pool.get(),
                                    q->FieldByName("ID").AsInteger(),
                                    q->FieldByName("Blokovano").AsBoolean(), ip, db->Name,
                                    q->FieldByName("nazev").AsString(),
                                    q->FieldByName("parametry").AsString(), db->GlobParametry);
      }
      q->Close();
    } catch (const std::exception& e) {
      // Timer work never lets an error escape; the terminals read so far stay served.
      TErrorSource source{nullptr, db->Name};
      std::string msg;
      GetSQLErrorInfo(e, source.SQLError, msg);
      ReportError("Chyba LoadDatabases " + db->Name + ":\r" + e.what(), true, source);
    }
  }
}

void TVardexService::EnableSweepTimer() {
  // Posted because TTimer is used only on the service thread, while HandleTermState may call this
  // from elsewhere.
  asio::post(*FIo, [this] {
    if (!FTerminating && TimerTimeOutOfDisconnect) TimerTimeOutOfDisconnect->Enable();
  });
}

// Sweeps under the list's lock. A due value of 0 or less means no pending disconnect, and the
// timer is re-armed only while some disconnect is still pending.
void TVardexService::OnTimerTimeOutOfDisconnect() {
  THandlerScope scope(*this);
  if (!scope) return;
  std::lock_guard list(*FSezTerm);
  // Disabled before the checks so that an early return leaves it off.
  TimerTimeOutOfDisconnect->Disable();
  if (FTerminating) return;
  bool pending = false;
  const TDateTime now = NowLocal();
  for (int i = 0; i < FSezTerm->Count(); ++i) {
    TTerminal* T = FSezTerm->getTerm(i);
    const TDateTime due = T->TimeOfDisconnect();
    if (due <= 0) continue;
    if (now >= due) {
      ConnectSession(*T, false);
    } else {
      pending = true;
    }
  }
  if (pending && !FTerminating) TimerTimeOutOfDisconnect->Enable();
}

void TVardexService::HandleTermState(int32_t id, int32_t state) {
  THandlerScope scope(*this);
  if (!scope) return;
  // An id that matches no terminal is ignored.
  TTerminal* T = FSezTerm->getTermID(id);
  if (T == nullptr) return;
  T->SetConnected(state > 0);
  // A state above 1 reloads the terminal's parameters before its session starts.
  if (state > 1) T->NactiParametryTerminalu();
  // A blocked terminal gets no session, only the closing text when it connects.
  if (T->Blokovano()) {
    if (state > 0) ShowOperationEnded(*T);
    return;
  }
  int b;
  {
    std::lock_guard list(*FSezTerm);
    b = state;
    // With no time-out, a disconnect ends the session at once (b = -1).
    if (state == 0 && FSettings.FTimeOutToDisconnect == 0) b = -1;
    // A reconnect with no pending disconnect starts a new session (b = 2); one within the time-out
    // resumes (b = 1).
    if (b == 1 && T->TimeOfDisconnect() == 0) b = 2;
    if (b != 0) {
      T->SetTimeOfDisconnect(0);
    } else {
      // For example, a 120 s time-out sets the session to end 120/86400 of a day from now, and the
      // sweep ends it if the terminal has not come back by then.
      T->SetTimeOfDisconnect(NowLocal() + FSettings.FTimeOutToDisconnect / kSecondsPerDay);
      EnableSweepTimer();
    }
  }
  // A reconnect turned into a new session waits ResumeDelay before it starts.
  if (state == 1 && b > 1) std::this_thread::sleep_for(FOptions.ResumeDelay);
  if (b < 0) ConnectSession(*T, false);
  if (b > 1) ConnectSession(*T, true);
  if (b == 1) ResumeSession(*T);
}

void TVardexService::HandleFormData(int32_t id, int32_t fid, int32_t code, const std::string& dat) {
  THandlerScope scope(*this);
  if (!scope) return;
  TTerminal* T = FSezTerm->getTermID(id);
  if (T == nullptr || T->Blokovano()) return;
  // The answer and the error it may raise are drawn within the terminal's turn.
  T->RunInTurn(TTerminal::dtOdpoved, [this, T, fid, code, dat, scope = TurnScope()] {
    if (!*scope) return;
    try {
      FHooks.VentraOnFormData(*T, fid, code, dat);
    } catch (const std::exception& e) {
      HookError(*T, e, "Chyba VentraOnFormData:\r", true);
    } catch (...) {
      HookError(*T, std::runtime_error("neznámá chyba"), "Chyba VentraOnFormData:\r", true);
    }
  });
}

void TVardexService::HandleTerminalData(int32_t id, int32_t fid, int32_t Port,
                                        const std::string& data, int32_t len) {
  THandlerScope scope(*this);
  if (!scope) return;
  TTerminal* T = FSezTerm->getTermID(id);
  if (T == nullptr || T->Blokovano()) return;
  try {
    // Runs on the calling thread, outside the terminal's turn.
    FHooks.VentraOnTerminalData(*T, fid, Port, data, len);
  } catch (const std::exception& e) {
    HookError(*T, e, "Chyba VentraOnTerminalData:\r", true);
  } catch (...) {
    HookError(*T, std::runtime_error("neznámá chyba"), "Chyba VentraOnTerminalData:\r", true);
  }
}

void TVardexService::HandleTerminalInput(int32_t id, int32_t state) {
  THandlerScope scope(*this);
  if (!scope) return;
  TTerminal* T = FSezTerm->getTermID(id);
  if (T == nullptr || T->Blokovano()) return;
  try {
    FHooks.VentraOnTerminalInput(*T, state);
  } catch (const std::exception& e) {
    // Input errors are logged but not drawn on the display.
    HookError(*T, e, "Chyba VentraOnTerminalInput:\r", false);
  } catch (...) {
    HookError(*T, std::runtime_error("neznámá chyba"), "Chyba VentraOnTerminalInput:\r", false);
  }
}

std::shared_ptr<TVardexService::THandlerScope> TVardexService::TurnScope() {
  return std::make_shared<THandlerScope>(*this);
}

void TVardexService::ConnectSession(TTerminal& T, bool aConnected) {
  auto connect = [this, &T, aConnected] {
    try {
      FHooks.VentraOnConnect(T, aConnected);
    } catch (const std::exception& e) {
      HookError(T, e, "Chyba VentraOnConnect:\r", true);
    } catch (...) {
      HookError(T, std::runtime_error("neznámá chyba"), "Chyba VentraOnConnect:\r", true);
    }
  };
  // A start takes its turn like an answer. An end never waits: the disconnect sweep ends sessions
  // under the terminal list's lock, which a running login needs; the session ends when its running
  // answer is over, and nothing is drawn for it.
  if (aConnected) {
    T.RunInTurn(TTerminal::dtStart, [connect, scope = TurnScope()] {
      if (*scope) connect();
    });
    return;
  }
  // Cleared so that the sweep does not end this session a second time.
  T.SetTimeOfDisconnect(0);
  T.SetPopisStavu("");
  T.SaveCurrentWorkingThreadId();
  connect();
}

// Back within the time-out: the session goes on, and draws again what the terminal missed. The
// working thread stays the one of the terminal's latest event, whose screen must not be lost; the
// resume only keeps its place after the work before it.
void TVardexService::ResumeSession(TTerminal& T) {
  T.RunInTurn(TTerminal::dtObnova, [this, &T, scope = TurnScope()] {
    if (!*scope) return;
    try {
      FHooks.VentraOnResume(T);
    } catch (const std::exception& e) {
      HookError(T, e, "Chyba VentraOnConnect:\r", true);
    } catch (...) {
      HookError(T, std::runtime_error("neznámá chyba"), "Chyba VentraOnConnect:\r", true);
    }
  });
}

void TVardexService::HookError(TTerminal& T, const std::exception& E, const std::string& prefix,
                               bool showOnTerminal) {
  try {
    // The error is added to the terminal's status description, which the log entry below reports
    // whole.
    T.SetPopisStavu(T.PopisStavu() + "\r" + SQLChyba(E, nullptr, FSQLMsg));
    int code = -1;
    std::string msg;
    // The code stays -1 unless the error carries a server error number.
    GetSQLErrorInfo(E, code, msg);
    // Codes of 50000 and above are not logged here; they still reach the display when asked.
    if (code < 50000)
      ReportError(prefix + T.PopisStavu(), false, TErrorSource{&T, T.DBName(), code});
    if (showOnTerminal) {
      const TTerminalTexts texts(T);
      T.ShowFormInfo(SQLChyba(E, &texts, FSQLMsg), tsError);
    }
  } catch (...) {
    // Reporting an error must not become one: the handler returns normally.
  }
}

void TVardexService::ShowOperationEnded(TTerminal& T) {
  try {
    // Locked so that the reinitialization and the text are not interleaved with other writes to
    // the terminal.
    std::lock_guard lock(T);
    T.InterniInicializaceTerminalu();
    const std::string text = "\r" + T.SCenterWith("*", "Provoz terminálu", "*") +
                             T.SCenterWith("*", "byl ukončen.", "*");
    // Written again, whole, when the terminal's send window is full.
    if (T.X() != nullptr) T.SMistemVOkne([&] { return T.X()->WriteToDisplay(text, true, rtNULL); });
  } catch (...) {
    // The message is a courtesy; a terminal that cannot take it changes nothing.
  }
}

void TVardexService::ReportError(const std::string& text, bool broadcast,
                                 const TErrorSource& source) {
  // What the journal can filter by; the text stays the event log's.
  JournalFields fields;
  if (source.Terminal != nullptr) {
    fields.emplace_back("VARDEX_TERMINAL_ADDRESS", source.Terminal->IP());
    fields.emplace_back("VARDEX_TERMINAL_NAME", source.Terminal->Nazev());
  }
  // Fields are added only when known; a SQLError below 0 is left out.
  if (!source.Database.empty()) fields.emplace_back("VARDEX_DATABASE", source.Database);
  if (source.SQLError >= 0)
    fields.emplace_back("VARDEX_SQL_ERROR", std::to_string(source.SQLError));
  {
    // Serializes writes to the shared event log.
    std::lock_guard lock(FLogMutex);
    FEventLog.LogMessage("\r" + text, kEventTypeError, 0, 0, fields);
  }
  if (broadcast) SendErrorToManagers(text);
}

void TVardexService::SendErrorToManagers(const std::string& text) {
  if (!ServerMsgSocket) return;
  // A tray manager that is just connecting gets the chance to be accepted and identified.
  for (int i = 0; i < FOptions.TrayWaitRounds && !TrayManagerConnected(); ++i) {
    std::this_thread::sleep_for(FOptions.TrayWaitStep);
    FIo->poll();
    if (!ServerMsgSocket) return;
  }
  // Sent to every connection with an admitted role.
  SendNetMessage(ServerMsgSocket.get(), MsgErrorReport(text), AdmittedRoles());
}

}  // namespace vardex
