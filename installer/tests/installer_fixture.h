// Folders for the installer's tests: a payload like a release folder, and a snapshot of a folder
// (every entry with its kind, mode and content) to compare whole trees.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "installer/file_operation.h"
#include "temp_folder.h"

namespace vardex::testing {

// name -> "dir", "link:<target>" or "<mode>:<content>".
using TSnapshot = std::map<std::string, std::string>;

inline TSnapshot Snapshot(const std::string& root, const std::string& skip = {}) {
  namespace fs = std::filesystem;
  TSnapshot s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (!skip.empty() && (name == skip || name.rfind(skip + "/", 0) == 0)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      s[name] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      s[name] = "dir";
    } else {
      s[name] =
          std::to_string(static_cast<int>(st.permissions())) + ":" + ReadFile(it->path().string());
    }
  }
  return s;
}

inline void MakeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, content);
  ::chmod(path.c_str(), mode);
}

// The snapshot without the list of installed entries, which the release folder does not hold.
inline TSnapshot WithoutManifest(TSnapshot s) {
  s.erase(kManifestFile);
  return s;
}

// What an installation of the folder's present content writes: every entry in the list.
inline void WriteManifestOf(const std::string& root) {
  std::string text;
  for (const TRecFile& f : ListFiles(root)) text += f.Name + "\n";
  WriteFile(root + "/" + kManifestFile, text);
}

// A small file system of its own (tmpfs) mounted over a folder of the test, so that the disk
// really fills up; unmounted at the end. Mounting needs root.
class SmallDisk {
 public:
  SmallDisk(std::string folder, int megabytes) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    mounted_ = ::mount("vardex-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A release folder of version `version`: programs, the library, texts, a sub-folder, and a file
// bigger than one copy chunk.
inline void MakePayload(const std::string& root, const std::string& version) {
  MakeFile(root + "/vardex", "vardex " + version, 0755);
  MakeFile(root + "/installer", "installer " + version, 0755);
  MakeFile(root + "/MnVardex", "MnVardex " + version, 0755);
  MakeFile(root + "/libVentra.so", "Ventra " + version, 0755);
  MakeFile(root + "/SQLMsg.txt", "[50001]\nzpráva " + version + "\n");
  MakeFile(root + "/host_db/01_tables.sql", "CREATE TABLE " + version);
  MakeFile(root + "/host_db/data/big.bin", std::string(3 << 20, static_cast<char>(version[0])));
}

}  // namespace vardex::testing
