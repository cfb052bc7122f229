#include "tray_manager/start_checks.h"

#include "config/connection_settings.h"
#include "recording/sql/native_client.h"
#include "tray_manager/tray_manager.h"

namespace vardex {
namespace {

std::string NotInstalledText(const std::string& component) {
  return "ActiveX komponentu \"" + component + "\" nelze nainstalovat.";
}

}  // namespace

TTrayStartVerdict CheckTrayStart(const TTrayStartChecks& checks) {
  if (!checks.UserMayManage() || !checks.SQLClient()) return {};
  // Registering the components is the installation's job here: a library lies in the program
  // folder or it does not, so the checks run once.
  if (!checks.Registration.HelperRegistered()) return {false, NotInstalledText("Kelvar.dll")};
  if (!checks.Registration.ControlRegistered()) return {false, NotInstalledText("Ventra.ocx")};
  if (!ControlVersionSufficient(checks.Registration.ControlVersion())) {
    return {false, "Je vyžadována novější verze ActiveX komponenty \"Ventra.ocx\"."};
  }
  return {true, {}};
}

TTrayStartChecks MachineTrayStartChecks(
    const std::string& programFolder,
    std::function<void(const std::string& caption, const std::string& text)> showError) {
  TTrayStartChecks checks;
  checks.UserMayManage = [] { return UserMayManage(); };
  checks.SQLClient = [showError = std::move(showError)] {
    return CheckNativeClient(kTrayTitle, kNativeClientMissingFmt, showError);
  };
  checks.Registration = MachinePrerequisites(programFolder);
  return checks;
}

}  // namespace vardex
