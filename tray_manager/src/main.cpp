// MnVardex: the tray manager. Shows in the notification area whether the service runs, starts
// and stops it, opens the manager window and shows the errors the service reports.
#include <QApplication>
#include <QMessageBox>

#include "desktop/qt_translations.h"
#include "desktop/window_message.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "service/command_line.h"
#include "tray_manager/start_checks.h"
#include "tray_manager/tray_window.h"

using namespace vardex;

namespace {

// The box stays above other windows because the tray program has no main window for it to sit on.
// The SQL client check also uses it as its error sink.
void ErrorBox(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallCzechQtTranslations(app);
  // The program lives in the tray with no main window, so closing an about box or an error box
  // must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string folder = ProgramFolder();

  const TTrayStartVerdict verdict = CheckTrayStart(MachineTrayStartChecks(folder, ErrorBox));
  // Without error text the checks failed silently, either because the user may not manage or
  // because the SQL client check already showed its own message; the exit code is 1 either way.
  if (!verdict.Run) {
    if (!verdict.ErrorText.empty()) ErrorBox(kTrayTitle, verdict.ErrorText);
    return 1;
  }
  // One tray manager per session.
  if (WindowExists(kTrayWindowClass)) return 0;

  QApplication::setApplicationDisplayName(kTrayTitle);
  // Listening under the tray's class name lets a later start see WindowExists succeed and lets
  // other programs post messages here.
  TWindowMessageServer messages;
  messages.Listen(kTrayWindowClass);

  TTrayOptions options;
  options.ProgramFolder = folder;
  options.ServiceInstalled = [] { return SystemdServiceControl().UnitInstalled(); };
  TManagerVardex form(options);
  // Queued, so the quit runs after Close has returned and control is back in the event loop.
  QObject::connect(&form, &TManagerVardex::Ended, &app, &QApplication::quit, Qt::QueuedConnection);
  QObject::connect(&messages, &TWindowMessageServer::Received, &form, [&form](int message) {
    if (message == kWmServiceRemoved || message == kWmClose) form.Close();
  });

  const std::vector<std::string> args(argv + 1, argv + argc);
  form.Create(FindCmdLineSwitch(args, "FirstStart"));
  return app.exec();
}
