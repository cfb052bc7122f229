// The manager's work without its window: the connection to the service (local or remote login),
// the SQL connection with the terminal list, the live state of every terminal from the service's
// messages, the terminal commands with their table writes and messages, and the service's
// registration, removal, start and stop. Everything runs on the thread of its Qt event loop; the
// window shows what it reports and asks the administrator before it calls a command.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/terminal_rows.h"
#include "platform/privileged.h"
#include "platform/service_control.h"
#include "recording/sql/sql.h"
#include "session/terminal.h"

class QTcpSocket;

namespace vardex {

class TQtNetConnection;
class TManagerTableSQL;

// A command refused with a text for the administrator.
class ESpravceRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message box's kinds; Oznameni is an information titled with the window's caption.
enum class TTypZpravy { Upozorneni, Chyba, Informace, Potvrzeni, Oznameni };

struct TSpravceOptions {
  std::string RemoteServer;  // empty: the manager of this computer
  std::string RemotePassword;
  std::string ServiceHost = "127.0.0.1";  // local mode
  uint16_t Port = 22322;
  std::chrono::milliseconds ReconnectInterval{5000};
  // Local mode: the service as the machine knows it, and the helper that changes it.
  IServiceControl* Services = nullptr;
  IMyPrivilegedObject* Helper = nullptr;
  std::string ServiceProgram;      // the program the service runs: this installation's vardex
  std::string TrayManagerProgram;  // MnVardex of this installation
  // The local socket of the tray manager's window, told when the service was removed.
  std::string TrayManagerSocket = "TManagerVardex";
};

class TSpravce : public QObject {
  Q_OBJECT

 public:
  explicit TSpravce(TSpravceOptions aOptions, QObject* aParent = nullptr);
  ~TSpravce() override;

  bool Remote() const { return !FOptions.RemoteServer.empty(); }
  std::string Caption() const;
  TStavSluzby Stav() const { return FStav; }
  std::string StavText() const;
  bool SQLOpen() const;
  const std::vector<std::string>& Databases() const { return FSezDB; }
  TTerminalRows& Rows() { return FRows; }
  TSezTerminalu& Terminals() { return *FSezTerminalu; }
  // The record of a row of the list; none for a row without one.
  TTerminal* TerminalOf(const TTerminalNode* aNode);

  void SetRemotePassword(std::string aPassword) { FOptions.RemotePassword = std::move(aPassword); }
  // The deferred start: the service connection, then (local mode) SQL.
  void Start();
  // With the installation check (at start only), a service registered with another program
  // than this installation's is warned about.
  void ConnectToService(bool aInstallationCheck = false);
  void ConnectSQL();
  // Closing: no more reconnection; the connection is closed.
  void Shutdown();

  // Terminal commands; a failed write throws with the server's text, and the record and its row
  // keep what is stored.
  void Rename(TTerminal& T, const std::string& aNazev);
  // The address is stored in its three-digit groups; a terminal that is not deleted with the
  // same address, however written, refuses it.
  TTerminal* AddTerminal(const std::string& aDBName, const std::string& aIP,
                         const std::string& aNazev);
  void Delete(const std::vector<TTerminal*>& aSelected);
  void Block(const std::vector<TTerminal*>& aSelected);
  void Unblock(const std::vector<TTerminal*>& aSelected);
  void Restart(const std::vector<TTerminal*>& aSelected);
  // Terminal configuration: the connection switched to the record's database, the calendars
  // offered there, and the new parameters stored with the session restarted unless blocked.
  void UseDatabaseOf(const TTerminal& T);
  std::vector<std::string> KalendarePreruseni();
  void Konfigurace(TTerminal& T, const std::string& aParametry);

  // Service control, local mode.
  void StopService();
  void InstallService();
  void UninstallService();
  void StartService();
  // The helper that writes the machine's settings; none in remote mode.
  IMyPrivilegedObject* Helper() const { return FOptions.Helper; }

 signals:
  void StavChanged();
  void SQLPanel(bool aShown);
  void Zprava(vardex::TTypZpravy aTyp, QString aText);
  void CloseRequested();
  // A service message was applied to this record (T may be null for a terminal no record has).
  void TerminalMessage(vardex::TTerminal* T, int aMsgNo);
  // A terminal was added by another manager, or the list was loaded: the focused row should be
  // selected when nothing is.
  void SelectFocusedIfNone();
  void ListLoaded();

 private:
  void SetStav(TStavSluzby aStav);
  void CheckServiceFolder();
  void OnConnected();
  void OnDisconnected();
  void OnError();
  void OnReadyRead();
  void HandleMessage(const class TNetMessage& M);
  void LoadTerminals();
  void Send(const struct TOutMessage& M);
  void RequireConnection();

  TSpravceOptions FOptions;
  TStavSluzby FStav = ssStop;
  bool FUkonceniAplikace = false;
  bool FRestartConnection = false;
  std::string FServer, FPomSezDB, FLogin, FPassw;
  std::vector<std::string> FSezDB;
  std::unique_ptr<TSQL> FSQL;
  std::unique_ptr<TManagerTableSQL> FTableSQL;
  TTerminalRows FRows;  // before the records: they own its rows
  std::unique_ptr<TSezTerminalu> FSezTerminalu;
  std::unique_ptr<QTcpSocket> FSocket;
  std::unique_ptr<TQtNetConnection> FConnection;
  QTimer FConnectTimer;
};

}  // namespace vardex
