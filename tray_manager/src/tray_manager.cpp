/*
 * Implements the tray's state machine over a TTrayPort. Create shows the icon, retrying if needed,
 * then opens the manager window on a first start and calls Connect. Connect sets the state from
 * whether the service is installed and opens the connection. OnConnected marks it running, and a
 * loss or a failure leads back to Connect through the connect timer. Every state change goes
 * through SetStav, which also retires an old balloon.
 */
#include "tray_manager/tray_manager.h"

#include "config/connection_settings.h"

namespace vardex {

std::string StavText(TStavSluzby stav) {
  switch (stav) {
    case ssNotInstalled:
      return "Služba NENÍ nainstalována.";
    case ssStop:
      return "Služba je ZASTAVENA.";
    case ssRunning:
      return "Služba je AKTIVNÍ.";
  }
  // Reached only for a value outside the three enumerators; the tooltip is then just "Vardex - ".
  return {};
}

std::string TrayToolTip(TStavSluzby stav) { return "Vardex - " + StavText(stav); }

int TrayIconIndex(TStavSluzby stav) { return stav == ssRunning ? 1 : 0; }

const std::vector<TTrayMenuItem>& TrayMenuItems() {
  static const std::vector<TTrayMenuItem> kItems{
      {"ActionVardex1", "Vardex - Správce", true},
      {"N1", "", false},
      {"ActionSpustit", "Spustit", false},
      {"ActionZastavit", "Zastavit", false},
      {"N2", "", false},
      {"ActionAbout", "O programu", false},
      {"ActionKonecMng", "Ukončit", false},
  };
  return kItems;
}

TTrayMenuState TrayMenuState(TStavSluzby stav) {
  // Start is enabled only when the service is stopped and stop only when it is running; not
  // installed enables neither.
  return TTrayMenuState{stav == ssStop, stav == ssRunning};
}

std::vector<std::string> ManagerWindowArgs(bool noLock) {
  if (noLock) return {"/konf", "/NoLock"};
  return {"/konf"};
}

TTrayManager::TTrayManager(TTrayPort& port, TClock clock) : FPort(port), FClock(std::move(clock)) {}

void TTrayManager::Create(bool firstStart) {
  FUkonceniAplikace = false;
  FRestartConnection = false;
  FBalloonHint_ShowTime = {};
  FFirstStart = firstStart;
  if (FPort.ShowTrayIcon()) {
    AfterTrayShown();
    return;
  }
  // Right after logon the notification area may not be there yet.
  FTrayRetriesLeft = kTrayRetries;
  FPort.StartTrayRetry();
}

void TTrayManager::OnTrayRetry() {
  if (FUkonceniAplikace) return;
  if (FPort.ShowTrayIcon()) {
    AfterTrayShown();
  } else if (--FTrayRetriesLeft > 0) {
    FPort.StartTrayRetry();
  } else {
    Close();
  }
}

void TTrayManager::AfterTrayShown() {
  if (FFirstStart) FPort.OpenManagerWindow();
  Connect();
}

void TTrayManager::Connect() {
  // CloseConnection calls OnDisconnected synchronously when a connection was open; the flag keeps
  // that call from starting the connect timer while a new connection is about to open.
  FRestartConnection = true;
  FPort.CloseConnection();
  FRestartConnection = false;
  SetStav(FPort.ServiceInstalled() ? ssStop : ssNotInstalled);
  FPort.OpenConnection();
}

void TTrayManager::OnConnected() {
  FPort.Send(MsgIdentTrayManager());
  SetStav(ssRunning);
}

void TTrayManager::OnDisconnected() {
  if (FUkonceniAplikace) return;
  SetStav(ssStop);
  if (!FRestartConnection) FPort.StartConnectTimer();
}

void TTrayManager::OnError() {
  // A failure while running reconnects at once; in any other state the next attempt waits for the
  // connect timer.
  if (FStav == ssRunning) {
    Connect();
  } else {
    FPort.StartConnectTimer();
  }
}

void TTrayManager::OnMessage(const TNetMessage& message) {
  if (message.MsgNo() != nmErrorReport) return;
  FBalloonHint_ShowTime = FClock();
  FBalloonHint = message.ReadItem(1).AsString();
  FPort.ShowBalloon(FBalloonHint);
}

void TTrayManager::OnConnectTimer() {
  // The connect timer repeats, so it is stopped before Connect; a failed attempt starts it again.
  FPort.StopConnectTimer();
  if (!FUkonceniAplikace) Connect();
}

void TTrayManager::Spustit() {
  if (FStav != ssStop) return;
  FPort.StartService(ServiceToolCommand(ServiceToolCommand::kStart).CommandLine());
}

void TTrayManager::OnStartServiceDone(int status) {
  // The running state is learnt when the connection succeeds.
  if (status != 0) FPort.ShowError(kNedostatecnaOpravneniText);
}

void TTrayManager::Zastavit() {
  if (FStav == ssRunning) FPort.Send(MsgStopService());
}

void TTrayManager::Close() {
  // Setting the flag before closing makes the OnDisconnected that CloseConnection triggers return
  // early, and a second Close does nothing.
  if (FUkonceniAplikace) return;
  FUkonceniAplikace = true;
  FPort.StopConnectTimer();
  FPort.CloseConnection();
  FPort.EndProgram();
}

void TTrayManager::SetStav(TStavSluzby stav) {
  FStav = stav;
  if (!FBalloonHint.empty()) {
    const auto now = FClock();
    // A balloon text is dropped only at a state change, and only once it is older than 5 s or
    // stamped later than now after a clock change. A text shown at t is cleared by a change at t+6
    // s and kept by one at t+3 s.
    if (now - FBalloonHint_ShowTime > kBalloonTimeout || now < FBalloonHint_ShowTime) {
      FBalloonHint.clear();
      FPort.ClearBalloon();
    }
  }
  FPort.ShowState(TrayToolTip(stav), TrayIconIndex(stav));
}

}  // namespace vardex
