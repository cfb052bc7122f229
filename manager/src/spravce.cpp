/*
 * Holds the manager's connection to the service, its SQL connection and its terminal list. Start
 * connects the socket and, for a local manager, SQL. Socket signals move FStav between
 * ssNotInstalled, ssStop and ssRunning and restart the connection through a single-shot timer.
 * Incoming messages go through HandleMessage: a remote manager answers a challenge and receives
 * the SQL credentials on login, while other messages update terminals. Terminal commands require
 * an open SQL connection. The service-control methods run helper commands for a local manager
 * only. Once Shutdown sets FUkonceniAplikace, no reconnection happens.
 */
#include "manager/spravce.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <filesystem>

#include "config/connection_settings.h"
#include "config/scramble.h"
#include "desktop/qt_net_connection.h"
#include "desktop/window_message.h"
#include "management/catalogue.h"
#include "manager/ip_adresa.h"
#include "platform/autostart.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/sql/sql_literals.h"

namespace vardex {

constexpr const char* kCaption = "Vardex - Správce";
constexpr const char* kMachineRoot = "HKEY_LOCAL_MACHINE";

// The terminal records write the terminal list table through the manager's one connection.
class TManagerTableSQL : public TTerminalTableSQL {
 public:
  // Forwards every statement to the TSQL it was given, which the manager also uses for its own
  // queries.
  explicit TManagerTableSQL(TSQL& aSQL) : FSQL(aSQL) {}
  void ExecSQL(const std::string& aSQL) override { FSQL.ExecSQL(aSQL); }

 private:
  TSQL& FSQL;
};

// Members are built in declaration order. FSQL has to precede FTableSQL and FSocket has to precede
// FConnection, because each of the latter is built from the former.
TSpravce::TSpravce(TSpravceOptions aOptions, QObject* aParent)
    : QObject(aParent),
      FOptions(std::move(aOptions)),
      FSQL(std::make_unique<TSQL>()),
      FTableSQL(std::make_unique<TManagerTableSQL>(*FSQL)),
      FSezTerminalu(std::make_unique<TSezTerminalu>()),
      FSocket(std::make_unique<QTcpSocket>()),
      FConnection(std::make_unique<TQtNetConnection>(*FSocket)) {
  // Each timeout makes one connection attempt after ReconnectInterval, skipped once shutdown has
  // begun.
  FConnectTimer.setSingleShot(true);
  FConnectTimer.setInterval(FOptions.ReconnectInterval);
  connect(&FConnectTimer, &QTimer::timeout, this, [this] {
    if (!FUkonceniAplikace) ConnectToService();
  });
  connect(FSocket.get(), &QTcpSocket::connected, this, &TSpravce::OnConnected);
  connect(FSocket.get(), &QTcpSocket::disconnected, this, &TSpravce::OnDisconnected);
  connect(FSocket.get(), &QTcpSocket::readyRead, this, &TSpravce::OnReadyRead);
  // Reconnecting from inside the socket's own signal would abort it mid-emission.
  connect(FSocket.get(), &QTcpSocket::errorOccurred, this, &TSpravce::OnError,
          Qt::QueuedConnection);
}

TSpravce::~TSpravce() {
  // Shutdown sets FUkonceniAplikace before the socket is aborted, so OnDisconnected only frees the
  // buffer and does not start the timer.
  Shutdown();
  FSezTerminalu->Clear();
  FSQL->CloseSQLServer();
}

// For example, a remote server "srv" gives "Vardex - Správce [srv]".
std::string TSpravce::Caption() const {
  return Remote() ? std::string(kCaption) + " [" + FOptions.RemoteServer + "]" : kCaption;
}

std::string TSpravce::StavText() const {
  switch (FStav) {
    case ssNotInstalled:
      // A remote manager cannot tell whether the service is installed, so it shows no text for
      // ssNotInstalled and reports ssStop as unavailable.
      return Remote() ? "" : "Služba NENÍ nainstalována.";
    case ssStop:
      return Remote() ? "Služba je NEDOSTUPNÁ." : "Služba je ZASTAVENA.";
    case ssRunning:
      return "Služba je AKTIVNÍ.";
  }
  return {};
}

bool TSpravce::SQLOpen() const { return FSQL->IsSQLOpen(); }

TTerminal* TSpravce::TerminalOf(const TTerminalNode* aNode) {
  return FSezTerminalu->getTermNode(aNode);
}

void TSpravce::SetStav(TStavSluzby aStav) {
  // StavChanged is emitted only when the state actually changes.
  if (FStav == aStav) return;
  FStav = aStav;
  emit StavChanged();
}

void TSpravce::Start() {
  ConnectToService(true);
  if (!Remote()) ConnectSQL();
}

void TSpravce::ConnectToService(bool aInstallationCheck) {
  // FRestartConnection is true while the old socket is aborted, so the disconnected signal that
  // abort may emit does not start the reconnect timer.
  FRestartConnection = true;
  FSocket->abort();
  FRestartConnection = false;
  // The state is ssStop for a remote manager, when there is no service control, or when the
  // service is installed; otherwise it is ssNotInstalled. It becomes ssRunning only after a
  // connection.
  if (Remote() || FOptions.Services == nullptr || FOptions.Services->State() != ssNotInstalled) {
    SetStav(ssStop);
    if (aInstallationCheck && !Remote() && FOptions.Services != nullptr) CheckServiceFolder();
  } else {
    SetStav(ssNotInstalled);
  }
  const std::string host = Remote() ? FOptions.RemoteServer : FOptions.ServiceHost;
  FSocket->connectToHost(QString::fromStdString(host), FOptions.Port);
}

void TSpravce::CheckServiceFolder() {
  const std::string registered = FOptions.Services->ImagePath();
  // A service with no registered image path is not checked.
  if (registered.empty()) return;
  // Paths are compared as the file system resolves them: on this system letter case matters.
  std::error_code ec1, ec2;
  // The two paths are compared only when both resolve without error; an error, like a mismatch,
  // leads to the warning. The message uses CR breaks, which ZobrazZpravu shows as line breaks.
  const auto service = std::filesystem::weakly_canonical(registered, ec1);
  const auto own = std::filesystem::weakly_canonical(FOptions.ServiceProgram, ec2);
  if (!ec1 && !ec2 && service == own) return;
  const std::string text =
      "Upozornění!!!\rŘídící služba Vardexu je nainstalována z jiného adresáře než odkud běží "
      "správce.\rOpakujte instalaci služby.\r\rSlužba: " +
      std::filesystem::path(registered).parent_path().string() + "\r" +
      "Správce: " + std::filesystem::path(FOptions.ServiceProgram).parent_path().string();
  emit Zprava(TTypZpravy::Upozorneni, QString::fromStdString(text));
}

void TSpravce::OnConnected() {
  // The buffer must be attached before anything is sent, because IsConnected requires it.
  FConnection->AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
  if (Remote()) {
    // A remote manager stays at ssStop until nmLoginAccepted. A local one identifies itself, is
    // running at once and asks for every terminal's state.
    Send(MsgChallengeRequest());
  } else {
    Send(MsgIdentLocalManager());
    SetStav(ssRunning);
    Send(MsgStavVsechTerminalu());
  }
}

void TSpravce::OnDisconnected() {
  // Frees the buffer in every case. During shutdown nothing else happens; during a deliberate
  // restart the state drops to ssStop without starting the timer.
  FConnection->FreeNetBuffer();
  if (FUkonceniAplikace) return;
  SetStav(ssStop);
  if (!FRestartConnection) FConnectTimer.start();
}

void TSpravce::OnError() {
  // Runs queued, after the signal that reported the error. A socket that is connected again by
  // then makes the report stale.
  if (FUkonceniAplikace || FRestartConnection) return;
  if (FSocket->state() == QAbstractSocket::ConnectedState) return;  // a stale report
  // Losing a running connection retries at once; a failed attempt waits for the timer.
  if (FStav == ssRunning) {
    ConnectToService();
  } else {
    FConnectTimer.start();
  }
}

void TSpravce::OnReadyRead() {
  const QByteArray bytes = FSocket->readAll();
  // Passes all available bytes to ReceiveNetData, whose callback hands each message it yields to
  // HandleMessage.
  ReceiveNetData(*FConnection, std::string_view(bytes.constData(), bytes.size()),
                 [this](TNetMessage& m) { HandleMessage(m); });
}

void TSpravce::Send(const TOutMessage& M) { SendNetMessage(FConnection.get(), M); }

void TSpravce::HandleMessage(const TNetMessage& M) {
  switch (M.MsgNo()) {
    case nmTermAdded: {
      const TTermAdded a = ReadTermAdded(M);
      // An announcement with an empty IP or a non-positive ID adds nothing, but
      // SelectFocusedIfNone is emitted anyway.
      if (!a.IP.empty() && a.IDRec > 0) {
        // An entry getTermIP finds for the address gets a new row, ID and database; otherwise an
        // unblocked terminal without a name or parameters is created.
        if (TTerminal* T = FSezTerminalu->getTermIP(a.IP, false)) {
          T->ReCreateForSpravce(FRows.AddRow(), a.IDRec, a.DBName);
        } else {
          TTerminal::CreateForSpravce(FConnection.get(), FSezTerminalu.get(), FRows.AddRow(),
                                      FTableSQL.get(), a.IDRec, false, a.IP, a.DBName, "", "");
        }
      }
      emit SelectFocusedIfNone();
      return;
    }
    case nmChallenge:
      if (Remote()) {
        // The key is unscrambled from item 1 with kChallengeKey, and the password is scrambled
        // with that key in reply.
        const std::string key = Unscramble(kChallengeKey, M.ReadItem(1).AsString());
        Send(MsgChallengeAnswer(Scramble(key, FOptions.RemotePassword)));
      }
      return;
    case nmLoginAccepted:
      if (Remote()) {
        // Takes the SQL credentials from the service; the password arrives scrambled with
        // kTransferKey.
        const TLoginAccepted a = ReadLoginAccepted(M);
        FServer = a.Server;
        FPomSezDB = a.DBList;
        FLogin = a.Login;
        FPassw = Unscramble(kTransferKey, a.ScrambledPassword);
        SetStav(ssRunning);
        ConnectSQL();
      }
      return;
    case nmLoginRefused:
      if (Remote()) {
        emit Zprava(TTypZpravy::Chyba, "Neplatné heslo.");
        emit CloseRequested();
      }
      return;
    case nmErrorReport:  // the tray manager shows these
      return;
    default: {
      // The terminal list handles every other message and may set T to the terminal it concerns; T
      // stays null otherwise.
      TTerminal* T = nullptr;
      FSezTerminalu->ZpracujNetMessage(M, T);
      emit TerminalMessage(T, M.MsgNo());
      if (M.MsgNo() == nmTermDeleted) emit SelectFocusedIfNone();
    }
  }
}

void TSpravce::ConnectSQL() {
  // The panel shown here is hidden on every exit path, before any message. The old connection,
  // database list and terminals are dropped before reconnecting.
  emit SQLPanel(true);
  FSQL->CloseSQLServer();
  FSezDB.clear();
  FSezTerminalu->Clear();
  if (!Remote()) {
    // A local manager reads the stored settings; a remote one keeps the values from
    // nmLoginAccepted.
    const TConnectionSettings s = ReadConnectionSettings();
    FServer = s.FServer;
    FLogin = s.FLogin;
    FPassw = s.FPassw;
    FPomSezDB = s.FPomSezDB;
  }
  if (FServer.empty() || FLogin.empty() || FPomSezDB.empty()) {
    emit SQLPanel(false);
    emit Zprava(TTypZpravy::Chyba, "Vardex nemá nakonfigurovaný přístup k SQL serveru.");
    return;
  }
  FSezDB = DatabaseNames(FPomSezDB);
  std::string error;
  // Connects to the first database of the list that DatabaseNames derives from FPomSezDB. An empty
  // list falls through to the failure message with an empty error text.
  if (!FSezDB.empty() &&
      FSQL->OpenSQLServer(Caption(), error, FServer, FSezDB.front(), FLogin, FPassw, false)) {
    try {
      // The structure of every listed database is checked. The first exception closes the
      // connection, and no terminals are loaded.
      for (const std::string& db : FSezDB) TestDBStrukSrv(*FSQL, db);
    } catch (const std::exception& e) {
      FSQL->CloseSQLServer();
      emit SQLPanel(false);
      emit Zprava(TTypZpravy::Chyba, QString::fromStdString(e.what()));
      return;
    }
    LoadTerminals();
    // Asks the service for every terminal's state, so the terminals just loaded receive their
    // status.
    Send(MsgStavVsechTerminalu());
    emit SQLPanel(false);
    return;
  }
  emit SQLPanel(false);
  emit Zprava(TTypZpravy::Chyba,
              QString::fromStdString("Spojení k SQL serveru se nezdařilo.\r\r" + error));
}

void TSpravce::LoadTerminals() {
  // A failure in one database is reported and the next database is still read; ListLoaded is
  // emitted in every case.
  for (const std::string& db : FSezDB) {
    try {
      auto q = FSQL->CreateQuery();
      q->SetSQL("SELECT * FROM " + SQLName(db) + ".dbo.TabVardexSezTerm ORDER BY IP");
      q->Open();
      for (; !q->Eof(); q->Next()) {
        const std::string ip = q->FieldByName("IP").AsString();
        // An address already in the list is skipped, so for an address found in several databases
        // the first database listed wins.
        if (FSezTerminalu->getTermIP(ip, false) != nullptr) continue;
        TTerminal::CreateForSpravce(
            FConnection.get(), FSezTerminalu.get(), FRows.AddRow(), FTableSQL.get(),
            q->FieldByName("ID").AsInteger(), q->FieldByName("Blokovano").AsBoolean(), ip, db,
            q->FieldByName("nazev").AsString(), q->FieldByName("parametry").AsString());
      }
    } catch (const std::exception& e) {
      emit Zprava(TTypZpravy::Chyba, QString::fromStdString(e.what()));
    }
  }
  emit ListLoaded();
}

void TSpravce::Shutdown() {
  // The flag is set first, so neither the timer nor the signals caused by abort start a new
  // connection.
  FUkonceniAplikace = true;
  FConnectTimer.stop();
  FSocket->abort();
}

// --- terminal commands ---

void TSpravce::RequireConnection() {
  // Every command that touches SQL calls this first and is refused while the connection is closed.
  if (!FSQL->IsSQLOpen()) throw ESpravceRefused("Spojení k SQL serveru se nezdařilo.");
}

void TSpravce::Rename(TTerminal& T, const std::string& aNazev) { T.SetNazev(aNazev); }

namespace {

// A terminal that is not deleted and has this address, however its groups are written.
TTerminal* ZivyTerminalSAdresou(TSezTerminalu& aList, const std::string& aAdresa) {
  // The list stays locked during the whole scan.
  std::lock_guard lock(aList);
  for (int i = 0; i < aList.Count(); ++i) {
    TTerminal* T = aList.getTerm(i);
    // Addresses are compared after PorovnavaciIP, and deleted terminals never match.
    if (!T->Deleted() && PorovnavaciIP(T->IP()) == aAdresa) return T;
  }
  return nullptr;
}

}  // namespace

TTerminal* TSpravce::AddTerminal(const std::string& aDBName, const std::string& aIP,
                                 const std::string& aNazev) {
  RequireConnection();
  const TRozborIP rozbor = RozeberIP(aIP);
  // Only an address that RozeberIP rates siPlatna is accepted, and its normalized form is used
  // from here on.
  if (rozbor.Stav != TStavIP::siPlatna) throw ESpravceRefused("Neplatná IP adresa.");
  const std::string& ip = rozbor.Adresa;
  if (ZivyTerminalSAdresou(*FSezTerminalu, ip) != nullptr)
    throw ESpravceRefused("Terminál s toutou IP adresou již existuje.");
  auto q = FSQL->CreateQuery();
  // The row is inserted unblocked, and the same batch returns the new identity, which becomes the
  // terminal's ID.
  q->SetSQL("INSERT INTO " + SQLName(aDBName) + ".dbo.TabVardexSezTerm(IP, Blokovano) VALUES(" +
            SQLStr(ip) + ", 0) \rSELECT SCOPE_IDENTITY() ");
  q->Open();
  const int32_t id = q->Fields(0).AsInteger();
  // An entry getTermIP still finds for the address is recreated with the new ID and database
  // instead of adding a second one.
  TTerminal* T = FSezTerminalu->getTermIP(ip, false);
  if (T != nullptr) {
    T->ReCreateForSpravce(FRows.AddRow(), id, aDBName);
  } else {
    T = TTerminal::CreateForSpravce(FConnection.get(), FSezTerminalu.get(), FRows.AddRow(),
                                    FTableSQL.get(), id, false, ip, aDBName, "", "");
  }
  // The service is told about the new terminal before the name is set.
  Send(MsgTermAdded(ip, id, aDBName));
  T->SetNazev(aNazev);
  return T;
}

void TSpravce::Delete(const std::vector<TTerminal*>& aSelected) {
  // The selection is deleted from its last element to its first.
  for (auto it = aSelected.rbegin(); it != aSelected.rend(); ++it) (*it)->DeleteTerm();
}

void TSpravce::Block(const std::vector<TTerminal*>& aSelected) {
  for (TTerminal* T : aSelected) {
    // Only terminals whose blocked state differs are changed.
    if (!T->Blokovano()) T->SetBlokovano(true);
  }
}

void TSpravce::Unblock(const std::vector<TTerminal*>& aSelected) {
  for (TTerminal* T : aSelected) {
    if (T->Blokovano()) T->SetBlokovano(false);
  }
}

void TSpravce::Restart(const std::vector<TTerminal*>& aSelected) {
  // Every selected terminal ends unblocked. An unblocked one is blocked first; a blocked one is
  // only unblocked.
  for (TTerminal* T : aSelected) {
    if (!T->Blokovano()) T->SetBlokovano(true);
    T->SetBlokovano(false);
  }
}

void TSpravce::UseDatabaseOf(const TTerminal& T) {
  RequireConnection();
  // Makes the terminal's database the current one.
  FSQL->ExecSQL("USE " + SQLName(T.DBName()));
}

std::vector<std::string> TSpravce::KalendarePreruseni() {
  RequireConnection();
  std::vector<std::string> names;
  auto q = FSQL->CreateQuery();
  // The table name is unqualified, so the query reads the current database, such as the one chosen
  // by UseDatabaseOf.
  q->SetSQL("SELECT Oznaceni FROM TabPlanKalendare ORDER BY Oznaceni");
  q->Open();
  for (; !q->Eof(); q->Next()) names.push_back(q->Fields(0).AsString());
  return names;
}

void TSpravce::Konfigurace(TTerminal& T, const std::string& aParametry) {
  // A terminal that is not blocked is blocked and unblocked again after the new parameters are
  // stored. A blocked terminal stays blocked.
  T.SetParametry(aParametry);
  if (!T.Blokovano()) {
    T.SetBlokovano(true);
    T.SetBlokovano(false);
  }
}

// --- service control ---

void TSpravce::StopService() { Send(MsgStopService()); }

void TSpravce::InstallService() {
  // Acts only for a local manager with a helper when the service is not installed.
  if (Remote() || FStav != ssNotInstalled || FOptions.Helper == nullptr) return;
  const ServiceToolCommand create(ServiceToolCommand::kCreate, FOptions.ServiceProgram);
  // A nonzero exit code from the helper's command is reported as EInsufficientRights.
  if (FOptions.Helper->RunCommand(create.CommandLine()) != 0) throw EInsufficientRights();
  // Reconnecting checks the state again. If the service still reads as not installed, nothing more
  // is done and no message appears.
  ConnectToService();
  if (FStav == ssNotInstalled) return;
  emit Zprava(TTypZpravy::Oznameni, "Služba byla úspěšně přidána do systému.");
  if (!QProcess::startDetached(QString::fromStdString(FOptions.TrayManagerProgram), {}))
    throw std::runtime_error(FOptions.TrayManagerProgram + " cannot be started");
  // The tray manager's path is stored in quotes under the run key.
  if (!FOptions.Helper->WriteString(kMachineRoot, kRunKey, kRunValueName,
                                    "\"" + FOptions.TrayManagerProgram + "\"")) {
    throw EInsufficientRights();
  }
}

void TSpravce::UninstallService() {
  // Removal is possible only while the service is stopped and reachable through the helper.
  if (Remote() || FStav != ssStop || FOptions.Helper == nullptr) return;
  const ServiceToolCommand remove(ServiceToolCommand::kDelete);
  if (FOptions.Helper->RunCommand(remove.CommandLine()) != 0) throw EInsufficientRights();
  ConnectToService();
  if (FStav != ssNotInstalled) return;
  emit Zprava(TTypZpravy::Oznameni, "Služba byla úspěšně odebrána.");
  // Tells the tray manager's window that the service is gone before its autostart value is
  // deleted.
  PostWindowMessage(QString::fromStdString(FOptions.TrayManagerSocket), kWmServiceRemoved);
  FOptions.Helper->DeleteValue(kMachineRoot, kRunKey, kRunValueName);
}

void TSpravce::StartService() {
  // Only starts the service; FStav changes later, when the connection succeeds.
  if (Remote() || FStav != ssStop || FOptions.Helper == nullptr) return;
  if (FOptions.Helper->RunCommand(ServiceToolCommand(ServiceToolCommand::kStart).CommandLine()) !=
      0) {
    throw EInsufficientRights();
  }
}

}  // namespace vardex
