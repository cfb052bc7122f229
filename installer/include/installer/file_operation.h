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
// The list of what the installations put into the folder, one name a line as ListFiles names
// them: a removal deletes only these.
inline constexpr const char* kManifestFile = "InstalledFiles.txt";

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

// The names in the folder's list of installed entries; none when it has no list. Raises
// std::system_error when the list cannot be read.
std::vector<std::string> ReadManifest(const std::string& folder);
bool HasManifest(const std::string& folder);

// What a run left in the target, beyond success or failure.
struct TOperationOutcome {
  // update: the target holds the old version as it was (never changed, or wholly restored).
  bool OldVersionKept = true;
  int Restored = 0;                      // old files put back from the backup
  std::vector<std::string> NotRestored;  // old files not put back, new ones not removed
  std::string BackupLeft;                // the backup folder when it still holds old files
  // remove: the folder stays, for it holds entries that no installation put there.
  bool FolderKept = false;
};

struct TFileOperationEvents {
  std::function<void(const std::string&)> Message;  // a step, or a failing entry's report
  std::function<void(const std::string&)> File;     // the entry being worked on
  std::function<void(int)> Progress;                // 0 to 100
};

class TFileOperation {
 public:
  // The target must pass CheckFolders; raises TInstallFolderError otherwise.
  TFileOperation(TEnumInstalType type, const std::string& source, const std::string& dest,
                 const std::atomic<bool>& cancel, TFileOperationEvents events);

  // The target in normal form when the operation may work on it: it passes CheckInstallFolder, is
  // neither the source nor inside it (nor it inside the target), an installation goes only into a
  // missing or empty folder or one that holds an installation, and a removal needs the list of
  // installed entries. Raises TInstallFolderError. The source is not used for removal.
  static std::string CheckFolders(TEnumInstalType type, const std::string& source,
                                  const std::string& dest);

  // True when everything was done. A failed install removes what it added; a failed update puts
  // the old version back as far as it can (Outcome() tells how far).
  bool Execute();
  const TOperationOutcome& Outcome() const { return FOutcome; }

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
  // Removes what a failed step added, newest first; false when something stays.
  bool RemoveCreated(const std::vector<std::string>& created);
  // Puts the old version back from the backup by renaming, which needs no free space.
  void Restore(const std::vector<TRecFile>& old, const std::vector<std::string>& created);
  // Adds the names to the target's list of installed entries.
  bool WriteManifest(const std::vector<TRecFile>& added, std::vector<std::string>* created);
  std::string Relative(const std::string& path) const;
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
  TOperationOutcome FOutcome;
};

}  // namespace vardex
