// vardex-manager: the administrator's window, started by vardex with "Konf" (this computer's
// service) or "R" (another computer's), with the same arguments.
#include <QApplication>

#include "desktop/window_message.h"
#include "manager/spravce_window.h"
#include "platform/privileged.h"
#include "platform/process.h"
#include "service/command_line.h"

int main(int argc, char** argv) {
  using namespace vardex;
  const TCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.Mode == TProgramMode::pmEnd) return 0;
  const bool remote = cl.Mode == TProgramMode::pmRemoteManager;

  QApplication app(argc, argv);
  const std::string folder = ProgramFolder();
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
  QApplication::setApplicationDisplayName(
      remote ? QString::fromStdString("Vardex - Správce [" + cl.RemoteServer + "]")
             : QString("Vardex - Správce"));

  // A second local manager only wakes the first.
  std::unique_ptr<TSpravceVardex> window;
  TWindowMessageServer messages;
  QObject::connect(&messages, &TWindowMessageServer::Received, [&](int message) {
    if (message == kWmRestore && window) window->Restore();
    if (message == kWmClose && window) window->close();
  });
  if (!remote && !messages.Listen("TSpravceVardex")) {
    PostWindowMessage("TSpravceVardex", kWmRestore);
    return 0;
  }
  window = std::make_unique<TSpravceVardex>(options, !remote || cl.PasswordGiven);
  window->show();
  return QApplication::exec();
}
