#include "platform/service_unit.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/event_log.h"
#include "platform/machine_settings.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/settings_lock.h"
#include "strini/unique_fd.h"

namespace vardex {
namespace {

// The keys the folders come from, as the connection settings name them.
constexpr const char* kPripojeni = "Software\\Norvik\\Vardex\\Pripojeni";
constexpr const char* kLogovani = "Software\\Norvik\\Vardex\\Logovani";

// Folders of the system itself: never the service's to own, nor to write as a whole.
bool SystemFolder(const std::filesystem::path& p) {
  static const char* const kFolders[] = {
      "/",          "/bin",       "/boot",    "/dev",     "/etc",       "/home",
      "/lib",       "/lib32",     "/lib64",   "/media",   "/mnt",       "/opt",
      "/proc",      "/root",      "/run",     "/sbin",    "/srv",       "/sys",
      "/tmp",       "/usr",       "/var",     "/var/lib", "/var/log",   "/var/tmp",
      "/var/cache", "/var/spool", "/var/opt", "/var/run", "/usr/local", "/run/user"};
  for (const char* f : kFolders) {
    if (p == f) return true;
  }
  for (const char* f :
       {"/proc", "/sys", "/dev", "/etc", "/usr", "/boot", "/bin", "/sbin", "/lib"}) {
    const std::filesystem::path root(f);
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    if (r == root.end()) return true;  // beneath it
  }
  return false;
}

std::string CheckedFolder(const std::string& folder, const char* what) {
  const std::filesystem::path p(folder);
  if (!p.is_absolute() || p.lexically_normal() != p || !SafeForUnit(folder) ||
      folder.find('"') != std::string::npos) {
    throw std::invalid_argument(std::string(what) + " is not an absolute plain path: " + folder);
  }
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (SystemFolder(s)) {
    throw std::invalid_argument(std::string(what) + " is a folder of the system: " + folder);
  }
  return s;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool LiesUnder(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

struct Account {
  uid_t uid;
  gid_t gid;
};

bool LookUp(const std::string& user, Account& account) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  account = {pw.pw_uid, pw.pw_gid};
  return true;
}

void Chown(int dirfd, const char* name, const Account& a, const std::string& shown) {
  if (::fchownat(dirfd, name, a.uid, a.gid, AT_SYMLINK_NOFOLLOW) != 0)
    ThrowErrno("cannot give " + shown + " to the service's user");
}

// The sandbox: nothing of the unit's own, so one text for every plant.
constexpr const char* kSandbox =
    // Only the service's own error entries are errors in the journal, never a line of output.
    "SyslogIdentifier=VardexService\n"
    "SyslogLevelPrefix=no\n"
    // The managers read the event store as the desktop user: what it writes stays readable.
    "UMask=0022\n"
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "PrivateUsers=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "ProcSubset=pid\n"
    "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "RemoveIPC=yes\n"
    "CapabilityBoundingSet=\n"
    "AmbientCapabilities=\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged @resources\n"
    // A refused call fails with EPERM (the batched sends fall back to the plain path).
    "SystemCallErrorNumber=EPERM\n"
    "MemoryDenyWriteExecute=yes\n"
    "LockPersonality=yes\n"
    "KeyringMode=private\n"
    "DevicePolicy=closed\n";

}  // namespace

ServiceSetup::ServiceSetup()
    : user(EnvOr("VARDEX_SERVICE_USER", kServiceUser)),
      useradd(EnvOr("VARDEX_USERADD", "/usr/sbin/useradd")),
      settings_path(MachineSettingsPath()),
      event_store(EventStoreFolder()) {}

std::vector<std::string> ServiceUnit::WritableFolders() const {
  std::vector<std::string> folders{event_store};
  if (!localdb.empty() && !LiesUnder(localdb, event_store)) folders.push_back(localdb);
  return folders;
}

ServiceUnit ReadServiceUnit(const ServiceToolCommand& create, const ServiceSetup& setup) {
  ServiceUnit unit;
  unit.program = create.program;
  unit.display_name = create.display_name;
  unit.user = setup.user;
  unit.settings_path = setup.settings_path;
  if (!SafeForUnit(unit.settings_path) || unit.settings_path.front() != '/')
    throw std::invalid_argument("the settings file is not an absolute plain path");
  unit.event_store = CheckedFolder(setup.event_store, "the event store");
  const TStrIniFile settings = LoadMachineSettings(setup.settings_path);
  const std::string localdb = LocalDBFolder(settings.ReadString(kPripojeni, "Server", ""));
  if (!localdb.empty()) unit.localdb = CheckedFolder(localdb, "the database folder");
  const std::string log_file = settings.ReadString(kLogovani, "LogFile", "");
  // A log file the unit cannot name safely is left out: the service then cannot write it, which
  // the administrator sees, rather than a unit that grants more than asked.
  if (settings.ReadBool(kLogovani, "Logovat", false) && !log_file.empty() &&
      log_file.front() == '/' && SafeForUnit(log_file)) {
    unit.log_file = log_file;
  }
  return unit;
}

std::string ServiceUnitText(const ServiceUnit& u) {
  std::string t = "[Unit]\nDescription=" + u.display_name + "\n";
  t += "After=network-online.target\nWants=network-online.target\n";
  // Five failed starts within ten minutes leave it failed for the administrator.
  t += "StartLimitIntervalSec=10min\nStartLimitBurst=5\n";
  t += "\n[Service]\nType=notify\nNotifyAccess=main\n";
  t += "ExecStart=" + Quoted(u.program) + "\n";
  t += "Environment=" + Quoted("VARDEX_REGISTRY=" + u.settings_path) + " " +
       Quoted("VARDEX_EVENTLOG=" + u.event_store);
  if (!u.localdb.empty()) t += " " + Quoted("VARDEX_LOCALDB=" + u.localdb);
  t += "\nUser=" + u.user + "\nGroup=" + u.user + "\n";
  // The service thread's loop beats at a third of this; its longest legitimate blocks (a
  // database's upgrade behind another program's lock, a slow login) stay well below.
  t += "WatchdogSec=3min\nTimeoutStartSec=2min\n";
  // The stop waits up to a minute for running handlers.
  t += "TimeoutStopSec=2min\n";
  t += "Restart=on-failure\nRestartSec=5s\n";
  t += "RestartPreventExitStatus=" + std::to_string(kExitNotConfigured) + "\n";
  t += kSandbox;
  t += "ReadWritePaths=";
  bool underHome = false;
  for (const std::string& f : u.WritableFolders()) {
    t += Quoted(f) + " ";
    underHome = underHome || LiesUnder(f, "/home") || LiesUnder(f, "/root");
  }
  if (!u.log_file.empty()) t += Quoted("-" + u.log_file);
  while (t.back() == ' ') t.pop_back();
  // A folder under a home needs the homes visible; they stay read-only.
  t += underHome ? "\nProtectHome=read-only\n" : "\nProtectHome=yes\n";
  t += "\n[Install]\nWantedBy=multi-user.target\n";
  return t;
}

void EnsureServiceUser(const std::string& user, const std::string& useradd) {
  Account a{};
  if (LookUp(user, a)) return;
  const int status =
      RunProgram({useradd, "--system", "--user-group", "--no-create-home", "--home-dir",
                  "/nonexistent", "--shell", "/usr/sbin/nologin", "--comment", "Vardex", user});
  if (status != 0)
    throw std::runtime_error("useradd ended with " + std::to_string(status) + " for " + user);
  if (!LookUp(user, a)) throw std::runtime_error("the user " + user + " could not be created");
}

void OwnServiceFolders(const ServiceUnit& unit) {
  Account a{};
  if (!LookUp(unit.user, a)) throw std::runtime_error("no user " + unit.user);
  for (const std::string& folder : unit.WritableFolders()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot make " + folder + ": " + ec.message());
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) ThrowErrno("cannot open " + folder);
    if (::fchown(dir.get(), a.uid, a.gid) != 0)
      ThrowErrno("cannot give " + folder + " to the service's user");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
      Chown(dir.get(), entry.path().filename().c_str(), a, entry.path().string());
    }
  }
}

void PrepareServiceAccount(const ServiceSetup& setup) {
  const ServiceUnit unit = ReadServiceUnit(ServiceToolCommand(ServiceToolCommand::kCreate), setup);
  EnsureServiceUser(unit.user, setup.useradd);
  OwnServiceFolders(unit);
  // The sandboxed service may not make files beside the settings: the lock that keeps a second
  // service off the same settings must be there already, for it to open and lock read-only.
  const std::string lock = SettingsLock::LockPath(unit.settings_path);
  UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) ThrowErrno("cannot make " + lock);
}

}  // namespace vardex
