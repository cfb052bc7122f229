// The wizard's steps without a window: the start-up, the pages and their checks, the service and
// the managers, and what each outcome stores.
#include "installer/manage_instal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_systemctl.h"
#include "installer/install_folder.h"
#include "installer_env.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using testing::InstallerEnv;
using testing::MakePayload;
using testing::Snapshot;
using testing::WithoutManifest;

// Mixes the environment into the fixture, so test bodies set its fields directly before calling
// Start().
class ManageInstalTest : public ::testing::Test, public InstallerEnv {
 protected:
  TManageInstal& Start() {
    // Each call builds a new model from the current fields and destroys the previous one. A
    // reference returned by an earlier Start() is valid only until the next call.
    model = std::make_unique<TManageInstal>(Env());
    // Start() assumes a normal run. The relaunch test calls StartUp itself to see
    // TStart::Relaunched.
    EXPECT_EQ(model->StartUp(), TManageInstal::TStart::Run);
    return *model;
  }
  // Runs page 6's work as the worker thread would.
  bool Work() {
    // Never set, so the operation always runs to its end.
    std::atomic<bool> cancel{false};
    // The same order as the worker thread: announce the start, build and execute the operation,
    // then hand its result and Outcome() back to the model.
    model->WorkerStarted();
    const auto operation = model->MakeOperation(cancel, {});
    const bool ok = operation->Execute();
    model->WorkerFinished(ok, false, operation->Outcome());
    return ok;
  }

  std::unique_ptr<TManageInstal> model;
};

// With nothing stored and no unit program, only installation is offered. The 3.0 MB comes mainly
// from big.bin, which is 3 << 20 bytes, that is 3 MiB.
TEST_F(ManageInstalTest, WithoutInstallationOnlyInstallIsOffered) {
  TManageInstal& m = Start();
  EXPECT_FALSE(m.OldApp().Exist);
  EXPECT_TRUE(m.Available().instal);
  EXPECT_FALSE(m.Available().update);
  EXPECT_FALSE(m.Available().remove);
  EXPECT_EQ(m.WelcomeText(),
            "Tento instalační průvodce slouží k instalaci, aktualizaci a odstranění aplikace "
            "Vardex.\n\n- na tomto počítači aplikace není nainstalovaná");
  EXPECT_EQ(m.TargetFolder(), "/opt/Vardex/");
  EXPECT_TRUE(m.StartUpMessages().empty());
  // The source is the own program's folder, given with a trailing slash.
  EXPECT_EQ(m.Instal().sourcePath, payload + "/");
  EXPECT_NEAR(m.Instal().sizeOfInstal, 3.0, 0.01);
}

// Switches are matched without regard to case and may start with "/" or "-". Without an
// installation, /OnlyUpdate and /OnlyRemove offer nothing at all. With one, each offers its action
// and removal.
TEST_F(ManageInstalTest, SwitchesLimitWhatIsOffered) {
  struct Case {
    std::vector<std::string> args;
    bool installed, instal, update, remove;
    const char* welcome;
  } cases[] = {
      {{"/OnlyUpdate"},
       false,
       false,
       false,
       false,
       "Tento instalační průvodce slouží k aktualizaci a odstranění aplikace Vardex."},
      {{"-onlyremove"},
       false,
       false,
       false,
       false,
       "Tento instalační průvodce slouží k odstranění aplikace Vardex."},
      {{"/ONLYUPDATE"},
       true,
       false,
       true,
       true,
       "Tento instalační průvodce slouží k aktualizaci a odstranění aplikace Vardex."},
      {{"/OnlyRemove"},
       true,
       false,
       false,
       true,
       "Tento instalační průvodce slouží k odstranění aplikace Vardex."},
      {{"OnlyUpdate"},
       false,
       true,
       false,
       false,  // not a switch without "/" or "-"
       "Tento instalační průvodce slouží k instalaci, aktualizaci a odstranění aplikace Vardex."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.installed ? " installed" : ""));
    // Dropping the settings file keeps the previous row's installation record from carrying over.
    fs::remove(settings);
    if (c.installed) InstallOldVersion();
    args = c.args;
    TManageInstal& m = Start();
    EXPECT_EQ(m.Available().instal, c.instal);
    EXPECT_EQ(m.Available().update, c.update);
    EXPECT_EQ(m.Available().remove, c.remove);
    // Only the prefix is compared, because the rest of the text depends on whether an installation
    // exists.
    EXPECT_EQ(m.WelcomeText().substr(0, std::string(c.welcome).size()), c.welcome);
    // A start-up note is expected only for /OnlyUpdate with nothing installed. /OnlyRemove in the
    // same case is silent.
    const bool onlyUpdateNote = !c.installed && c.args[0] == "/OnlyUpdate";
    EXPECT_EQ(m.StartUpMessages(),
              onlyUpdateNote ? std::vector<std::string>{"Tato verze instalačního programu slouží "
                                                        "pouze k aktualizaci existující verze "
                                                        "programu Vardex."}
                             : std::vector<std::string>{});
  }
}

TEST_F(ManageInstalTest, ExistingInstallationIsShownWithTheServiceState) {
  InstallOldVersion();
  const std::pair<TStavSluzby, const char*> states[] = {
      {ssRunning, "Spuštěna"}, {ssStop, "Zastavena"}, {ssNotInstalled, "Není nainstalována"}};
  // A new model for each state: ServiceExist for every state except ssNotInstalled, and ServiceRun
  // only for ssRunning.
  for (const auto& [state, text] : states) {
    services.SetState(state);
    TManageInstal& m = Start();
    EXPECT_TRUE(m.OldApp().Exist);
    EXPECT_EQ(m.OldApp().PhysicalPatch, installed + "/");
    EXPECT_EQ(m.OldApp().ServiceExist, state != ssNotInstalled);
    EXPECT_EQ(m.OldApp().ServiceRun, state == ssRunning);
    EXPECT_FALSE(m.Available().instal);
    EXPECT_TRUE(m.Available().update);
    EXPECT_TRUE(m.Available().remove);
    // Sizes use a decimal comma and one decimal place, for example 3.0 MB is shown as "3,0 MB".
    EXPECT_EQ(m.WelcomeText(),
              "Tento instalační průvodce slouží k instalaci, aktualizaci a odstranění aplikace "
              "Vardex.\n\n - umístění: " +
                  installed + "/\n - velikost: 3,0 MB\n - stav řídící služby: " + text);
  }
}

// No "InstallPath", but the service's unit names a program: its folder is the installation and
// is stored at once.
TEST_F(ManageInstalTest, InstallationIsFoundFromTheServiceUnitAndStored) {
  MakePayload(installed, "1");
  testing::FakeSystemctl systemctl(dir);
  fs::create_directories(systemctl.units());
  testing::WriteFile(systemctl.units() + "/VardexService.service",
                     SystemdServiceControl::UnitText(
                         ServiceToolCommand(ServiceToolCommand::kCreate, installed + "/vardex")));
  // The unit text is parsed back to its program path, which is what the model receives through
  // ServiceProgram.
  unitProgram = SystemdServiceControl(systemctl.units(), systemctl.program()).UnitProgram();
  services.SetState(ssStop);
  TManageInstal& m = Start();
  EXPECT_TRUE(m.OldApp().Exist);
  EXPECT_EQ(m.OldApp().PhysicalPatch, installed + "/");
  // Finding the folder through the unit writes it to the settings during start-up.
  EXPECT_EQ(StoredInstallPath(), installed + "/");
}

// A stored folder or unit program that would reach outside an installation is not used, and the
// start-up says why; nothing is stored and nothing can be removed.
TEST_F(ManageInstalTest, DamagedStoredFoldersAreRefused) {
  // Each pair is (stored path, unit program): the root folder, a program at root, a relative path,
  // a system tree, a system program and an empty folder. Each must give exactly one start-up
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {"/", ""},     {"", "/vardex"},         {"relative/Vardex/", ""},
      {"/usr/", ""}, {"", "/usr/bin/vardex"}, {dir / "empty", ""}};
  // Created so that the last row names a folder that exists but holds no installation.
  fs::create_directories(dir / "empty");
  for (const auto& [stored, program] : cases) {
    SCOPED_TRACE(stored + "|" + program);
    fs::remove(settings);
    if (!stored.empty()) WriteMachineValue(settings, kInstallKey, kInstallPathValue, stored);
    unitProgram = program;
    TManageInstal& m = Start();
    EXPECT_FALSE(m.OldApp().Exist);
    EXPECT_FALSE(m.Available().remove);
    EXPECT_FALSE(m.Available().update);
    ASSERT_EQ(m.StartUpMessages().size(), 1u);
    EXPECT_EQ(StoredInstallPath(), stored.empty() ? "<none>" : stored);
  }
}

// An installation that a Debian package made, found through "InstallPath" or through the
// package's unit alone, is left to the package manager: nothing is offered, not even from its own
// folder, and neither the files nor the service are touched.
TEST_F(ManageInstalTest, PackageInstallationIsLeftToThePackageManager) {
  MakePayload(installed, "1");
  // Owning the main program is enough to mark the whole folder as a package installation.
  packageFiles[installed + "/vardex"] = "vardex";
  const std::string refusal = "Aplikace Vardex ve složce „" + installed +
                              "/“ je nainstalována balíčkem „vardex“. Aktualizovat a odebrat ji "
                              "lze jen správcem balíčků (apt install, apt remove vardex); průvodce "
                              "ji nezmění.";
  // Taken once and compared after every row, so no row may change a single file or mode.
  const testing::TSnapshot before = Snapshot(installed);
  struct Case {
    const char* name;
    bool stored;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {{"stored", true, "", {}},
               {"unit", false, installed + "/vardex", {}},
               {"own folder", true, "", {"/OnlyRemove"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(settings);
    if (c.stored) WriteMachineValue(settings, kInstallKey, kInstallPathValue, installed + "/");
    unitProgram = c.program;
    args = c.args;
    // In the third row the wizard runs from inside the installed folder with /OnlyRemove. That
    // would normally relaunch a copy, so `started` must stay empty.
    ownProgram = c.args.empty() ? payload + "/installer" : installed + "/installer";
    services.SetState(ssRunning);
    TManageInstal& m = Start();
    EXPECT_TRUE(m.OldApp().Exist);
    EXPECT_EQ(m.OldApp().Package, "vardex");
    EXPECT_FALSE(m.Available().instal);
    EXPECT_FALSE(m.Available().update);
    EXPECT_FALSE(m.Available().remove);
    EXPECT_EQ(m.StartUpMessages(), std::vector<std::string>{refusal});
    EXPECT_TRUE(started.empty());  // no copy relaunched for a removal
    // Leaves the welcome page. Every Choose below then stays on pgChoice, because nothing is
    // offered.
    ASSERT_EQ(m.Next(), "");
    for (TEnumInstalType type :
         {TEnumInstalType::instal, TEnumInstalType::update, TEnumInstalType::remove}) {
      m.Choose(type);
      EXPECT_EQ(m.Page(), TManageInstal::pgChoice);
    }
    EXPECT_TRUE(services.Executed().empty());
    EXPECT_EQ(Snapshot(installed), before);
  }
}

// The wizard finds no installation of its own, but the chosen folder holds a package's: it is
// refused before anything is copied.
TEST_F(ManageInstalTest, InstallIntoAPackageFolderIsRefused) {
  MakePayload(installed, "1");
  packageFiles[installed + "/vardex"] = "vardex";
  const testing::TSnapshot before = Snapshot(installed);
  TManageInstal& m = Start();
  ASSERT_FALSE(m.OldApp().Exist);
  m.Next();
  m.Choose(TEnumInstalType::instal);
  // Given without a trailing slash: the refusal shows the folder with one.
  m.SetTargetFolder(installed);
  EXPECT_EQ(m.Next(),
            "Aplikace Vardex ve složce „" + installed +
                "/“ je nainstalována balíčkem „vardex“. Aktualizovat a odebrat ji lze jen "
                "správcem balíčků (apt install, apt remove vardex); průvodce ji "
                "nezmění.");
  EXPECT_EQ(m.Page(), TManageInstal::pgTarget);
  // Refused before a destination is set, so there is nothing for a copy to use.
  EXPECT_TRUE(m.Instal().destPath.empty());
  EXPECT_EQ(Snapshot(installed), before);
}

// Started from the installed folder: a copy in a private temporary folder is started for the
// removal and this run ends.
TEST_F(ManageInstalTest, RunFromTheInstalledFolderRelaunchesFromTheTemporaryFolder) {
  InstallOldVersion();
  // Running from inside the installed folder makes StartUp copy itself to a private folder below
  // `temp` and start that copy.
  ownProgram = installed + "/installer";
  model = std::make_unique<TManageInstal>(Env());
  ASSERT_EQ(model->StartUp(), TManageInstal::TStart::Relaunched);
  ASSERT_EQ(started.size(), 1u);
  const fs::path copy = started[0].program;
  EXPECT_EQ(copy.filename(), "NrvInstaller.tmp");
  // The grandparent is `temp`, so the copy sits in a subfolder of its own.
  EXPECT_EQ(copy.parent_path().parent_path(), fs::path(temp));
  EXPECT_EQ(started[0].args, std::vector<std::string>{"/OnlyRemove"});
  EXPECT_EQ(testing::ReadFile(copy), testing::ReadFile(ownProgram));
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // Only the owner may read, write or run the copy.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The copy, started from there, offers the removal only.
  const fs::path copyFolder = copy.parent_path();
  // The copy's own folder lies outside the installation, so this run does not relaunch again and
  // offers removal only.
  ownProgram = copy;
  args = started[0].args;
  TManageInstal& m = Start();
  EXPECT_TRUE(m.Available().remove);
  EXPECT_FALSE(m.Available().update);
  EXPECT_FALSE(m.Available().instal);

  // A copy that cannot be started leaves nothing behind; this run offers the removal itself.
  fs::remove_all(copyFolder);
  ownProgram = installed + "/installer";
  args.clear();
  // When the start fails, the run reports it with one message, deletes its copy and offers removal
  // in place.
  startWorks = false;
  TManageInstal& inPlace = Start();
  EXPECT_EQ(inPlace.StartUpMessages().size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_TRUE(inPlace.Available().remove);
  EXPECT_FALSE(inPlace.Available().update);
}

// The whole install path: welcome, choice (Next disabled until something is chosen), target (an
// empty folder name is refused), the install page, progress, and result.
TEST_F(ManageInstalTest, InstallStoresTheFolderAndThePolicyAndStartsTheTrayManager) {
  TManageInstal& m = Start();
  EXPECT_EQ(m.Next(), "");
  EXPECT_EQ(m.Page(), TManageInstal::pgChoice);
  EXPECT_FALSE(m.NextEnabled());
  m.Choose(TEnumInstalType::instal);
  ASSERT_EQ(m.Page(), TManageInstal::pgTarget);
  m.SetTargetFolder("");
  EXPECT_EQ(m.Next(), "Složka instalace není zadána.");
  EXPECT_EQ(m.Page(), TManageInstal::pgTarget);
  m.SetTargetFolder(installed);
  EXPECT_EQ(m.Next(), "");
  ASSERT_EQ(m.Page(), TManageInstal::pgInstall);
  EXPECT_EQ(m.NextCaption(), "Instalovat");
  EXPECT_EQ(m.DiskText(), "10000,0 MB    (20000,0 MB)");
  EXPECT_EQ(m.NeededText(), "3,0 MB");
  // Free space is asked for the chosen folder with a trailing slash.
  EXPECT_EQ(diskAskedFor, installed + "/");
  EXPECT_EQ(m.Next(), "");
  ASSERT_EQ(m.Page(), TManageInstal::pgProgress);
  EXPECT_FALSE(m.BackEnabled());

  ASSERT_TRUE(Work());
  // After the list of installed entries is left out, the installed tree must match the payload
  // entry by entry, including modes.
  EXPECT_EQ(WithoutManifest(Snapshot(installed)), Snapshot(payload));
  EXPECT_EQ(StoredInstallPath(), installed + "/");
  // The policy is installed with exec.path pointing at the installed folder's program, not at the
  // release folder's.
  EXPECT_NE(testing::ReadFile(dir / (std::string("polkit/") + kPolkitPolicyFile))
                .find("exec.path\">" + installed + "/installer</annotate>"),
            std::string::npos);
  EXPECT_EQ(m.Next(), "");
  ASSERT_EQ(m.Page(), TManageInstal::pgResult);
  EXPECT_EQ(m.ResultText(), "Instalace aplikace proběhla úspěšně.");
  EXPECT_EQ(m.CancelCaption(), "Konec");
  EXPECT_TRUE(m.StartCheckVisible());
  EXPECT_TRUE(services.Executed().empty());  // the manager window registers the service
  EXPECT_EQ(accountsPrepared, 1);            // the service's user and folders
  // Closing with the start box ticked starts the tray manager as the desktop user, with
  // /FirstStart.
  m.Closing(true);
  ASSERT_EQ(startedAsUser.size(), 1u);
  EXPECT_EQ(startedAsUser[0].program, installed + "/MnVardex");
  EXPECT_EQ(startedAsUser[0].args, std::vector<std::string>{"/FirstStart"});
}

TEST_F(ManageInstalTest, WithoutADesktopUserTheTrayManagerIsNotOffered) {
  TInstallerEnv env = Env();
  // With no callback for the desktop user, the start box is hidden after a successful install.
  env.StartAsDesktopUser = nullptr;  // the wizard was started by root itself
  model = std::make_unique<TManageInstal>(env);
  model->StartUp();
  model->Next();
  model->Choose(TEnumInstalType::instal);
  model->SetTargetFolder(installed);
  model->Next();
  model->Next();
  ASSERT_TRUE(Work());
  EXPECT_FALSE(model->StartCheckVisible());
}

// The install needs its size plus 2 MB and keeps 2 MB free.
TEST_F(ManageInstalTest, InstallNeedsFreeSpace) {
  const double size = 3.0;  // the payload, rounded
  for (const double free : {size + 3.9, size + 4.2, 0.0}) {
    SCOPED_TRACE(free);
    space = {free, 100};
    TManageInstal& m = Start();
    m.Next();
    m.Choose(TEnumInstalType::instal);
    m.SetTargetFolder(installed);
    m.Next();
    const bool enough = free >= m.Instal().sizeOfInstal + 4;
    EXPECT_EQ(m.Next(), enough ? "" : "Nedostatek místa na disku.");
    EXPECT_EQ(m.Page(), enough ? TManageInstal::pgProgress : TManageInstal::pgInstall);
  }
}

// With the service running, Next stops it before the work starts. Each open manager class is
// checked, asked to close and waited on for 200 ms until it is gone, and one final 1000 ms wait
// follows. TSpravceVardex has two instances, so it is closed twice.
TEST_F(ManageInstalTest, UpdateStopsTheServiceClosesTheManagersAndKeepsTheFolder) {
  InstallOldVersion();
  services.SetState(ssRunning);
  windows.open = {{"TManagerVardex", 1}, {"TSpravceVardex", 2}};
  TManageInstal& m = Start();
  m.Next();
  m.Choose(TEnumInstalType::update);
  ASSERT_EQ(m.Page(), TManageInstal::pgUpdate);
  EXPECT_EQ(m.NextCaption(), "Aktualizovat");
  EXPECT_EQ(m.Next(), "");
  ASSERT_EQ(m.Page(), TManageInstal::pgProgress);
  EXPECT_EQ(services.Executed(), std::vector<std::string>{"sc.exe stop VardexService"});
  EXPECT_EQ(
      windows.calls,
      (std::vector<std::string>{
          "exists TManagerVardex", "close TManagerVardex", "wait 200", "exists TManagerVardex",
          "exists TSpravceVardex", "close TSpravceVardex", "wait 200", "exists TSpravceVardex",
          "close TSpravceVardex", "wait 200", "exists TSpravceVardex", "wait 1000"}));
  ASSERT_TRUE(Work());
  // The BackupApp folder is left out of the snapshot, whether or not the update left one there.
  EXPECT_EQ(WithoutManifest(Snapshot(installed, "BackupApp")), Snapshot(payload));
  EXPECT_EQ(StoredInstallPath(), installed + "/");
  EXPECT_EQ(m.ResultText(), "Aktualizace aplikace proběhla úspěšně.");
  EXPECT_TRUE(m.StartCheckVisible());
  // The service was only paused.
  EXPECT_EQ(services.Executed(),
            (std::vector<std::string>{"sc.exe stop VardexService", "sc.exe start VardexService"}));
  EXPECT_EQ(services.State(), ssRunning);
}

// After the update the service runs again when it ran before and the target holds one whole
// version; a target left mixed is neither started nor offered to start, and the result page says
// what is back, what is not and where the backup is.
TEST_F(ManageInstalTest, AfterTheUpdateThePausedServiceRunsAgainUnlessVersionsAreMixed) {
  // An outcome where the old version was not kept: 5 files were restored, 2 were not, and a backup
  // folder remains.
  TOperationOutcome mixed;
  mixed.OldVersionKept = false;
  mixed.Restored = 5;
  mixed.NotRestored = {"vardex", "host_db/data/big.bin"};
  mixed.BackupLeft = installed + "/BackupApp/";
  struct Case {
    TStavSluzby before;
    bool success;
    TOperationOutcome outcome;
    bool started;
    std::string result;
  } cases[] = {
      {ssRunning, true, {}, true, "Aktualizace aplikace proběhla úspěšně."},
      {ssStop, true, {}, false, "Aktualizace aplikace proběhla úspěšně."},
      {ssRunning,
       false,
       {},
       true,
       "Aplikace NEBYLA úspěšně aktualizována.\r\nPůvodní verze byla ponechána."},
      {ssRunning, false, mixed, false,
       "Aplikace NEBYLA úspěšně aktualizována.\r\nPůvodní verzi se NEPODAŘILO úplně obnovit: "
       "obnoveno souborů 5, neobnoveno 2: vardex, host_db/data/big.bin.\r\nZáloha původních "
       "souborů je ve složce „" +
           installed + "/BackupApp/“."},
  };
  InstallOldVersion();
  // WorkerFinished is called directly without running any operation, so only the given success
  // flag and outcome decide the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result + (c.before == ssRunning ? " running" : ""));
    // A fresh control for each row, so that commands from earlier rows do not count.
    services = TestServiceControl();
    services.SetImagePath(installed + "/vardex");
    services.SetState(c.before);
    TManageInstal& m = Start();
    m.Next();
    m.Choose(TEnumInstalType::update);
    ASSERT_EQ(m.Next(), "");
    m.WorkerStarted();
    m.WorkerFinished(c.success, false, c.outcome);
    EXPECT_EQ(m.ResultText(), c.result);
    // A started service must be running. Otherwise one that ran before stays stopped from Next,
    // and one that was already stopped stays as it was.
    EXPECT_EQ(services.State(), c.started ? ssRunning : c.before == ssRunning ? ssStop : c.before);
    EXPECT_EQ(m.StartCheckVisible(), c.success || c.outcome.OldVersionKept);
  }

  // A service that does not start again is said on the result page.
  services = TestServiceControl();
  services.SetState(ssRunning);
  TManageInstal& m = Start();
  m.Next();
  m.Choose(TEnumInstalType::update);
  ASSERT_EQ(m.Next(), "");
  // Only the restart after the work fails, because the stop already ran during Next.
  services.FailNext(1);
  m.WorkerStarted();
  m.WorkerFinished(true, false);
  EXPECT_EQ(m.ResultText(),
            "Aktualizace aplikace proběhla úspěšně.\r\nŘídící službu se nepodařilo spustit.");
}

// An update from a release folder inside the installed folder is refused before the service is
// touched; so is an install into a folder that holds something else, or into the system's trees.
TEST_F(ManageInstalTest, RefusedFoldersNeverReachTheServiceOrTheFiles) {
  // The release folder lies inside the installed folder. The update must be refused at Next before
  // any service command or window call.
  InstallOldVersion();
  services.SetState(ssRunning);
  const std::string inner = installed + "/release-8";
  MakePayload(inner, "8");
  ownProgram = inner + "/installer";
  TManageInstal& m = Start();
  ASSERT_TRUE(m.Available().update);
  m.Next();
  m.Choose(TEnumInstalType::update);
  EXPECT_EQ(m.Next(), "Aplikaci nelze instalovat do složky „" + installed +
                          "/“: je to složka instalačního programu nebo leží v ní.");
  EXPECT_EQ(m.Page(), TManageInstal::pgUpdate);
  EXPECT_TRUE(services.Executed().empty());
  EXPECT_TRUE(windows.calls.empty());

  // Removal without the list of installed entries would not know what to delete.
  fs::remove(installed + "/" + kManifestFile);
  ownProgram = payload + "/installer";
  TManageInstal& r = Start();
  r.Next();
  r.Choose(TEnumInstalType::remove);
  EXPECT_NE(r.Next().find("chybí seznam nainstalovaných souborů"), std::string::npos);
  EXPECT_TRUE(services.Executed().empty());
  EXPECT_TRUE(fs::exists(installed + "/vardex"));

  // With nothing stored, no installation is found, so installation is offered for the folder
  // checks below.
  fs::remove(settings);
  testing::MakeFile(dir / "letters/letter.txt", "not an installation");
  const std::pair<std::string, std::string> targets[] = {
      {dir / "letters", "Složka „" + dir / "letters" +
                            "/“ není prázdná a neobsahuje instalaci aplikace: vyberte prázdnou "
                            "nebo novou složku."},
      {"/usr/local/lib",
       "Složku „/usr/local/lib“ nelze použít jako složku instalace: je to "
       "systémová nebo uživatelská složka."}};
  for (const auto& [folder, text] : targets) {
    TManageInstal& i = Start();
    i.Next();
    i.Choose(TEnumInstalType::instal);
    i.SetTargetFolder(folder);
    EXPECT_EQ(i.Next(), text);
    EXPECT_EQ(i.Page(), TManageInstal::pgTarget);
  }
  // The foreign folder's file is left untouched by the refusal.
  EXPECT_EQ(testing::ReadFile(dir / "letters/letter.txt"), "not an installation");
}

// A window that does not close is asked ten times.
TEST_F(ManageInstalTest, ManagersThatStayOpenAreAskedTenTimes) {
  InstallOldVersion();
  windows.open = {{"TManagerVardex", 1}};
  // The window never goes away. After ten requests Next still proceeds and returns no error.
  windows.closes = false;
  TManageInstal& m = Start();
  m.Next();
  m.Choose(TEnumInstalType::update);
  EXPECT_EQ(m.Next(), "");
  EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "close TManagerVardex"), 10);
}

// A failing stop or delete keeps the current page, and runs before windows are closed or the
// autostart entry is removed, so both stay untouched.
TEST_F(ManageInstalTest, ServiceThatCannotBeStoppedOrRemovedKeepsThePage) {
  struct Case {
    TEnumInstalType type;
    TStavSluzby state;
    int failingCommand;  // 0: stop, 1: delete
    const char* text;
  } cases[] = {
      {TEnumInstalType::update, ssRunning, 0, "Řídící službu se nepodařilo zastavit."},
      {TEnumInstalType::remove, ssRunning, 0, "Řídící službu se nepodařilo zastavit."},
      {TEnumInstalType::remove, ssStop, 1, "Řídící službu se nepodařilo odebrat ze systému."},
  };
  InstallOldVersion();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    services.SetState(c.state);
    windows.calls.clear();
    TManageInstal& m = Start();
    m.Next();
    m.Choose(c.type);
    const TManageInstal::TPage page = m.Page();
    // Five failures cover every attempt the step makes. A running service fails at its stop, and a
    // stopped one, during removal, fails at its delete.
    services.FailNext(5);
    EXPECT_EQ(m.Next(), c.text);
    EXPECT_EQ(m.Page(), page);
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(fs::exists(AutostartEntryPath(dir / "autostart")));
  }
}

// Removal stops and deletes the service and drops the autostart entry at Next, before the work
// starts. The work then deletes only the listed files.
TEST_F(ManageInstalTest, RemoveDeletesServiceAutostartFilesAndStoredFolder) {
  InstallOldVersion();
  services.SetState(ssRunning);
  fs::create_directories(dir / "polkit");
  testing::WriteFile(dir / (std::string("polkit/") + kPolkitPolicyFile), "installed policy");
  TManageInstal& m = Start();
  m.Next();
  m.Choose(TEnumInstalType::remove);
  ASSERT_EQ(m.Page(), TManageInstal::pgRemove);
  EXPECT_EQ(m.NextCaption(), "Odebrat");
  EXPECT_EQ(m.Next(), "");
  EXPECT_EQ(services.Executed(),
            (std::vector<std::string>{"sc.exe stop VardexService", "sc.exe delete VardexService"}));
  EXPECT_FALSE(fs::exists(AutostartEntryPath(dir / "autostart")));
  // Added after Next, so it is not in the list. It survives, and its mode 0644 appears as 420
  // because Snapshot writes the mode in decimal.
  testing::MakeFile(installed + "/host_db/mine.sql", "the administrator's");
  ASSERT_TRUE(Work());
  EXPECT_EQ(
      Snapshot(installed),
      (testing::TSnapshot{{"host_db", "dir"}, {"host_db/mine.sql", "420:the administrator's"}}));
  EXPECT_EQ(StoredInstallPath(), "<none>");
  EXPECT_FALSE(fs::exists(dir / (std::string("polkit/") + kPolkitPolicyFile)));
  // The folder stays because it still holds a foreign file, and the result text names the folder.
  EXPECT_EQ(m.ResultText(), "Aplikace byla úspěšně odebrána z počítače.\r\nSložka „" + installed +
                                "/“ zůstala: obsahuje soubory, které do ní instalace nevložila.");
  EXPECT_FALSE(m.StartCheckVisible());
  // The removal result has no start box, so closing with true starts nothing.
  m.Next();
  m.Closing(true);
  EXPECT_TRUE(startedAsUser.empty());
}

// Without a running systemd (a failed creation once left the unit behind) the removal deletes the
// unit and goes on: it is not reported as failed.
TEST_F(ManageInstalTest, RemovalWithoutARunningSystemdRemovesTheUnitAndGoesOn) {
  InstallOldVersion();
  // A systemctl without a running systemd. The unit file alone makes the service count as
  // existing.
  testing::FakeSystemctl systemctl(dir);
  systemctl.WithoutSystemd();
  fs::create_directories(systemctl.units());
  testing::WriteFile(systemctl.units() + "/VardexService.service",
                     SystemdServiceControl::UnitText(
                         ServiceToolCommand(ServiceToolCommand::kCreate, installed + "/vardex")));
  SystemdServiceControl control(systemctl.units(), systemctl.program());
  TInstallerEnv env = Env();
  // Uses the systemd control over the units folder instead of the recording one, so the unit file
  // itself can be checked.
  env.Services = &control;
  model = std::make_unique<TManageInstal>(env);
  ASSERT_EQ(model->StartUp(), TManageInstal::TStart::Run);
  EXPECT_TRUE(model->OldApp().ServiceExist);
  model->Next();
  model->Choose(TEnumInstalType::remove);
  EXPECT_EQ(model->Next(), "");
  EXPECT_EQ(model->Page(), TManageInstal::pgProgress);
  EXPECT_FALSE(fs::exists(systemctl.units() + "/VardexService.service"));
}

// Back returns from the update and removal pages to the choice page. Choosing the install, which
// is not offered, keeps the choice page. Back from the choice page returns to the welcome page.
TEST_F(ManageInstalTest, BackGoesToThePreviousPage) {
  InstallOldVersion();
  TManageInstal& m = Start();
  EXPECT_FALSE(m.BackEnabled());
  m.Next();
  const std::pair<TEnumInstalType, TManageInstal::TPage> choices[] = {
      {TEnumInstalType::update, TManageInstal::pgUpdate},
      {TEnumInstalType::remove, TManageInstal::pgRemove}};
  for (const auto& [type, page] : choices) {
    m.Choose(type);
    EXPECT_EQ(m.Page(), page);
    EXPECT_TRUE(m.BackEnabled());
    m.Back();
    EXPECT_EQ(m.Page(), TManageInstal::pgChoice);
  }
  m.Choose(TEnumInstalType::instal);  // not offered
  EXPECT_EQ(m.Page(), TManageInstal::pgChoice);
  m.Back();
  EXPECT_EQ(m.Page(), TManageInstal::pgWelcome);
}

// Removal deletes what the installation put there and leaves the plant's data elsewhere (a database
// folder, the event store) as it is.
TEST_F(ManageInstalTest, RemovalKeepsTheDataOutsideTheInstallation) {
  // The database folder lies outside the installed folder. Since every installed entry was in the
  // list, the installed folder disappears completely while the database file remains.
  InstallOldVersion();
  fs::create_directories(dir / "localdb");
  testing::WriteFile(dir / "localdb/Vyroba.db", "x");
  TManageInstal& m = Start();
  m.Next();
  m.Choose(TEnumInstalType::remove);
  EXPECT_EQ(m.Next(), "");
  ASSERT_TRUE(Work());
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_TRUE(fs::exists(dir / "localdb/Vyroba.db"));
  // Removal never prepares the service account.
  EXPECT_EQ(accountsPrepared, 0);
}

}  // namespace
}  // namespace vardex
