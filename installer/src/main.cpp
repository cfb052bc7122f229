// installer: the wizard that installs, updates and removes Vardex on this computer. Its payload is
// everything in its own folder (the release folder). It needs administrator rights.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "desktop/qt_translations.h"
#include "elevation.h"
#include "installer/install_folder.h"
#include "machine_env.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "wizard_window.h"

using namespace vardex;

namespace {

std::string OwnProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

int Elevate(int argc, char** argv, const std::string& own, const std::vector<std::string>& args) {
  TElevationFacts facts;
  facts.OwnProgram = own;
  facts.PolkitActionsFolder = PolkitActionsFolder();
  facts.PkexecFound = !QStandardPaths::findExecutable("pkexec").isEmpty();
  if (ChooseElevation(facts) == TElevation::elPkexec) {
    // pkexec hands the display's authority to the program only when the variable is set.
    const char* home = std::getenv("HOME");
    if (std::getenv("XAUTHORITY") == nullptr && home != nullptr) {
      const std::string authority = std::string(home) + "/.Xauthority";
      if (::access(authority.c_str(), R_OK) == 0) ::setenv("XAUTHORITY", authority.c_str(), 1);
    }
    return RunProgram(PkexecArgv(own, args));
  }
  QApplication app(argc, argv);
  InstallCzechQtTranslations(app);
  QMessageBox box(QMessageBox::Information, kAppName, QString::fromStdString(ElevationMessage(own)),
                  QMessageBox::NoButton);
  box.addButton("OK", QMessageBox::AcceptRole);
  box.exec();
  return 1;
}

// The copy started from the temporary folder removes itself at the end.
void RemoveRelaunchCopy(const std::string& own) {
  const std::filesystem::path program(own);
  if (program.filename() != kRelaunchName) return;
  std::error_code ec;
  std::filesystem::remove(program, ec);
  std::filesystem::remove(program.parent_path(), ec);  // only when empty
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("installer %s\n", VARDEX_VERSION);
    return 0;
  }
  const std::string own = OwnProgram();
  if (::geteuid() != 0) return Elevate(argc, argv, own, args);

  QApplication app(argc, argv);
  InstallCzechQtTranslations(app);
  SystemdServiceControl services;
  TSessionWindowCloser windows(TSessionWindowCloser::MachineRuntimeFolders());
  TInstallerWizard wizard(MachineInstallerEnv(own, args, services, windows));
  if (wizard.StartUp() == TManageInstal::TStart::Relaunched) return 0;
  wizard.show();
  wizard.ShowStartUpMessages();
  const int status = QApplication::exec();
  RemoveRelaunchCopy(own);
  return status;
}
