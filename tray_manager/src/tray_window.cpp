/*
 * Implements TTrayPort with Qt on the user-interface thread and forwards Qt events into
 * TTrayManager. Menu actions, timers and the tray icon call the manager. The socket's state
 * changes become OnConnected, OnDisconnected or OnError depending on the FConnecting and
 * FConnected flags. Received bytes go through the net buffer attached on connect and come out as
 * OnMessage calls. Balloons are deferred through a zero-interval timer so that a burst shows only
 * its last text.
 */
#include "tray_manager/tray_window.h"

#include <QApplication>
#include <QMessageBox>

#include "about_box.h"
#include "platform/privileged.h"
#include "desktop/qt_net_connection.h"

// The icons are resources of a static library: nothing else would pull them into the program.
static void InitTrayResources() { Q_INIT_RESOURCE(tray); }

namespace vardex {
namespace {

// The most bytes Qt keeps unread from the service; the rest waits in the kernel until the
// messages already there have been handled.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

// Converts a UTF-8 std::string to a QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// TTrayManager's constructor only stores the port reference, so the Qt members declared after
// FManager are first used from Create. FConnection wraps FClientSocket, which is declared before
// it.
TManagerVardex::TManagerVardex(TTrayOptions options, QObject* parent)
    : QObject(parent),
      FOptions(std::move(options)),
      FManager(*this),
      FConnection(std::make_unique<TQtNetConnection>(FClientSocket)) {
  setObjectName(kTrayWindowClass);
  InitTrayResources();
  FImageList1[0] = QIcon(":/tray/icon0.png");
  FImageList1[1] = QIcon(":/tray/icon1.png");
  BuildMenu();
  FTrayIcon.setContextMenu(&FPopupMenu1);
  FTrayIcon.setIcon(FImageList1[0]);
  // Shows the not-installed text until Create sets the real state.
  FTrayIcon.setToolTip(Q(TrayToolTip(ssNotInstalled)));
  connect(&FTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) OpenManagerWindow();
          });

  // Repeats every 5 s until OnConnectTimer stops it.
  FConnectTimer.setInterval(TTrayManager::kConnectInterval);
  connect(&FConnectTimer, &QTimer::timeout, this, [this] { FManager.OnConnectTimer(); });
  FTrayRetryTimer.setSingleShot(true);
  FTrayRetryTimer.setInterval(TTrayManager::kTrayRetryInterval);
  connect(&FTrayRetryTimer, &QTimer::timeout, this, [this] { FManager.OnTrayRetry(); });
  // With a zero interval the timeout fires once control returns to the event loop. Each
  // ShowBalloon restarts the timer, so only the last text of a batch of messages is shown.
  FBalloonTimer.setSingleShot(true);
  FBalloonTimer.setInterval(0);
  connect(&FBalloonTimer, &QTimer::timeout, this, &TManagerVardex::ShowPendingBalloon);

  // Caps how much Qt reads ahead, which bounds the bytes handled per readyRead pass.
  FClientSocket.setReadBufferSize(kSocketReadBuffer);
  connect(&FClientSocket, &QAbstractSocket::stateChanged, this,
          &TManagerVardex::SocketStateChanged);
  connect(&FClientSocket, &QIODevice::readyRead, this, &TManagerVardex::SocketReadyRead);

  connect(&FServiceStarter, &QProcess::finished, this,
          [this](int exitCode, QProcess::ExitStatus status) {
            // A crash is reported as -1, like a failed start, so OnStartServiceDone shows the
            // permission error.
            FManager.OnStartServiceDone(status == QProcess::NormalExit ? exitCode : -1);
          });
  connect(&FServiceStarter, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that never starts emits no finished, so this is the only report of that failure.
    if (error == QProcess::FailedToStart) FManager.OnStartServiceDone(-1);
  });
}

TManagerVardex::~TManagerVardex() {
  // The socket's last state change must not reach the manager any more.
  FClientSocket.disconnect(this);
  FClientSocket.abort();
  // Keeps the starter's signals during member destruction from reaching FManager.
  FServiceStarter.disconnect(this);
}

// Finds actions by object name; this works because BuildMenu reparents each action to this object.
QAction* TManagerVardex::Action(const QString& name) const { return findChild<QAction*>(name); }

QMenu& TManagerVardex::PopupMenu1() {
  // Emitting aboutToShow refreshes the enabled states just as a real popup would.
  emit FPopupMenu1.aboutToShow();
  return FPopupMenu1;
}

void TManagerVardex::BuildMenu() {
  FPopupMenu1.setObjectName("PopupMenu1");
  for (const TTrayMenuItem& item : TrayMenuItems()) {
    // An empty caption gives a separator, which is also named so its position in the menu is kept.
    QAction* action =
        item.Caption.empty() ? FPopupMenu1.addSeparator() : FPopupMenu1.addAction(Q(item.Caption));
    action->setParent(this);
    action->setObjectName(Q(item.Name));
    if (item.Default) FPopupMenu1.setDefaultAction(action);
  }
  connect(Action("ActionVardex1"), &QAction::triggered, this, [this] { OpenManagerWindow(); });
  connect(Action("ActionSpustit"), &QAction::triggered, this, [this] { FManager.Spustit(); });
  connect(Action("ActionZastavit"), &QAction::triggered, this, [this] { FManager.Zastavit(); });
  connect(Action("ActionAbout"), &QAction::triggered, this, &TManagerVardex::About);
  connect(Action("ActionKonecMng"), &QAction::triggered, this, [this] { FManager.Close(); });
  // Enabled states are computed from the manager's state each time the menu opens, never stored.
  connect(&FPopupMenu1, &QMenu::aboutToShow, this, [this] {
    const TTrayMenuState state = FManager.MenuState();
    Action("ActionSpustit")->setEnabled(state.SpustitEnabled);
    Action("ActionZastavit")->setEnabled(state.ZastavitEnabled);
  });
}

bool TManagerVardex::ShowTrayIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  FTrayIcon.show();
  // show can fail to make the icon visible even when a tray exists, so visibility is what counts.
  return FTrayIcon.isVisible();
}

void TManagerVardex::StartTrayRetry() { FTrayRetryTimer.start(); }

bool TManagerVardex::ServiceInstalled() {
  return FOptions.ServiceInstalled && FOptions.ServiceInstalled();
}

void TManagerVardex::OpenConnection() {
  // FConnecting separates a failed connection attempt from the loss of an established connection
  // in SocketStateChanged.
  FConnecting = true;
  FClientSocket.connectToHost(Q(FOptions.Address), FOptions.Port);
}

void TManagerVardex::CloseConnection() {
  // Closing a connection still being made is no error of the service.
  FConnecting = false;
  // abort emits stateChanged to Unconnected synchronously, so OnDisconnected runs before this
  // returns when a connection was open.
  FClientSocket.abort();
}

void TManagerVardex::SocketStateChanged(QAbstractSocket::SocketState state) {
  if (state == QAbstractSocket::ConnectedState) {
    FConnecting = false;
    FConnected = true;
    // The buffer is attached before OnConnected so the identification message sent there can be
    // encoded.
    FConnection->AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
    FManager.OnConnected();
  } else if (state == QAbstractSocket::UnconnectedState) {
    if (FConnected) {
      FConnected = false;
      FConnection->FreeNetBuffer();
      FManager.OnDisconnected();
    } else if (FConnecting) {
      FConnecting = false;
      FManager.OnError();
    }
  }
}

void TManagerVardex::SocketReadyRead() {
  // Reads up to 64 KiB per pass until the socket is empty, stopping early if a handled message led
  // to a disconnect that freed the buffer.
  while (FClientSocket.bytesAvailable() > 0 && FConnection->NetBuffer() != nullptr) {
    const QByteArray bytes = FClientSocket.read(kSocketReadBuffer);
    ReceiveNetData(*FConnection, std::string_view(bytes.constData(), bytes.size()),
                   [this](TNetMessage& message) { FManager.OnMessage(message); });
  }
}

void TManagerVardex::Send(const TOutMessage& message) {
  SendNetMessage(FConnection.get(), message);
}

void TManagerVardex::StartConnectTimer() { FConnectTimer.start(); }

void TManagerVardex::StopConnectTimer() { FConnectTimer.stop(); }

void TManagerVardex::ShowState(const std::string& toolTip, int iconIndex) {
  FTrayIcon.setToolTip(Q(toolTip));
  // The index is 0 or 1 into FImageList1, and the icon is only replaced when it changes.
  if (iconIndex != FIconIndex) {
    FIconIndex = iconIndex;
    FTrayIcon.setIcon(FImageList1[iconIndex]);
  }
}

void TManagerVardex::ShowBalloon(const std::string& text) {
  FPendingBalloon = Q(text);
  FBalloonTimer.start();
}

void TManagerVardex::ShowPendingBalloon() {
  // The balloon lasts 5000 ms, the same timeout SetStav uses to retire the hint.
  FTrayIcon.showMessage(Q(kTrayTitle), FPendingBalloon, QSystemTrayIcon::Warning,
                        static_cast<int>(TTrayManager::kBalloonTimeout.count()));
}

void TManagerVardex::ClearBalloon() {
  FBalloonTimer.stop();
  FPendingBalloon.clear();
  // An empty message takes the balloon down.
  FTrayIcon.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

void TManagerVardex::OpenManagerWindow() {
  // X11 reports modifiers without telling left from right: all three held count as the left ones.
  const Qt::KeyboardModifiers wanted = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  // Shift, Ctrl and Alt all held together add /NoLock to the window's arguments.
  const bool noLock = (QGuiApplication::queryKeyboardModifiers() & wanted) == wanted;
  QStringList args;
  for (const std::string& arg : ManagerWindowArgs(noLock)) args << Q(arg);
  QProcess process;
  process.setProgram(Q(FOptions.ProgramFolder + "/vardex"));
  process.setArguments(args);
  // Started detached so the manager window outlives the tray; a start failure shows Qt's error
  // string.
  if (!process.startDetached()) ShowError(process.errorString().toStdString());
}

void TManagerVardex::StartService(const std::string& commandLine) {
  // While a previous start is still running, another request is ignored.
  if (FServiceStarter.state() != QProcess::NotRunning) return;
  const KelvarPrivilegedObject helper(FOptions.ProgramFolder);
  QStringList argv;
  for (const std::string& arg :
       helper.KelvarArgv(KelvarPrivilegedObject::RunCommandArgs(commandLine)))
    argv << Q(arg);
  // The helper's argv lists the program first and its arguments after it.
  FServiceStarter.start(argv.takeFirst(), argv);
}

void TManagerVardex::ShowError(const std::string& text) {
  QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), Q(text));
}

void TManagerVardex::EndProgram() {
  FTrayIcon.hide();
  // The icon is hidden before Ended, because main connects Ended to a queued quit.
  emit Ended();
}

void TManagerVardex::About() {
  // The core version is left empty in this box.
  TAboutBox box(QString(), QStringLiteral("Manager 3.3"), Q(FOptions.ProgramFolder));
  box.exec();
}

}  // namespace vardex
