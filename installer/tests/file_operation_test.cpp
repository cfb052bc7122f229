// The file work of the wizard on temporary folders: install, update with backup and restore,
// removal, cancel, and the folders it refuses.
#include "installer/file_operation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "installer/install_folder.h"
#include "installer_fixture.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::MakePayload;
using testing::SmallDisk;
using testing::Snapshot;
using testing::TempFolder;
using testing::WithoutManifest;

class FileOperationTest : public ::testing::Test {
 protected:
  FileOperationTest() : source(dir / "release"), target(dir / "Vardex") {
    MakePayload(source, "2");
  }

  bool Run(TEnumInstalType type, const std::function<void(const std::string&)>& onFile = {}) {
    messages.clear();
    progress.clear();
    TFileOperationEvents events;
    events.Message = [this](const std::string& m) { messages.push_back(m); };
    events.File = [onFile](const std::string& f) {
      if (onFile) onFile(f);
    };
    events.Progress = [this](int p) { progress.push_back(p); };
    TFileOperation op(type, source, target, cancel, events);
    const bool ok = op.Execute();
    outcome = op.Outcome();
    return ok;
  }
  bool Said(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  // An older version installed in the target, with a file of its own and a stale backup.
  void InstallOldVersion() {
    MakePayload(target, "1");
    MakeFile(target + "/old_only.txt", "only in version 1");
    MakeFile(target + "/BackupApp/stale.txt", "backup of version 0");
  }

  TempFolder dir;
  std::string source, target;
  std::atomic<bool> cancel{false};
  std::vector<std::string> messages;
  std::vector<int> progress;
  TOperationOutcome outcome;
};

std::vector<std::string> Names(const std::vector<TRecFile>& list, const std::string& prefix = {}) {
  std::vector<std::string> names;
  for (const TRecFile& f : list) names.push_back(prefix + f.Name);
  return names;
}

TEST_F(FileOperationTest, InstallCopiesThePayloadWithItsModes) {
  ASSERT_TRUE(Run(TEnumInstalType::instal));
  EXPECT_EQ(WithoutManifest(Snapshot(target)), Snapshot(source));
  EXPECT_EQ(ReadManifest(target), Names(ListFiles(source)));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Kopírování souborů ...", "Kopírování souborů ... OK"}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(FileOperationTest, ListingPutsFoldersBeforeTheirContentsAndSumsFileSizes) {
  const auto list = ListFiles(source);
  std::vector<std::string> names;
  for (const TRecFile& f : list) names.push_back(f.Name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"MnVardex", "SQLMsg.txt", "host_db/", "host_db/01_tables.sql",
                                      "host_db/data/", "host_db/data/big.bin", "installer",
                                      "libVentra.so", "vardex"}));
  EXPECT_EQ(
      TotalSize(list),
      static_cast<uint64_t>(
          fs::file_size(source + "/host_db/data/big.bin") + fs::file_size(source + "/vardex") +
          fs::file_size(source + "/installer") + fs::file_size(source + "/MnVardex") +
          fs::file_size(source + "/libVentra.so") + fs::file_size(source + "/SQLMsg.txt") +
          fs::file_size(source + "/host_db/01_tables.sql")));
}

TEST_F(FileOperationTest, UpdateReplacesTheFilesAndKeepsTheOldVersionInTheBackup) {
  InstallOldVersion();
  const auto old = Snapshot(target, "BackupApp");
  ASSERT_TRUE(Run(TEnumInstalType::update));

  auto expected = Snapshot(source);
  expected["old_only.txt"] = old.at("old_only.txt");
  expected["BackupApp"] = "dir";
  for (const auto& [name, entry] : old) expected["BackupApp/" + name] = entry;
  EXPECT_EQ(WithoutManifest(Snapshot(target)), expected);  // the stale backup is gone
  // The list holds the new version and the backup, and whatever the old list held.
  std::vector<std::string> listed = Names(ListFiles(source));
  for (const std::string& name : Names(ListFiles(target + "/BackupApp"), "BackupApp/")) {
    listed.push_back(name);
  }
  listed.push_back("BackupApp/");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(ReadManifest(target), listed);
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Mazání původní zálohy souborů ...", "Mazání původní zálohy souborů ... OK",
                "Záloha původních souborů ...", "Záloha původních souborů ... OK",
                "Kopírování nových souborů ...", "Kopírování nových souborů ... OK"}));
}

// An update that fails or is cancelled half-way leaves every file of the old version as it was,
// and nothing of the new one.
TEST_F(FileOperationTest, FailedOrCancelledUpdateRestoresTheTargetExactly) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "failed");
    fs::remove_all(target);
    InstallOldVersion();
    // New files that sort before the failing one are copied before it fails.
    MakeFile(source + "/host_db/added/new.sql", "only in version 2");
    if (!cancelled) {
      // The old version has a folder where the new one has a file: the copy fails there.
      MakeFile(source + "/vardex_data", "a file in version 2");
      MakeFile(target + "/vardex_data/kept.txt", "a folder in version 1");
    }
    const auto old = Snapshot(target, "BackupApp");
    bool copyingNew = false;
    const bool ok = Run(TEnumInstalType::update, [&](const std::string& file) {
      if (cancelled && copyingNew && file == "installer") cancel = true;
      copyingNew = copyingNew || messages.back() == "Kopírování nových souborů ...";
    });
    cancel = false;
    EXPECT_FALSE(ok);
    EXPECT_EQ(Snapshot(target), old);  // the emptied backup is gone as well
    EXPECT_TRUE(outcome.OldVersionKept);
    EXPECT_TRUE(outcome.NotRestored.empty());
    EXPECT_TRUE(Said("Aktualizace nebyla úspěšná."));
    EXPECT_TRUE(Said("Obnova zálohy ... OK"));
    EXPECT_FALSE(Said("Kopírování nových souborů ... OK"));
    fs::remove_all(source + "/host_db/added");
    fs::remove(source + "/vardex_data");
  }
}

TEST_F(FileOperationTest, CancelledInstallStopsAtTheRunningCopyAndReportsIt) {
  ASSERT_TRUE(fs::create_directories(target));
  const bool ok = Run(TEnumInstalType::instal, [this](const std::string& file) {
    if (file == "host_db/data/big.bin") cancel = true;
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(Said("Kopírování souborů ... OK"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("host_db/data/big.bin\r\r", 0), 0u) << messages.back();
  // What was copied before goes again, and no half-copied file stays: the folder is as it was.
  EXPECT_TRUE(fs::is_empty(target));
}

// Removal deletes what the installations listed and nothing else: not what the administrator
// added, not what a link or a hostile name in the list leads to, and the folder only when empty.
TEST_F(FileOperationTest, RemoveDeletesOnlyWhatTheInstallationsPutThere) {
  ASSERT_TRUE(Run(TEnumInstalType::instal));
  MakePayload(source, "3");
  ASSERT_TRUE(Run(TEnumInstalType::update));  // the backup is listed too
  MakeFile(target + "/notes.txt", "the administrator's");
  MakeFile(target + "/host_db/mine.sql", "the administrator's");
  MakeFile(target + "/BackupApp/readonly.txt", "r", 0444);
  MakeFile(dir / "outside/big.bin", "outside");
  MakeFile(dir / "outside/keep.txt", "outside");
  const auto outside = Snapshot(dir / "outside");
  fs::remove_all(target + "/host_db/data");
  fs::create_directory_symlink(dir / "outside", target + "/host_db/data");
  std::ofstream(target + "/" + kManifestFile, std::ios::app) << "../outside/keep.txt\n"
                                                             << dir / "outside/keep.txt"
                                                             << "\nBackupApp/readonly.txt\n";

  ASSERT_TRUE(Run(TEnumInstalType::remove));
  EXPECT_EQ(Snapshot(dir / "outside"), outside);
  EXPECT_EQ(Snapshot(target), (testing::TSnapshot{{"host_db", "dir"},
                                                  {"host_db/data", "link:" + dir / "outside"},
                                                  {"host_db/mine.sql", "420:the administrator's"},
                                                  {"notes.txt", "420:the administrator's"}}));
  EXPECT_TRUE(outcome.FolderKept);
  EXPECT_EQ(messages.back(), "Mazání souborů ... OK");
  EXPECT_EQ(progress.back(), 100);

  // Without foreign entries the folder goes too.
  fs::remove_all(target);
  MakePayload(source, "2");
  ASSERT_TRUE(Run(TEnumInstalType::instal));
  ASSERT_TRUE(Run(TEnumInstalType::remove));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(outcome.FolderKept);
  EXPECT_EQ(messages, (std::vector<std::string>{"Mazání souborů ...", "Mazání souborů ... OK"}));
}

// Every old file that cannot be put back is reported, and so is where the backup stays.
TEST_F(FileOperationTest, RestoreReportsWhatItCouldNotPutBack) {
  InstallOldVersion();
  MakeFile(source + "/vardex_data", "a file in version 2");  // the copy fails here
  MakeFile(target + "/vardex_data/kept.txt", "a folder in version 1");
  bool restoring = false;
  EXPECT_FALSE(Run(TEnumInstalType::update, [&](const std::string& file) {
    restoring = restoring || messages.back() == "Obnova zálohy ...";
    if (restoring && file == "SQLMsg.txt") fs::remove(target + "/BackupApp/SQLMsg.txt");
  }));
  EXPECT_FALSE(outcome.OldVersionKept);
  EXPECT_EQ(outcome.NotRestored, std::vector<std::string>{"SQLMsg.txt"});
  EXPECT_EQ(outcome.BackupLeft, target + "/BackupApp/");
  EXPECT_EQ(outcome.Restored, 8);
  EXPECT_TRUE(Said("SQLMsg.txt\r\rNo such file or directory"));
  EXPECT_TRUE(Said("Obnova zálohy nebyla úspěšná."));
  EXPECT_FALSE(Said("Obnova zálohy ... OK"));
  EXPECT_EQ(testing::ReadFile(target + "/vardex"), "vardex 1");
}

// On a disk that fills up the update fails; the old version comes back whole, as the restore
// needs no space. A backup that does not fit changes nothing and takes no space afterwards.
TEST_F(FileOperationTest, UpdateOnAFullDiskKeepsTheOldVersion) {
  struct Case {
    int megabytes;
    bool backupFits;
  } cases[] = {{10, true}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.megabytes);
    SmallDisk disk(dir / "disk", c.megabytes);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    target = dir / "disk/Vardex";
    InstallOldVersion();  // 3 MB, and a backup of as much
    fs::remove_all(target + "/BackupApp");
    testing::WriteManifestOf(target);
    // Version 2 adds 2 MB before it replaces the big file, then 4 MB that do not fit.
    MakeFile(source + "/host_db/data/zz_added.bin", std::string(2 << 20, 'n'));
    MakeFile(source + "/z_big.bin", std::string(4 << 20, 'n'));
    const auto old = Snapshot(target);
    EXPECT_FALSE(Run(TEnumInstalType::update));
    EXPECT_EQ(Snapshot(target), old);
    EXPECT_TRUE(outcome.OldVersionKept);
    EXPECT_EQ(Said("Záloha původních souborů ... OK"), c.backupFits);
    EXPECT_EQ(Said("Obnova zálohy ... OK"), c.backupFits);
    EXPECT_FALSE(Said("Obnova zálohy nebyla úspěšná."));
  }
}

// A link planted in the target in place of the backup folder or of a payload folder never makes
// the update delete or write outside the target.
TEST_F(FileOperationTest, LinksInTheTargetNeverLeadOutOfIt) {
  MakeFile(dir / "outside/keep.txt", "outside");
  const auto outside = Snapshot(dir / "outside");
  InstallOldVersion();
  fs::remove_all(target + "/BackupApp");
  fs::create_directory_symlink(dir / "outside", target + "/BackupApp");
  ASSERT_TRUE(Run(TEnumInstalType::update));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(target + "/BackupApp")));
  EXPECT_EQ(Snapshot(dir / "outside"), outside);

  fs::remove_all(target + "/host_db");
  fs::create_directory_symlink(dir / "outside", target + "/host_db");
  const auto old = Snapshot(target, "BackupApp");
  EXPECT_FALSE(Run(TEnumInstalType::update));
  EXPECT_EQ(Snapshot(target, "BackupApp"), old);
  EXPECT_EQ(Snapshot(dir / "outside"), outside);
}

TEST_F(FileOperationTest, DamagedOrDangerousTargetsAreRefused) {
  const fs::path other = dir.path() / "other";
  fs::create_directories(other / "real");
  fs::create_directory_symlink(other / "real", other / "link");
  fs::create_directory_symlink("/usr/local", other / "sys");  // a link on the way into /usr
  MakeFile(other / "used/letter.txt", "not an installation");
  MakePayload(target, "1");  // an installation without the list of installed entries
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";
  const TEnumInstalType remove = TEnumInstalType::remove, instal = TEnumInstalType::instal;
  const std::pair<TEnumInstalType, std::string> cases[] = {
      {remove, ""},
      {remove, "   "},
      {remove, "Vardex"},
      {remove, "./Vardex"},
      {remove, "/"},
      {remove, "//"},
      {remove, "/opt"},
      {remove, "/usr/"},
      {remove, "/home"},
      {remove, "/etc"},
      {remove, "/usr/local/lib"},
      {remove, "/usr/local/Vardex"},
      {remove, "/var/opt/Vardex"},
      {remove, "/lib/x86_64-linux-gnu/V"},
      {remove, "/lib64/Vardex"},
      {remove, "/root/Vardex"},
      {remove, "/boot/Vardex"},
      {remove, "/run/Vardex"},
      {remove, "/srv"},
      {remove, "/tmp"},
      {remove, "/opt/../etc"},
      {remove, "/opt/./Vardex"},
      {remove, "/opt/Vardex\n"},
      {remove, home},
      {remove, (other / "link").string()},
      {remove, source + "/vardex"},  // a file
      {instal, (other / "sys/Vardex").string()},
      {remove, (other / "sys/Vardex").string()},
      {remove, target},  // no list of entries
      {instal, (other / "used").string()},
      {instal, source},
      {instal, source + "/host_db"},
      {instal, dir.path().string()}};
  for (const auto& [type, path] : cases) {
    SCOPED_TRACE(path);
    try {
      TFileOperation op(type, source, path, cancel, {});
      ADD_FAILURE() << "accepted";
    } catch (const TInstallFolderError& e) {
      EXPECT_GT(std::string(e.what()).size(), 10u);
    }
  }
  EXPECT_TRUE(fs::exists(source + "/vardex"));
  EXPECT_TRUE(fs::exists(other / "used/letter.txt"));
  EXPECT_EQ(CheckInstallFolder("/opt//Vardex/"), "/opt/Vardex/");
  EXPECT_EQ(CheckInstallFolder("/srv/Vardex"), "/srv/Vardex/");
  EXPECT_EQ(CheckInstallFolder(other / "real"), (other / "real").string() + "/");
  // An empty folder, a missing one and one holding an installation take an installation.
  for (const std::string& folder : {(other / "real").string(), (other / "new").string(), target}) {
    EXPECT_EQ(TFileOperation::CheckFolders(instal, source, folder), folder + "/");
  }
}

TEST(InstallFolderTest, ChosenFolderGetsTheApplicationFolderUnlessItEndsWithIt) {
  const std::pair<std::string, std::string> cases[] = {{"/opt", "/opt/Vardex/"},
                                                       {"/opt/", "/opt/Vardex/"},
                                                       {"/srv/Vardex", "/srv/Vardex/"},
                                                       {"/srv/Vardex/", "/srv/Vardex/"},
                                                       {"/srv/MojeVardex", "/srv/MojeVardex/"},
                                                       {"/", "/Vardex/"}};
  for (const auto& [chosen, folder] : cases) EXPECT_EQ(AppendAppFolder(chosen), folder) << chosen;
}

}  // namespace
}  // namespace vardex
