// The file work of the wizard on temporary folders: install, update with backup and restore,
// removal, cancel, and the folders it refuses.
#include "installer/file_operation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "installer/install_folder.h"
#include "installer_fixture.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::MakePayload;
using testing::Snapshot;
using testing::TempFolder;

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
    return op.Execute();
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
};

TEST_F(FileOperationTest, InstallCopiesThePayloadWithItsModes) {
  ASSERT_TRUE(Run(TEnumInstalType::instal));
  EXPECT_EQ(Snapshot(target), Snapshot(source));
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
  EXPECT_EQ(Snapshot(target), expected);  // the stale backup is gone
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
    EXPECT_EQ(Snapshot(target, "BackupApp"), old);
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
  EXPECT_FALSE(fs::exists(target + "/host_db/data/big.bin"));
  EXPECT_FALSE(fs::exists(target + "/vardex"));  // nothing after the failing entry
  for (const auto& e : fs::directory_iterator(target + "/host_db/data")) {
    ADD_FAILURE() << "left behind: " << e.path();  // no half-copied file either
  }
}

// Removal deletes the target and everything in it, read-only files too, but never follows a link
// out of it.
TEST_F(FileOperationTest, RemoveDeletesTheTargetWithoutFollowingLinks) {
  InstallOldVersion();
  MakeFile(target + "/readonly.txt", "r", 0444);
  MakeFile(dir / "outside/keep.txt", "outside");
  fs::create_directory_symlink(dir / "outside", target + "/link_to_folder");
  fs::create_symlink(dir / "outside/keep.txt", target + "/link_to_file");
  ASSERT_TRUE(Run(TEnumInstalType::remove));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_EQ(testing::ReadFile(dir / "outside/keep.txt"), "outside");
  EXPECT_EQ(messages, (std::vector<std::string>{"Mazání souborů ...", "Mazání souborů ... OK"}));
  EXPECT_EQ(progress.back(), 100);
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
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";
  const TEnumInstalType remove = TEnumInstalType::remove, instal = TEnumInstalType::instal;
  const std::pair<TEnumInstalType, std::string> cases[] = {{remove, ""},
                                                           {remove, "   "},
                                                           {remove, "Vardex"},
                                                           {remove, "./Vardex"},
                                                           {remove, "/"},
                                                           {remove, "//"},
                                                           {remove, "/opt"},
                                                           {remove, "/usr/"},
                                                           {remove, "/home"},
                                                           {remove, "/etc"},
                                                           {remove, "/opt/../etc"},
                                                           {remove, "/opt/./Vardex"},
                                                           {remove, "/opt/Vardex\n"},
                                                           {remove, home},
                                                           {remove, (other / "link").string()},
                                                           {remove, source + "/vardex"},  // a file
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
  EXPECT_EQ(CheckInstallFolder("/opt//Vardex/"), "/opt/Vardex/");
  EXPECT_EQ(CheckInstallFolder(other / "real"), (other / "real").string() + "/");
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
