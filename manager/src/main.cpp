// vardex-manager: the administrator's window, started by vardex with "Konf" (this computer's
// service) or "R" (another computer's), with the same arguments, or directly. Either way the
// checks of its mode come before any window.
#include <QApplication>
#include <QMessageBox>

#include "desktop/qt_translations.h"
#include "manager/single_instance.h"
#include "manager/spravce_window.h"
#include "manager/start_checks.h"
#include "platform/privileged.h"
#include "platform/process.h"
#include "service/command_line.h"

int main(int argc, char** argv) {
  using namespace vardex;
  const TCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.Mode == TProgramMode::pmEnd) return 0;
  const bool remote = cl.Mode == TProgramMode::pmRemoteManager;

  QApplication app(argc, argv);
  InstallCzechQtTranslations(app);
  const std::string folder = ProgramFolder();
  const auto errorBox = [](const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
  };
  if (!ManagerMayStart(cl, folder, errorBox)) return 1;
  SystemdServiceControl services;
  KelvarPrivilegedObject helper(folder);
  TSpravceOptions options;
  if (remote) {
    options.RemoteServer = cl.RemoteServer;
    options.RemotePassword = cl.RemotePassword;
  } else {
    options.Services = &services;
    options.Helper = &helper;
    options.ServiceProgram = folder + "/vardex";
    options.TrayManagerProgram = folder + "/MnVardex";
  }
  // The application's title. Not its display name: X11 would append that to the caption of every
  // other window ("Aplikační log — Vardex - Správce", "Chyba — ...").
  QApplication::setApplicationName(
      remote ? QString::fromStdString("Vardex - Správce [" + cl.RemoteServer + "]")
             : QString("Vardex - Správce"));

  // A second local manager only wakes the first.
  TSpravceInstance instance;
  if (!remote && !instance.Claim()) return 0;
  TSpravceVardex window(options, !remote || cl.PasswordGiven);
  if (!remote) instance.SetWindow(&window);
  window.show();
  return QApplication::exec();
}
