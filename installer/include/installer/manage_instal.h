// The wizard's state and steps without a window: what is installed, which kinds of installation
// this run offers, the pages and their checks, the service and the running managers, and what is
// stored when the file work has ended. The window shows it; tests drive it directly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/file_operation.h"
#include "platform/service_control.h"

namespace vardex {

inline constexpr const char* kInstallKey = "Software\\Norvik\\Vardex";
inline constexpr const char* kInstallPathValue = "InstallPath";
inline constexpr const char* kSubtitle = "Sběr dat pomocí terminálů ETH";
inline constexpr const char* kRelaunchName = "NrvInstaller.tmp";
inline constexpr const char* kTrayProgram = "MnVardex";
inline constexpr const char* kPolkitPolicyFile = "org.vardex.installer.policy";
inline constexpr int kWindowCloseTries = 10;

struct TOldAppInfo {
  bool Exist = false;
  bool ServiceExist = false;
  bool ServiceRun = false;
  std::string PhysicalPatch;  // with a trailing "/"
  std::string Package;        // the Debian package that installed it; empty for the wizard's
};

struct TInstalInfo {
  bool instalSucc = false;
  bool instalBreak = false;
  TEnumInstalType instalType = TEnumInstalType::instal;
  std::string sourcePath;
  std::string destPath;
  double sizeOfInstal = 0;  // megabytes
  double FreeSpaceOnDestPath = 0;
  double TotalSpaceOnDestPath = 0;
};

struct TAvailableTypeOfInstal {
  bool instal = false;
  bool update = false;
  bool remove = false;
};

struct TDiskSpace {
  double FreeMB = 0;
  double TotalMB = 0;
};

// The top-level windows of a class in the desktop sessions (the managers' local sockets).
class IWindowCloser {
 public:
  virtual ~IWindowCloser() = default;
  virtual bool Exists(const std::string& windowClass) = 0;
  virtual void PostClose(const std::string& windowClass) = 0;
  // Waits while the window's events go on.
  virtual void Wait(int milliseconds) = 0;
};

// Everything of the machine the wizard reads or changes.
struct TInstallerEnv {
  std::string SettingsPath;
  IServiceControl* Services = nullptr;
  std::function<std::string()> ServiceProgram;  // the service unit's program, empty when none
  // The Debian package that owns a file, empty when none does; without it no package owns any.
  std::function<std::string(const std::string& file)> PackageOwner;
  std::string AutostartFolder;
  std::string PolkitActionsFolder;
  std::string OwnProgram;  // the wizard's executable; its folder is the payload
  std::string TempFolder;  // where the relaunch copy goes
  std::vector<std::string> Args;
  std::function<TDiskSpace(const std::string& folder)> DiskSpace;
  IWindowCloser* Windows = nullptr;
  // Starts a program as this process's user, not waiting for it; false when it cannot be started.
  std::function<bool(const std::string&, const std::vector<std::string>&)> StartProgram;
  // Starts a program as the desktop user who ran the wizard; empty when that user is unknown or
  // root, for the wizard never starts the tray manager as root.
  std::function<void(const std::string&, const std::vector<std::string>&)> StartAsDesktopUser;
  // Makes the service's system user and gives it the folders the settings name; raises when it
  // cannot. Without it nothing is prepared.
  std::function<void()> PrepareServiceAccount;
  // Runs a blocking step under a progress text; without it the step simply runs.
  std::function<bool(const std::string& text, const std::function<bool()>& step)> RunBusy;
};

// The statvfs figures of the disk that holds the folder (or its nearest existing ancestor).
TDiskSpace MachineDiskSpace(const std::string& folder);
// Megabytes as shown: one decimal, with a decimal comma.
std::string FormatMB(double megabytes);

class TManageInstal {
 public:
  enum class TStart { Run, Relaunched };
  enum TPage { pgWelcome, pgChoice, pgTarget, pgInstall, pgUpdate, pgRemove, pgProgress, pgResult };

  explicit TManageInstal(TInstallerEnv env);

  // Finds the installation, the service and what this run offers. Relaunched: the wizard was
  // started from the installed folder and a copy from the temporary folder now does the work.
  TStart StartUp();
  // Texts to show once the start-up is done (an unusable stored folder, "OnlyUpdate" alone).
  const std::vector<std::string>& StartUpMessages() const { return FStartUpMessages; }

  const TOldAppInfo& OldApp() const { return FOldApp; }
  const TInstalInfo& Instal() const { return FInstal; }
  const TAvailableTypeOfInstal& Available() const { return FAvailable; }
  TEnumInstalType TerminatedApp() const { return FInstal.instalType; }

  // Pages and buttons.
  TPage Page() const { return FPage; }
  bool BackEnabled() const;
  bool NextEnabled() const;
  std::string NextCaption() const;
  std::string CancelCaption() const;
  std::string WelcomeText() const;
  std::string DiskText() const;  // free " MB    (" total " MB)"
  std::string NeededText() const;
  std::string ResultText() const { return FResultText; }
  bool StartCheckVisible() const;

  void Choose(TEnumInstalType type);
  void SetTargetFolder(const std::string& folder) { FTargetText = folder; }
  const std::string& TargetFolder() const { return FTargetText; }
  // Leaves the page after its check; the failed check's text, empty when the page was left.
  std::string Next();
  void Back();

  // The file work of page 6, for the worker thread. Raises TInstallFolderError.
  std::unique_ptr<TFileOperation> MakeOperation(const std::atomic<bool>& cancel,
                                                TFileOperationEvents events);
  void WorkerStarted() { FWorkerRunning = true; }
  // Stores what the outcome asks for, starts the service again when the update paused it and the
  // target holds one whole version, and sets the result text.
  void WorkerFinished(bool success, bool cancelled, const TOperationOutcome& outcome = {});
  bool WorkerRunning() const { return FWorkerRunning; }
  bool WorkerDone() const { return FWorkerDone; }

  bool CanClose() const { return !FWorkerRunning; }
  // The window closes; starts the tray manager when asked to.
  void Closing(bool startApplication);

 private:
  bool FindInstallation(const std::string& folder, const std::string& from);
  // The package that installed the folder's main program; empty when none did.
  std::string OwningPackage(const std::string& folder) const;
  bool Relaunch();
  void RefreshService();
  void RefreshDiskSpace();
  std::string StopService();
  std::string ResumeService();
  std::string RemoveService();
  void CloseManagers();
  void StorePolicy(bool install);

  TInstallerEnv FEnv;
  TOldAppInfo FOldApp;
  TInstalInfo FInstal;
  TAvailableTypeOfInstal FAvailable;
  bool FOnlyUpdate = false;
  bool FOnlyRemove = false;
  std::vector<std::string> FStartUpMessages;
  TPage FPage = pgWelcome;
  std::string FTargetText;
  bool FWorkerRunning = false;
  bool FWorkerDone = false;
  std::string FResultText;
  bool FServicePaused = false;  // stopped by this run's update
  bool FWholeVersion = true;    // the target holds one version, old or new
};

}  // namespace vardex
