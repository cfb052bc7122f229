/*
 * Decides whether the manager may start: remote-manager mode needs only the native client check,
 * while other modes need the machine prerequisites and then, if those pass, the user's right to
 * manage.
 */
#include "manager/start_checks.h"

#include "config/connection_settings.h"
#include "recording/sql/native_client.h"

namespace vardex {

bool ManagerMayStart(const TCommandLine& aCommandLine, const std::string& aProgramFolder,
                     const std::function<void(const std::string&, const std::string&)>& showError) {
  if (aCommandLine.Mode == TProgramMode::pmRemoteManager)
    return CheckNativeClient("Vardex - Správce", kNativeClientMissingFmt, showError);
  return CheckPrerequisites(MachinePrerequisites(aProgramFolder)) && UserMayManage();
}

}  // namespace vardex
