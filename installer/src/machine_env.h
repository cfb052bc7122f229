// The real machine behind the wizard: the managers' windows of every desktop session, the desktop
// user who ran the wizard, and starting programs.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "installer/manage_instal.h"

namespace vardex {

// Closes windows through their local sockets in the given runtime folders (one per session), in
// the folder's own sub-folders as well (/run/user holds one per user).
class TSessionWindowCloser : public IWindowCloser {
 public:
  explicit TSessionWindowCloser(QStringList runtimeFolders);
  bool Exists(const std::string& windowClass) override;
  void PostClose(const std::string& windowClass) override;
  void Wait(int milliseconds) override;

  // /run/user, the session's own runtime folder and the temporary folder (sessions without one).
  static QStringList MachineRuntimeFolders();

 private:
  QStringList SocketPaths(const std::string& windowClass) const;

  QStringList FRuntimeFolders;
};

struct TDesktopUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Name;
  std::string Home;
  std::string Shell;
};

// The user whose desktop the wizard runs on: the one pkexec or sudo ran it for, else the process's
// user. None when that is root or cannot be found.
std::optional<TDesktopUser> FindDesktopUser();

// Starts the program as that user in the user's session (home, runtime folder, session bus, the
// display), never waiting for it. Raises std::system_error.
void StartAsUser(const TDesktopUser& user, const std::string& program,
                 const std::vector<std::string>& args);

// VARDEX_POLKIT_ACTIONS_DIR when set and not empty, otherwise /usr/share/polkit-1/actions.
std::string PolkitActionsFolder();

// The wizard's environment on this machine.
TInstallerEnv MachineInstallerEnv(const std::string& ownProgram, std::vector<std::string> args,
                                  IServiceControl& services, IWindowCloser& windows);

}  // namespace vardex
