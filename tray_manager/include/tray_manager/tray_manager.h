// The tray manager's behaviour without its widgets: the service state its icon shows, its
// reactions to the management connection and its timer, the balloon with the errors the service
// reports, and the rules of its menu. The window side implements TTrayPort and feeds the events
// in, all on one thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "management/catalogue.h"
#include "platform/service_control.h"

namespace vardex {

inline constexpr const char* kTrayTitle = "Vardex - Manager";
// The window class by which the installer and the manager window find the tray manager.
inline constexpr const char* kTrayWindowClass = "TManagerVardex";

// "Služba je AKTIVNÍ." and its siblings.
std::string StavText(TStavSluzby stav);
// "Vardex - " followed by the state text.
std::string TrayToolTip(TStavSluzby stav);
// 1 (service running) or 0.
int TrayIconIndex(TStavSluzby stav);

struct TTrayMenuItem {
  std::string Name;
  std::string Caption;  // empty for a separator
  bool Default = false;
};
// In display order.
const std::vector<TTrayMenuItem>& TrayMenuItems();

struct TTrayMenuState {
  bool SpustitEnabled = false;
  bool ZastavitEnabled = false;
};
TTrayMenuState TrayMenuState(TStavSluzby stav);

// The arguments of the main program that open the manager window.
std::vector<std::string> ManagerWindowArgs(bool noLock);

class TTrayPort {
 public:
  virtual ~TTrayPort() = default;
  // Makes the icon visible; false while the notification area is not ready.
  virtual bool ShowTrayIcon() = 0;
  // OnTrayRetry follows in a second.
  virtual void StartTrayRetry() = 0;
  virtual bool ServiceInstalled() = 0;
  // Starts connecting; the outcome arrives as OnConnected or OnError.
  virtual void OpenConnection() = 0;
  // Closes the connection; when it was open, OnDisconnected runs before this returns.
  virtual void CloseConnection() = 0;
  virtual void Send(const TOutMessage& message) = 0;
  virtual void StartConnectTimer() = 0;
  virtual void StopConnectTimer() = 0;
  virtual void ShowState(const std::string& toolTip, int iconIndex) = 0;
  virtual void ShowBalloon(const std::string& text) = 0;
  virtual void ClearBalloon() = 0;
  virtual void OpenManagerWindow() = 0;
  // Runs the service tool's start through the elevated helper; OnStartServiceDone follows.
  virtual void StartService(const std::string& commandLine) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void EndProgram() = 0;
};

class TTrayManager {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr int kTrayRetries = 30;
  static constexpr std::chrono::milliseconds kTrayRetryInterval{1000};
  static constexpr std::chrono::milliseconds kConnectInterval{5000};
  static constexpr std::chrono::milliseconds kBalloonTimeout{5000};

  explicit TTrayManager(TTrayPort& port, TClock clock = std::chrono::system_clock::now);

  // The form's creation: shows the icon (retrying while the notification area is not ready),
  // opens the manager window once with "FirstStart", and connects.
  void Create(bool firstStart);
  void OnTrayRetry();

  void Connect();
  void OnConnected();
  void OnDisconnected();
  void OnError();
  void OnMessage(const TNetMessage& message);
  void OnConnectTimer();

  void Spustit();
  void OnStartServiceDone(int status);
  void Zastavit();
  // "Ukončit", message 1127, or an icon that cannot be shown: the program ends.
  void Close();

  TStavSluzby Stav() const { return FStav; }
  TTrayMenuState MenuState() const { return TrayMenuState(FStav); }
  bool Ending() const { return FUkonceniAplikace; }
  const std::string& BalloonHint() const { return FBalloonHint; }

 private:
  void AfterTrayShown();
  void SetStav(TStavSluzby stav);

  TTrayPort& FPort;
  TClock FClock;
  TStavSluzby FStav = ssNotInstalled;
  bool FUkonceniAplikace = false;
  bool FRestartConnection = false;
  bool FFirstStart = false;
  int FTrayRetriesLeft = 0;
  std::string FBalloonHint;
  std::chrono::system_clock::time_point FBalloonHint_ShowTime{};
};

}  // namespace vardex
