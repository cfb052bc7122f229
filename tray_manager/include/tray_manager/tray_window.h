// The tray manager's form: the notification-area icon with its menu and balloon, the management
// connection to the service, and the timers, all on the user-interface thread. The behaviour is
// TTrayManager's; this class only carries it out with Qt.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "tray_manager/tray_manager.h"

namespace vardex {

class TQtNetConnection;

struct TTrayOptions {
  std::string Address = "127.0.0.1";
  uint16_t Port = kManagementPort;
  // Where the main program and the elevated helper lie.
  std::string ProgramFolder;
  std::function<bool()> ServiceInstalled;
};

class TManagerVardex : public QObject, private TTrayPort {
  Q_OBJECT
 public:
  explicit TManagerVardex(TTrayOptions options, QObject* parent = nullptr);
  ~TManagerVardex() override;

  void Create(bool firstStart) { FManager.Create(firstStart); }
  // Message 1127 and "Ukončit".
  void Close() { FManager.Close(); }

  const TTrayManager& Manager() const { return FManager; }
  const QSystemTrayIcon& TrayIcon() const { return FTrayIcon; }
  int IconIndex() const { return FIconIndex; }
  QAction* Action(const QString& name) const;
  // The menu as it is about to pop up.
  QMenu& PopupMenu1();

 signals:
  // The program ends.
  void Ended();

 private:
  bool ShowTrayIcon() override;
  void StartTrayRetry() override;
  bool ServiceInstalled() override;
  void OpenConnection() override;
  void CloseConnection() override;
  void Send(const TOutMessage& message) override;
  void StartConnectTimer() override;
  void StopConnectTimer() override;
  void ShowState(const std::string& toolTip, int iconIndex) override;
  void ShowBalloon(const std::string& text) override;
  void ClearBalloon() override;
  void OpenManagerWindow() override;
  void StartService(const std::string& commandLine) override;
  void ShowError(const std::string& text) override;
  void EndProgram() override;

  void BuildMenu();
  void SocketStateChanged(QAbstractSocket::SocketState state);
  void SocketReadyRead();
  void ShowPendingBalloon();
  void About();

  TTrayOptions FOptions;
  TTrayManager FManager;
  QMenu FPopupMenu1;
  QSystemTrayIcon FTrayIcon;
  QIcon FImageList1[2];
  int FIconIndex = 0;
  QTimer FConnectTimer;
  QTimer FTrayRetryTimer;
  // Balloons wait here for the end of the current burst of messages: a service that sends many
  // error reports at once costs one text and one balloon.
  QTimer FBalloonTimer;
  QString FPendingBalloon;
  QTcpSocket FClientSocket;
  std::unique_ptr<TQtNetConnection> FConnection;
  bool FConnecting = false;
  bool FConnected = false;
  QProcess FServiceStarter;
};

}  // namespace vardex
