// The file work of one wizard run: copying the payload into the target, updating it with a backup
// that is restored when the update fails, and removing it. Runs synchronously on the caller's
// thread (the wizard's worker thread); the cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vardex {

enum class TEnumInstalType { instal, update, remove };

inline constexpr const char* kBackupFolder = "BackupApp";

// One entry of a listing: the path relative to the listed root (a folder's ends with "/").
struct TRecFile {
  std::string Name;
  bool Directory = false;
  bool Link = false;  // a symbolic link, copied and removed as the link itself
  uint64_t Size = 0;
};

// Every entry below the root, folders before their contents, names in order; "." and ".." are
// not listed and links are not followed. An entry named `skip` (a folder's name with its "/") is
// left out with its contents. Raises std::filesystem::filesystem_error.
std::vector<TRecFile> ListFiles(const std::string& root, const std::string& skip = {});
uint64_t TotalSize(const std::vector<TRecFile>& list);

struct TFileOperationEvents {
  std::function<void(const std::string&)> Message;  // a step, or a failing entry's report
  std::function<void(const std::string&)> File;     // the entry being worked on
  std::function<void(int)> Progress;                // 0 to 100
};

class TFileOperation {
 public:
  // The target must pass CheckInstallFolder and must be neither the source nor inside it (nor it
  // inside the target); raises TInstallFolderError otherwise. The source is not used for removal.
  TFileOperation(TEnumInstalType type, const std::string& source, const std::string& dest,
                 const std::atomic<bool>& cancel, TFileOperationEvents events);

  // True when everything was done. A failed update has restored the target as it was.
  bool Execute();

  const std::string& SourcePath() const { return FSourcePath; }
  const std::string& DestPath() const { return FDestPath; }
  const std::string& BackupPath() const { return FBackupPath; }

 private:
  bool Install();
  bool Update();
  bool Remove();
  // Copies the list from one root to another; stops at the first failure unless told to go on.
  // Entries that did not exist in the destination before are added to `created`.
  bool CopyList(const std::vector<TRecFile>& list, const std::string& from, const std::string& to,
                bool stopOnError, std::vector<std::string>* created);
  // Deletes the list below the root, deepest first.
  bool DeleteList(const std::vector<TRecFile>& list, const std::string& root);
  void CopyFile(const std::string& from, const std::string& to);
  void Say(const std::string& text);
  void Report(const std::string& name, const std::string& error);
  void SetProgress(uint64_t done, uint64_t total);
  // The restore of a failed update is never cancelled.
  bool Cancelled() const { return !FRestoring && FCancel.load(); }

  TEnumInstalType FTypeOfInstal;
  std::string FSourcePath;
  std::string FDestPath;
  std::string FBackupPath;
  const std::atomic<bool>& FCancel;
  TFileOperationEvents FEvents;
  bool FOperationResult = false;
  uint64_t FPocetZkopirovanychBytu = 0;
  uint64_t FTotalBytes = 0;
  int FLastPercent = -1;
  bool FRestoring = false;
};

}  // namespace vardex
