// Folders for the installer's tests: a payload like a release folder, and a snapshot of a folder
// (every entry with its kind, mode and content) to compare whole trees.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "temp_folder.h"

namespace vardex::testing {

// name -> "dir", "link:<target>" or "<mode>:<content>".
using TSnapshot = std::map<std::string, std::string>;

inline TSnapshot Snapshot(const std::string& root, const std::string& skip = {}) {
  namespace fs = std::filesystem;
  TSnapshot s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).string();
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
