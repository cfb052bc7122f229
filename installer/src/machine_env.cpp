/*
 * Connects the installer to this Linux machine: it finds the desktop user behind pkexec or sudo,
 * starts programs as that user, and closes running manager windows through their local sockets.
 * TSessionWindowCloser scans runtime folders for sockets named after a window class, and Exists
 * and PostClose both go through SocketPaths, so they see the same candidates. MachineInstallerEnv
 * gathers these pieces, the service control, the settings path and the folder lookups into one
 * TInstallerEnv. It fills in the desktop-user starter only when a non-root desktop user is found.
 */
#include "machine_env.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "desktop/window_message.h"
#include "installer/package_owner.h"
#include "platform/autostart.h"
#include "platform/machine_settings.h"

namespace vardex {
namespace {

// Uses the reentrant getpwuid_r with a fixed 16 KiB buffer. A failed lookup, a buffer that is too
// small or an unknown uid all give no user. A null shell falls back to /bin/sh, so the SHELL
// variable built by StartAsUser always has a value.
std::optional<TDesktopUser> UserById(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return TDesktopUser{entry.pw_uid, entry.pw_gid, entry.pw_name, entry.pw_dir,
                      entry.pw_shell != nullptr ? entry.pw_shell : "/bin/sh"};
}

// Reads a decimal uid from the named variable. An unset or empty variable gives none, and so does
// trailing text: "1000" gives 1000, but "1000x" gives none because end stops at the x.
std::optional<uid_t> UidFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  // errno is cleared first because strtoul reports an out-of-range value only through errno.
  errno = 0;
  const unsigned long uid = std::strtoul(value, &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<uid_t>(uid);
}

}  // namespace

std::string PolkitActionsFolder() {
  const char* env = std::getenv("VARDEX_POLKIT_ACTIONS_DIR");
  return env != nullptr && *env != '\0' ? env : "/usr/share/polkit-1/actions";
}

TSessionWindowCloser::TSessionWindowCloser(QStringList runtimeFolders)
    : FRuntimeFolders(std::move(runtimeFolders)) {}

// The order is /run/user, then the caller's own runtime folder when it is set, then the temporary
// folder. When XDG_RUNTIME_DIR lies under /run/user it yields paths that are already listed, and
// SocketPaths drops those duplicates.
QStringList TSessionWindowCloser::MachineRuntimeFolders() {
  QStringList folders{"/run/user"};
  const QString own = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!own.isEmpty()) folders << own;
  folders << QDir::tempPath();
  return folders;
}

// Builds candidate socket paths in three forms for each folder: the class name directly in the
// folder, the name in each immediate sub-folder, and files named <class>-* in the folder itself.
// For folder /run/user with sub-folder 1000 and class TManagerVardex, the candidates are
// /run/user/TManagerVardex and /run/user/1000/TManagerVardex. Callers still check whether each
// path exists.
QStringList TSessionWindowCloser::SocketPaths(const std::string& windowClass) const {
  const QString name = QString::fromStdString(windowClass);
  QStringList paths;
  for (const QString& folder : FRuntimeFolders) {
    QDir dir(folder);
    paths << dir.filePath(name);
    for (const QString& session : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      paths << QDir(dir.filePath(session)).filePath(name);
    }
    // A session without a runtime folder names its socket <class>-<uid> in the temporary folder.
    for (const QString& socket : dir.entryList({name + "-*"}, QDir::System)) {
      paths << dir.filePath(socket);
    }
  }
  // Without this, the same socket reached through two listed folders would be asked twice by
  // PostClose.
  paths.removeDuplicates();
  return paths;
}

// A path counts only when the file exists and WindowSocketAlive also accepts it. The first such
// path ends the search.
bool TSessionWindowCloser::Exists(const std::string& windowClass) {
  for (const QString& path : SocketPaths(windowClass)) {
    if (QFileInfo::exists(path) && WindowSocketAlive(path)) return true;
  }
  return false;
}

// Sends kWmClose to every existing candidate without the liveness check. Whether a window is still
// open is left to Exists.
void TSessionWindowCloser::PostClose(const std::string& windowClass) {
  for (const QString& path : SocketPaths(windowClass)) {
    if (QFileInfo::exists(path)) PostWindowMessageTo(path, kWmClose);
  }
}

// Runs a local event loop instead of sleeping, so the Qt GUI keeps handling events during the
// pause. The single-shot timer quits the loop.
void TSessionWindowCloser::Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// pkexec's variable wins over sudo's, and the process's own uid is the last resort. A uid of 0
// found at any step means no desktop user; for example, PKEXEC_UID=0 does not fall back to
// SUDO_UID.
std::optional<TDesktopUser> FindDesktopUser() {
  std::optional<uid_t> uid = UidFromEnvironment("PKEXEC_UID");
  if (!uid) uid = UidFromEnvironment("SUDO_UID");
  if (!uid) uid = ::getuid();
  if (*uid == 0) return std::nullopt;
  return UserById(*uid);
}

void StartAsUser(const TDesktopUser& user, const std::string& program,
                 const std::vector<std::string>& args) {
  // Refusing root keeps the started program from running with the wizard's administrator rights.
  if (user.Uid == 0) throw std::system_error(EPERM, std::generic_category(), "root");
  // Everything the child needs is made before the fork: after it only system calls.
  int count = 64;
  std::vector<gid_t> groups(count);
  if (::getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &count) < 0) {
    groups.resize(count);
    ::getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &count);
  }
  groups.resize(count);

  // The runtime folder is used only when it exists, because both XDG_RUNTIME_DIR and the session
  // bus address point into it.
  const std::string runtime = "/run/user/" + std::to_string(user.Uid);
  std::vector<std::string> env{"HOME=" + user.Home, "USER=" + user.Name, "LOGNAME=" + user.Name,
                               "SHELL=" + user.Shell, "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (QFileInfo(QString::fromStdString(runtime)).isDir()) {
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  }
  // The display and locale variables are copied from the wizard's own environment, so the program
  // opens on the same display and in the same language.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "LANG", "LC_ALL"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointer arrays point into argv and env, whose strings must stay unchanged until execve.
  // The forked child inherits them as they are.
  std::vector<char*> argvp, envp;
  for (std::string& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A fork failure raises system_error with errno. In the child branch the process leaves only
  // through _exit, so none of the wizard's destructors or exit handlers run there.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // The grandchild runs the program, so nobody has to wait for it.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    // Groups and gid are set before uid, because once setuid drops root they can no longer be
    // changed. The getuid and geteuid checks make sure root was really left. Any failure ends the
    // grandchild with 127 before the program runs.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.Gid) != 0 ||
        ::setuid(user.Uid) != 0 || ::getuid() == 0 || ::geteuid() == 0) {
      ::_exit(127);
    }
    // Falls back to / when the home folder cannot be entered.
    if (::chdir(user.Home.c_str()) != 0 && ::chdir("/") != 0) ::_exit(127);
    ::execve(argvp[0], argvp.data(), envp.data());
    ::_exit(127);
  }
  // Reaps only the intermediate child and retries when a signal interrupts waitpid. Its status is
  // not examined, so a failed exec in the grandchild is never reported to the caller.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

TInstallerEnv MachineInstallerEnv(const std::string& ownProgram, std::vector<std::string> args,
                                  IServiceControl& services, IWindowCloser& windows) {
  TInstallerEnv env;
  env.SettingsPath = MachineSettingsPath();
  env.Services = &services;
  // Prefers the program of the registered systemd unit. When that is empty, it reads the unit in
  // kPackageUnitFolder instead; if both are empty, there is no service program.
  env.ServiceProgram = [] {
    const std::string registered = SystemdServiceControl().UnitProgram();
    if (!registered.empty()) return registered;
    return SystemdServiceControl(kPackageUnitFolder, {}).UnitProgram();
  };
  env.PackageOwner = DpkgPackageOwner;
  env.PrepareServiceAccount = [] { PrepareServiceAccount(ServiceSetup()); };
  env.AutostartFolder = AutostartFolder();
  env.PolkitActionsFolder = PolkitActionsFolder();
  env.OwnProgram = ownProgram;
  env.TempFolder = QDir::tempPath().toStdString();
  env.Args = std::move(args);
  env.Windows = &windows;
  // Starts the program detached, so the wizard neither waits for the process nor owns it. The
  // result tells whether the start succeeded.
  env.StartProgram = [](const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
  };
  // When no desktop user is found, StartAsDesktopUser stays empty, and StartCheckVisible then
  // hides the start option. The lambda captures its own copy of the user.
  if (const std::optional<TDesktopUser> user = FindDesktopUser()) {
    env.StartAsDesktopUser = [user = *user](const std::string& program,
                                            const std::vector<std::string>& arguments) {
      StartAsUser(user, program, arguments);
    };
  }
  return env;
}

}  // namespace vardex
