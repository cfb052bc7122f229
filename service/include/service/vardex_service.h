// The service: owns the terminal-server control, the management listening socket, the two timers,
// the databases with their connection pools and the terminals of all databases. Start, the loop
// and the stop sequence run on the thread that calls Run (the service thread); the control's
// events arrive on the control's own threads and are routed to the terminals' sessions.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/connection_settings.h"
#include "management/net_server_limits.h"
#include "metrics/http_server.h"
#include "service/remote_login_guard.h"
#include "service/session_hooks.h"
#include "strini/str_ini_file.h"

namespace asio {
class io_context;
}

namespace vardex {

class EventLogWriter;
class SystemdNotifier;
class TAsioNetServer;
class TMultiThreadSQL;
class TNetConnection;
class TNetMessage;
class TSezTerminalu;
class TTerminal;
class TVentra;

// What differs between the installed service and a test of it. The defaults are the service's.
struct TServiceOptions {
  std::string ManagementAddress = "0.0.0.0";
  uint16_t ManagementPort = 22322;  // 0: any free port (tests)
  TNetServerLimits ManagementLimits;
  TRemoteLoginLimits RemoteLoginLimits;
  std::chrono::milliseconds ConnectFirstInterval{2000};
  std::chrono::milliseconds ConnectRetryInterval{15000};
  int ConnectAttempts = 10;
  std::chrono::milliseconds DisconnectSweepInterval{5000};
  std::chrono::milliseconds ResumeDelay{500};
  int StopWaitRounds = 300;
  std::chrono::milliseconds StopWaitStep{200};
  std::chrono::milliseconds StopSocketDelay{400};
  int TrayWaitRounds = 7;
  std::chrono::milliseconds TrayWaitStep{1000};
  TMetricsHttpLimits MetricsLimits;
  // The longest time between two status refreshes for systemd; heartbeats go at least three
  // times per watchdog interval.
  std::chrono::milliseconds NotifyInterval{10000};
  bool NoLock = false;  // skip the database upgrade lock
  // Creates the terminal-server control; the default is the library's.
  std::function<std::unique_ptr<TVentra>()> ControlFactory;
};

// Where an error the service reports came from, for the journal's fields.
struct TErrorSource {
  const TTerminal* Terminal = nullptr;
  std::string Database;
  int SQLError = -1;  // the server's error number; -1 for another error
};

class TVardexService {
 public:
  TVardexService(TConnectionSettings aSettings, TSessionHooks& aHooks, EventLogWriter& aEventLog,
                 const TStrIniFile& aSQLMsg, TServiceOptions aOptions = {});
  // Frees what the stop sequence left to a handler that was still running (the control, whose
  // destruction waits for its handlers, the terminals and the pools).
  ~TVardexService();
  TVardexService(const TVardexService&) = delete;
  TVardexService& operator=(const TVardexService&) = delete;

  // Start, the request loop and the stop sequence; returns when the service has ended. False
  // when the configuration was incomplete and the service ended at start.
  bool Run();
  // Asks the service to stop, as the service manager does; from any thread, also before Run.
  void RequestStop();
  // True when the service stopped itself because it could not go on (its databases, their
  // structure test, the start hook): a failure that a supervisor answers with a restart. A
  // requested stop is none.
  bool EndedOnFailure() const;

  // The management port once start has opened it; 0 when it could not be opened or the
  // service ended before. Blocks until start got that far.
  uint16_t WaitManagementPort();
  // The metrics port once start has opened it (see WaitManagementPort); 0 when there is none.
  uint16_t MetricsPort() const { return FMetricsPort; }
  // True when handlers were still running when the stop sequence ended.
  bool HandlersStillRunning() const;
  bool Terminating() const { return FTerminating; }

 private:
  struct TDatabase;
  class TTimer;
  class THandlerScope;
  struct TLoginWait;

  // Control events, on the control's threads.
  void HandleTermState(int32_t id, int32_t state);
  void HandleFormData(int32_t id, int32_t fid, int32_t code, const std::string& dat);
  void HandleTerminalData(int32_t id, int32_t fid, int32_t Port, const std::string& data,
                          int32_t len);
  void HandleTerminalInput(int32_t id, int32_t state);

  // On the service thread.
  void OnTimerConnectSQL();
  void OnTimerTimeOutOfDisconnect();
  void LoadDatabases();
  void StopSequence();
  void EnableSweepTimer();
  // Heartbeat and status for systemd, from the service thread's own loop: a service thread that
  // hangs sends none.
  void OnTimerNotify();
  std::string ServingStatus();
  void StopOnFailure();

  // Management connections.
  void ServerMsgSocketAccept(TNetConnection& c);
  void ServerMsgSocketClientDisconnect(TNetConnection& c);
  void ServerMsgSocketClientRead(TNetConnection& c, std::string_view bytes);
  void ServerMsgSocketSlowReader(TNetConnection& c, size_t unsent);
  void ServerMsgSocketAcceptError(const std::error_code& ec, int failuresInARow);
  void ServerMsgSocketCrowded(const std::string& address, size_t connections);
  void HandleManagementMessage(TNetConnection& c, TNetMessage& m);
  void HandleUnadmitted(TNetConnection& c, TNetMessage& m);
  void HandleAdmitted(TNetConnection& c, TNetMessage& m);
  void JudgeRemoteLogin(TNetConnection& c, const std::string& answer);
  // Runs work on the service thread at that time, unless the connection has closed before; until
  // then nothing the connection sends is handled.
  void LaterOnConnection(TNetConnection& c, std::chrono::steady_clock::time_point at,
                         std::function<void()> work);
  void HandleTermAdded(TNetConnection& c, TNetMessage& m);
  void HandleGlobParametry(TNetMessage& m);
  int IndexOfDatabase(const std::string& name) const;
  bool TrayManagerConnected();

  // A start and a resume run in the terminal's turn (TTerminal::RunInTurn), counted as running
  // handlers while they wait for it (TurnScope); an end runs at once.
  void ConnectSession(TTerminal& T, bool aConnected);
  void ResumeSession(TTerminal& T);
  std::shared_ptr<THandlerScope> TurnScope();
  void ShowOperationEnded(TTerminal& T);
  void ReportError(const std::string& text, bool broadcast, const TErrorSource& source = {});
  // The broadcast half of ReportError: message 114, after a short wait for the tray manager.
  void SendErrorToManagers(const std::string& text);
  // Gives the control its port and starts it; the text of its refusal, or empty.
  std::string StartTerminalServer();
  // The common error rule for an error a hook raised.
  void HookError(TTerminal& T, const std::exception& E, const std::string& prefix,
                 bool showOnTerminal);
  void ChangeWorkingCounter(int delta);

  // Metrics: the listener on its own thread, and the page it serves.
  void StartMetrics();
  std::string MetricsPage();
  // On the service thread, after a management connection came, spoke or (leaving) went.
  void CountManagers(const TNetConnection* leaving = nullptr);
  // Counts the caller as a running handler unless the service is terminating.
  bool EnterHandler();

  TConnectionSettings FSettings;
  TSessionHooks& FHooks;
  EventLogWriter& FEventLog;
  const TStrIniFile& FSQLMsg;
  TServiceOptions FOptions;

  std::unique_ptr<asio::io_context> FIo;
  std::unique_ptr<TTimer> TimerConnectSQL;
  std::unique_ptr<TTimer> TimerTimeOutOfDisconnect;
  std::unique_ptr<SystemdNotifier> FNotifier;
  std::unique_ptr<TTimer> TimerNotify;
  std::vector<std::unique_ptr<TDatabase>> FSezSQL;  // FSezSQL[i] holds FSezGlobParametru[i]
  std::unique_ptr<TSezTerminalu> FSezTerm;
  std::unique_ptr<TAsioNetServer> ServerMsgSocket;
  std::unique_ptr<TVentra> X;
  int FPocetPokusuSQLConect = 0;
  TRemoteLoginGuard FLoginGuard;
  std::map<TNetConnection*, std::unique_ptr<TLoginWait>> FLoginWaits;
  // Numbers the waits: a timer never acts for a later connection that took the same memory.
  uint64_t FLoginWaitCount = 0;
  bool FServing = false;  // the databases are loaded; on the service thread only

  mutable std::mutex CS_WorkingCounter;
  std::condition_variable FWorkingCounterChanged;
  int FWorkingCounter = 0;                // guarded by CS_WorkingCounter
  std::atomic<bool> FTerminating{false};  // written under CS_WorkingCounter
  bool FStopRequested = false;            // guarded by CS_WorkingCounter
  bool FFailed = false;                   // guarded by CS_WorkingCounter
  bool FHandlersLeft = false;             // set by the stop sequence

  std::mutex FStartMutex;
  std::condition_variable FStartChanged;
  bool FStartDone = false;
  uint16_t FManagementPort = 0;

  std::mutex FLogMutex;  // one writer of the event log at a time

  std::unique_ptr<TMetricsHttpServer> FMetrics;
  std::atomic<uint16_t> FMetricsPort{0};
  std::array<std::atomic<int>, 4> FManagers{};  // management connections by role (tag 0 to 3)
};

}  // namespace vardex
