/*
 * Drives the install, update and remove wizard as a page state machine working on an injected
 * TInstallerEnv. StartUp finds an existing installation, first from stored settings and then from
 * the service unit's program. It then decides which actions are offered and may relaunch a copy of
 * the wizard from a temporary folder. Choose, Next and Back move FPage between pages, and before
 * the file work starts they stop or remove the service and close manager windows. MakeOperation
 * builds the file work; WorkerFinished records its result, updates settings and the polkit policy
 * and resumes the service. Closing may then start the tray program as the desktop user.
 */
#include "installer/manage_instal.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "installer/install_folder.h"
#include "platform/autostart.h"
#include "platform/machine_settings.h"
#include "strini/text_file.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

// Sizes are given in binary megabytes, so 1048576 bytes count as 1 MB.
constexpr double kMegabyte = 1048576.0;
constexpr const char* kManagerWindowClasses[] = {"TManagerVardex", "TSpravceVardex"};
// The text that follows this key, up to the closing annotate tag, is the program path that
// StorePolicy replaces.
constexpr const char* kPolicyPathKey = "org.freedesktop.policykit.exec.path\">";

// Compares byte by byte, ignoring ASCII letter case. Strings of different lengths are never equal.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A switch begins with "/" or "-"; its name compares without regard to letter case.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& a : args) {
    // Only the first character is cut off before comparing. So "/OnlyUpdate", "-onlyupdate" and
    // "/ONLYUPDATE" all match, but "--OnlyUpdate" does not, because its name part is
    // "-OnlyUpdate".
    if (!a.empty() && (a[0] == '/' || a[0] == '-') && SameText(a.substr(1), name)) return true;
  }
  return false;
}

std::string ReplaceAppName(std::string text) {
  const std::string token = "APPNAME";
  // Each search starts again at the position just replaced, so every APPNAME in the text is
  // replaced.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), kAppName);
  }
  return text;
}

// Any filesystem error while listing, such as a missing folder, gives a size of 0 instead of an
// exception.
double FolderMB(const std::string& folder) {
  try {
    return static_cast<double>(TotalSize(ListFiles(folder))) / kMegabyte;
  } catch (const fs::filesystem_error&) {
    return 0;
  }
}

std::string PackageText(const std::string& folder, const std::string& package) {
  return "Aplikace Vardex ve složce „" + folder + "“ je nainstalována balíčkem „" + package +
         "“. Aktualizovat a odebrat ji lze jen správcem balíčků (apt install, apt remove " +
         package + "); průvodce ji nezmění.";
}

// Escapes only &, < and >. The value becomes element text, where quotes need no escaping.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Walks up to the nearest existing ancestor, so a target folder that does not exist yet reports
// the disk it would land on. For example, a missing /opt/vardex is measured at /opt. A statvfs
// failure returns a default TDiskSpace.
TDiskSpace MachineDiskSpace(const std::string& folder) {
  fs::path p(folder);
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec) && p != p.root_path()) p = p.parent_path();
  struct statvfs st;
  if (::statvfs(p.empty() ? "/" : p.c_str(), &st) != 0) return {};
  // f_bavail counts the blocks free to unprivileged users, and f_frsize is the block size. For
  // example, 262144 blocks of 4096 bytes give 1024 MB.
  return {static_cast<double>(st.f_bavail) * st.f_frsize / kMegabyte,
          static_cast<double>(st.f_blocks) * st.f_frsize / kMegabyte};
}

// Formats with one decimal and a comma as the decimal separator: 12.34 becomes "12,3".
std::string FormatMB(double megabytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", megabytes);
  std::string s = text;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

TManageInstal::TManageInstal(TInstallerEnv env) : FEnv(std::move(env)) {
  // Without an environment-supplied RunBusy the step simply runs inline. This lets later code call
  // FEnv.RunBusy without checking it.
  if (!FEnv.RunBusy) {
    FEnv.RunBusy = [](const std::string&, const std::function<bool()>& step) { return step(); };
  }
}

// A folder counts only when CheckInstallFolder accepts it and it holds kMainProgram. Each failure
// adds a start-up message that begins with `from`, telling the user where the folder came from,
// and leaves FOldApp unchanged.
bool TManageInstal::FindInstallation(const std::string& folder, const std::string& from) {
  try {
    const std::string checked = CheckInstallFolder(folder);
    if (!HoldsInstallation(checked)) {
      FStartUpMessages.push_back(from + " „" + folder + "“ neobsahuje aplikaci " + kAppName +
                                 " (chybí program " + kMainProgram + ").");
      return false;
    }
    FOldApp.Exist = true;
    FOldApp.PhysicalPatch = checked;
    return true;
  } catch (const TInstallFolderError& e) {
    FStartUpMessages.push_back(from + ": " + e.what());
    return false;
  }
}

std::string TManageInstal::OwningPackage(const std::string& folder) const {
  // The path is built by plain concatenation, so folder must already end with a separator. Without
  // a PackageOwner function, nothing counts as packaged.
  return FEnv.PackageOwner ? FEnv.PackageOwner(folder + kMainProgram) : std::string();
}

TManageInstal::TStart TManageInstal::StartUp() {
  // The switches are read first because every branch below depends on them.
  FOnlyUpdate = HasSwitch(FEnv.Args, "OnlyUpdate");
  FOnlyRemove = HasSwitch(FEnv.Args, "OnlyRemove");

  const std::string stored =
      LoadMachineSettings(FEnv.SettingsPath).ReadString(kInstallKey, kInstallPathValue, "");
  // The stored folder is tried first. The service program's folder is tried only when the stored
  // folder is missing or rejected, and a folder found that way is written back so the next start
  // finds it directly. A failed write is only reported.
  const bool storedFound = !stored.empty() && FindInstallation(stored, "Uložená složka instalace");
  if (!storedFound && FEnv.ServiceProgram) {
    const std::string program = FEnv.ServiceProgram();
    if (!program.empty() && FindInstallation(fs::path(program).parent_path().string(),
                                             "Složka programu řídící služby")) {
      try {
        WriteMachineValue(FEnv.SettingsPath, kInstallKey, kInstallPathValue, FOldApp.PhysicalPatch);
      } catch (const std::exception& e) {
        FStartUpMessages.push_back(std::string("Složku instalace se nepodařilo uložit: ") +
                                   e.what());
      }
    }
  }
  // The service state is read here so that WelcomeText can show it.
  if (FOldApp.Exist) RefreshService();

  // The payload is the folder of the running program. The trailing slash allows plain
  // concatenation later.
  FInstal.sourcePath = fs::path(FEnv.OwnProgram).parent_path().string() + "/";
  FInstal.sizeOfInstal = FolderMB(FInstal.sourcePath);

  if (FOldApp.Exist) FOldApp.Package = OwningPackage(FOldApp.PhysicalPatch);
  if (!FOldApp.Package.empty()) {
    // dpkg keeps its own record of these files and of the service's unit: changed behind its
    // back, its next upgrade or removal would go wrong. The package manager does both.
    FStartUpMessages.push_back(PackageText(FOldApp.PhysicalPatch, FOldApp.Package));
    FAvailable = {};
  } else if (FOldApp.Exist) {
    // With an installation present, a fresh install is not offered in this branch.
    FAvailable.instal = false;
    FAvailable.remove = true;
    std::error_code ec;
    // equivalent compares the folders on disk, so another spelling of the installed folder still
    // matches. An error, such as a missing path, counts as a different folder.
    const bool fromInstalled = fs::equivalent(FInstal.sourcePath, FOldApp.PhysicalPatch, ec) && !ec;
    // When the wizard runs from the installed folder itself, it starts a copy for removal and this
    // instance stops. If the relaunch fails, this instance continues offering removal only,
    // because update is off whenever fromInstalled holds.
    if (fromInstalled && Relaunch()) return TStart::Relaunched;
    FAvailable.update = !fromInstalled && !FOnlyRemove;
  } else {
    if (FOnlyUpdate) {
      FStartUpMessages.push_back(
          "Tato verze instalačního programu slouží pouze k aktualizaci existující verze programu "
          "Vardex.");
    }
    // A fresh install is offered only when neither restricting switch was given.
    FAvailable.instal = !FOnlyUpdate && !FOnlyRemove;
    FAvailable.update = false;
    FAvailable.remove = false;
  }
  FTargetText = kDefaultInstallFolder;
  return TStart::Run;
}

bool TManageInstal::Relaunch() {
  // A private folder: the fixed name in a shared temporary folder could be planted by anyone.
  std::string pattern = (fs::path(FEnv.TempFolder) / "NrvInstaller-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder accessible only to its owner.
  // After the call, pattern holds the real folder path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    FStartUpMessages.push_back("Dočasnou složku pro instalační program se nepodařilo vytvořit.");
    return false;
  }
  const std::string copy = (fs::path(pattern) / kRelaunchName).string();
  std::error_code ec;
  fs::copy_file(FEnv.OwnProgram, copy, ec);
  // Replaces the copy's permissions with owner read, write and execute, so the copy can be run.
  if (!ec) fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    FStartUpMessages.push_back("Instalační program se nepodařilo zkopírovat do dočasné složky: " +
                               ec.message());
    // Each failure removes the whole temporary folder again. After a successful run,
    // RemoveRelaunchCopy in main deletes the copy and its folder.
    fs::remove_all(pattern, ec);
    return false;
  }
  // The /OnlyRemove switch makes the copy offer nothing but removal.
  if (FEnv.StartProgram(copy, {"/OnlyRemove"})) return true;
  FStartUpMessages.push_back("Instalační program se nepodařilo spustit z dočasné složky " +
                             pattern + ".");
  fs::remove_all(pattern, ec);
  return false;
}

void TManageInstal::RefreshService() {
  const TStavSluzby state = FEnv.Services->State();
  // Any state other than ssNotInstalled means the service exists, and only ssRunning counts as
  // running.
  FOldApp.ServiceExist = state != ssNotInstalled;
  FOldApp.ServiceRun = state == ssRunning;
}

void TManageInstal::RefreshDiskSpace() {
  // Until a target is confirmed, the space is measured for the typed text; after that, for the
  // checked destination. An environment DiskSpace function takes the place of the machine query.
  const std::string folder = FInstal.destPath.empty() ? FTargetText : FInstal.destPath;
  const TDiskSpace space = FEnv.DiskSpace ? FEnv.DiskSpace(folder) : MachineDiskSpace(folder);
  FInstal.FreeSpaceOnDestPath = space.FreeMB;
  FInstal.TotalSpaceOnDestPath = space.TotalMB;
}

bool TManageInstal::BackEnabled() const {
  return FPage != pgWelcome && FPage != pgProgress && FPage != pgResult;
}

// The choice page advances only through Choose, and the progress page only once the worker is
// done.
bool TManageInstal::NextEnabled() const {
  switch (FPage) {
    case pgChoice:
    case pgResult:
      return false;
    case pgProgress:
      return FWorkerDone;
    default:
      return true;
  }
}

std::string TManageInstal::NextCaption() const {
  switch (FPage) {
    case pgInstall:
      return "Instalovat";
    case pgUpdate:
      return "Aktualizovat";
    case pgRemove:
      return "Odebrat";
    default:
      return "Další";
  }
}

std::string TManageInstal::CancelCaption() const {
  if (FPage == pgResult) return "Konec";
  if (FPage == pgProgress && FWorkerRunning) return "Přerušit";
  return "Zručit";
}

// The opening sentence follows the switches, with OnlyUpdate taken before OnlyRemove. The status
// lines appear only for a found installation, and the folder size is measured again on every call.
std::string TManageInstal::WelcomeText() const {
  std::string text;
  if (FOnlyUpdate) {
    text = "Tento instalační průvodce slouží k aktualizaci a odstranění aplikace APPNAME.";
  } else if (FOnlyRemove) {
    text = "Tento instalační průvodce slouží k odstranění aplikace APPNAME.";
  } else {
    text =
        "Tento instalační průvodce slouží k instalaci, aktualizaci a odstranění aplikace APPNAME.";
  }
  text += "\n\n";
  if (FOldApp.Exist) {
    const char* state = FOldApp.ServiceRun     ? "Spuštěna"
                        : FOldApp.ServiceExist ? "Zastavena"
                                               : "Není nainstalována";
    text += " - umístění: " + FOldApp.PhysicalPatch + "\n";
    text += " - velikost: " + FormatMB(FolderMB(FOldApp.PhysicalPatch)) + " MB\n";
    text += std::string(" - stav řídící služby: ") + state;
  } else {
    text += "- na tomto počítači aplikace není nainstalovaná";
  }
  return ReplaceAppName(text);
}

std::string TManageInstal::DiskText() const {
  return FormatMB(FInstal.FreeSpaceOnDestPath) + " MB    (" +
         FormatMB(FInstal.TotalSpaceOnDestPath) + " MB)";
}

std::string TManageInstal::NeededText() const { return FormatMB(FInstal.sizeOfInstal) + " MB"; }

void TManageInstal::Choose(TEnumInstalType type) {
  // Nothing changes outside the choice page. For an action that is not available, instalType is
  // recorded but the page stays.
  if (FPage != pgChoice) return;
  FInstal.instalType = type;
  switch (type) {
    case TEnumInstalType::instal:
      if (!FAvailable.instal) return;
      // Clearing destPath makes RefreshDiskSpace measure the typed target text until Next confirms
      // it.
      FInstal.destPath.clear();
      FPage = pgTarget;
      break;
    case TEnumInstalType::update:
      if (!FAvailable.update) return;
      FInstal.destPath = FOldApp.PhysicalPatch;
      // The update target is fixed to the existing folder, so its space is measured right away.
      RefreshDiskSpace();
      FPage = pgUpdate;
      break;
    case TEnumInstalType::remove:
      if (!FAvailable.remove) return;
      FInstal.destPath = FOldApp.PhysicalPatch;
      FPage = pgRemove;
      break;
  }
}

// Returns an empty string on success, or when the service was not running. Success needs both a
// zero exit from the stop command and a state other than running afterwards. FServicePaused
// records that this wizard stopped the service, which is what lets ResumeService start it again.
std::string TManageInstal::StopService() {
  RefreshService();
  if (!FOldApp.ServiceRun) return {};
  const bool stopped = FEnv.RunBusy("Zastavení řídící služby...", [this] {
    return FEnv.Services->Execute(ServiceToolCommand(ServiceToolCommand::kStop)) == 0 &&
           FEnv.Services->State() != ssRunning;
  });
  RefreshService();
  FServicePaused = stopped;
  return stopped ? std::string() : "Řídící službu se nepodařilo zastavit.";
}

std::string TManageInstal::ResumeService() {
  // Only a service that this wizard paused is restarted. The flag is cleared before the start, so
  // a second call does nothing even if the start fails. Success depends only on the command's exit
  // code.
  if (!FServicePaused) return {};
  FServicePaused = false;
  const bool started = FEnv.RunBusy("Spuštění řídící služby...", [this] {
    return FEnv.Services->Execute(ServiceToolCommand(ServiceToolCommand::kStart)) == 0;
  });
  RefreshService();
  return started ? std::string() : "Řídící službu se nepodařilo spustit.";
}

// Stops the service before deleting it. Removal counts only when the delete command succeeds and
// the service then reports ssNotInstalled. The autostart entry is deleted in either case,
// including when there was no service.
std::string TManageInstal::RemoveService() {
  if (std::string failed = StopService(); !failed.empty()) return failed;
  if (FOldApp.ServiceExist) {
    const bool removed = FEnv.RunBusy("Odebrání řídící služby ze systému...", [this] {
      return FEnv.Services->Execute(ServiceToolCommand(ServiceToolCommand::kDelete)) == 0 &&
             FEnv.Services->State() == ssNotInstalled;
    });
    RefreshService();
    if (!removed) return "Řídící službu se nepodařilo odebrat ze systému.";
  }
  try {
    DeleteAutostartEntry(FEnv.AutostartFolder);
  } catch (const std::exception&) {
    // As the registry value's deletion: nothing to report.
  }
  return {};
}

void TManageInstal::CloseManagers() {
  if (FEnv.Windows == nullptr) return;
  // Each window class gets up to kWindowCloseTries rounds of a close request and a 200 ms wait,
  // stopping early once Exists reports no window. The final one-second wait always happens.
  for (const char* windowClass : kManagerWindowClasses) {
    for (int i = 0; i < kWindowCloseTries && FEnv.Windows->Exists(windowClass); ++i) {
      FEnv.Windows->PostClose(windowClass);
      FEnv.Windows->Wait(200);
    }
  }
  FEnv.Windows->Wait(1000);
}

// Returns an error text and stays on the current page, or returns an empty string after acting.
std::string TManageInstal::Next() {
  switch (FPage) {
    case pgWelcome:
      FPage = pgChoice;
      return {};
    case pgTarget:
      try {
        // CheckFolders returns the destination path that later steps use. A target owned by a
        // package is refused, and destPath is cleared so disk space goes back to the typed text.
        FInstal.destPath =
            TFileOperation::CheckFolders(TEnumInstalType::instal, FInstal.sourcePath, FTargetText);
      } catch (const TInstallFolderError& e) {
        return e.what();
      }
      if (const std::string package = OwningPackage(FInstal.destPath); !package.empty()) {
        const std::string text = PackageText(FInstal.destPath, package);
        FInstal.destPath.clear();
        return text;
      }
      // The typed text is replaced by the accepted path, so going Back shows that path.
      FTargetText = FInstal.destPath;
      RefreshDiskSpace();
      FPage = pgInstall;
      return {};
    case pgInstall:
      RefreshDiskSpace();
      // Keeps a 2 MB margin on each side, so the payload plus 4 MB must fit. A 50 MB payload with
      // 53 MB free is refused because 52 > 51; with 54 MB free, 52 > 52 is false and the install
      // goes on.
      if (FInstal.sizeOfInstal + 2 > FInstal.FreeSpaceOnDestPath - 2) {
        return "Nedostatek místa na disku.";
      }
      FPage = pgProgress;
      return {};
    case pgUpdate:
    case pgRemove: {
      // Folders that the work would refuse are refused before the service is touched.
      try {
        TFileOperation::CheckFolders(FInstal.instalType, FInstal.sourcePath, FInstal.destPath);
      } catch (const TInstallFolderError& e) {
        return e.what();
      }
      // Update only pauses the service so that it can be resumed afterwards, while remove also
      // deletes it. Managers are closed only after the service step has succeeded.
      const std::string failed = FPage == pgUpdate ? StopService() : RemoveService();
      if (!failed.empty()) return failed;
      CloseManagers();
      FPage = pgProgress;
      return {};
    }
    case pgProgress:
      // Before the worker reports done, Next on this page does nothing.
      if (FWorkerDone) FPage = pgResult;
      return {};
    case pgChoice:
    case pgResult:
      return {};
  }
  return {};
}

void TManageInstal::Back() {
  switch (FPage) {
    case pgChoice:
      FPage = pgWelcome;
      break;
    case pgTarget:
    case pgUpdate:
    case pgRemove:
      FPage = pgChoice;
      break;
    // Back from the install page leads to the target page, not to the choice page.
    case pgInstall:
      FPage = pgTarget;
      break;
    default:
      break;
  }
}

std::unique_ptr<TFileOperation> TManageInstal::MakeOperation(const std::atomic<bool>& cancel,
                                                             TFileOperationEvents events) {
  // The operation receives the current type and paths, and the caller's cancel flag is passed by
  // reference.
  return std::make_unique<TFileOperation>(FInstal.instalType, FInstal.sourcePath, FInstal.destPath,
                                          cancel, std::move(events));
}

// For removal, the installed policy is deleted and a missing file is ignored. For installation,
// the payload's policy is copied with its exec path replaced. Any error leaves the existing policy
// as it is.
void TManageInstal::StorePolicy(bool install) {
  const std::string target = (fs::path(FEnv.PolkitActionsFolder) / kPolkitPolicyFile).string();
  try {
    if (!install) {
      std::error_code ec;
      fs::remove(target, ec);
      return;
    }
    // The payload's policy names the default folder; the installed one names this target's wizard.
    std::string policy = ReadTextFile(FInstal.sourcePath + kPolkitPolicyFile);
    const size_t start = policy.find(kPolicyPathKey);
    // The closing tag is searched from the key onward. When the key or the tag is missing, nothing
    // is written.
    const size_t end = policy.find("</annotate>", start);
    if (start == std::string::npos || end == std::string::npos) return;
    const size_t from = start + std::string(kPolicyPathKey).size();
    // Only the text between the key and the tag changes. For destPath /opt/vardex/ it becomes
    // /opt/vardex/installer, escaped for XML.
    policy.replace(from, end - from, XmlEscaped(FInstal.destPath + "installer"));
    fs::create_directories(FEnv.PolkitActionsFolder);
    WriteFileAtomically(target, policy, 0644);
  } catch (const std::exception&) {
    // Without the policy the installed wizard tells how to start it with administrator rights.
  }
}

namespace {

// A failed update whose old version did not wholly come back: what is back, what is not, and
// where the rest of the backup lies.
std::string RestoreReport(const TOperationOutcome& outcome) {
  // Lists at most ten of the files that were not restored. With 12 missing, names 1 to 10 appear,
  // followed by "a další".
  constexpr size_t kNamesShown = 10;
  const size_t missing = outcome.NotRestored.size();
  std::string text = "Původní verzi se NEPODAŘILO úplně obnovit: obnoveno souborů " +
                     std::to_string(outcome.Restored) + ", neobnoveno " + std::to_string(missing) +
                     ":";
  for (size_t i = 0; i < missing && i < kNamesShown; ++i) {
    text += (i == 0 ? " " : ", ") + outcome.NotRestored[i];
  }
  if (missing > kNamesShown) text += " a další";
  text += ".";
  if (!outcome.BackupLeft.empty()) {
    text += "\r\nZáloha původních souborů je ve složce „" + outcome.BackupLeft + "“.";
  }
  return text;
}

}  // namespace

// Records the outcome and does the follow-up for the chosen action. Problems in the follow-up are
// added as a note on a new line and do not change the success flag.
void TManageInstal::WorkerFinished(bool success, bool cancelled, const TOperationOutcome& outcome) {
  FWorkerRunning = false;
  FWorkerDone = true;
  FInstal.instalSucc = success;
  FInstal.instalBreak = cancelled;
  // The target holds one whole version when the work succeeded or the old version was kept. Only
  // then is the service resumed and the start option offered after an update.
  FWholeVersion = success || outcome.OldVersionKept;
  std::string note;
  switch (FInstal.instalType) {
    case TEnumInstalType::instal:
      FResultText = success ? "Instalace aplikace proběhla úspěšně."
                            : "Apliace NEBYLA úspěšně nainstalována.";
      if (success) {
        try {
          // Only a successful install records its folder in machine settings, so that StartUp
          // finds it next time. A failed write becomes a note.
          WriteMachineValue(FEnv.SettingsPath, kInstallKey, kInstallPathValue, FInstal.destPath);
        } catch (const std::exception& e) {
          note = std::string("Složku instalace se nepodařilo uložit: ") + e.what();
        }
        StorePolicy(true);
      }
      break;
    case TEnumInstalType::update:
      if (success) {
        FResultText = "Aktualizace aplikace proběhla úspěšně.";
        StorePolicy(true);
      } else {
        FResultText = "Aplikace NEBYLA úspěšně aktualizována.\r\n" +
                      (outcome.OldVersionKept ? std::string("Původní verze byla ponechána.")
                                              : RestoreReport(outcome));
      }
      // The service was only paused; a target that mixes versions is not started.
      if (FWholeVersion) note = ResumeService();
      break;
    case TEnumInstalType::remove:
      FResultText = success ? "Aplikace byla úspěšně odebrána z počítače."
                            : "Aplikaci se NEPODAŘILO odebrat z počítače.";
      // Removal still counts as successful when the folder stays behind; the kept folder only adds
      // a note.
      if (success && outcome.FolderKept) {
        note = "Složka „" + FInstal.destPath +
               "“ zůstala: obsahuje soubory, které do ní instalace nevložila.";
      }
      if (success) {
        try {
          DeleteMachineValue(FEnv.SettingsPath, kInstallKey, kInstallPathValue);
        } catch (const std::exception& e) {
          note = std::string("Složku instalace se nepodařilo odstranit z nastavení: ") + e.what();
        }
        StorePolicy(false);
      }
      break;
  }
  // The service runs as its own user: the installation prepares it, the registration makes sure.
  if (success && FInstal.instalType != TEnumInstalType::remove && FEnv.PrepareServiceAccount) {
    try {
      FEnv.PrepareServiceAccount();
    } catch (const std::exception& e) {
      // Appends to any earlier note instead of replacing it.
      if (!note.empty()) note += "\r\n";
      note += std::string("Uživatele řídící služby se nepodařilo připravit: ") + e.what();
    }
  }
  if (!note.empty()) FResultText += "\r\n" + note;
}

bool TManageInstal::StartCheckVisible() const {
  // Requires a known desktop user and finished work. After an install the option needs success;
  // after an update it needs a whole version, even the kept old one; after a removal it is never
  // offered.
  if (!FEnv.StartAsDesktopUser || !FWorkerDone) return false;
  switch (FInstal.instalType) {
    case TEnumInstalType::instal:
      return FInstal.instalSucc;
    case TEnumInstalType::update:
      return FWholeVersion;
    case TEnumInstalType::remove:
      return false;
  }
  return false;
}

void TManageInstal::Closing(bool startApplication) {
  // Acts only on the result page, when the user chose to start the application and
  // StartCheckVisible allows it. An exception from StartAsUser is not caught here.
  if (FPage != pgResult || !startApplication || !StartCheckVisible()) return;
  FEnv.StartAsDesktopUser(FInstal.destPath + kTrayProgram, {"/FirstStart"});
}

}  // namespace vardex
