/*
 * Carries out the file work of installing, updating and removing once the constructor has checked
 * the folders, with Execute choosing by kind. Installing copies the payload into the target and
 * records each copied name in the list of installed entries, removing what it made when a step
 * fails. Updating first copies the target into a backup folder inside it, then copies the payload
 * over it and moves the old files back on failure. Removing deletes only names from the list. The
 * copy and delete steps share the progress counters, and restore results go into FOutcome.
 */
#include "installer/file_operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "installer/install_folder.h"
#include "strini/text_file.h"
#include "strini/unique_fd.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

// The copy buffer is 1 MiB, so progress is counted and cancel is checked at most once per MiB
// read.
constexpr size_t kChunk = 1 << 20;

// Fills the list with names relative to root, folders ending in "/", sorted by name within each
// folder and each folder followed by its contents: a root holding file "b" and folder "a" with "x"
// gives "a/", "a/x", "b". Unreadable folders raise filesystem_error to the caller.
void ListInto(const fs::path& root, const std::string& prefix, const std::string& skip,
              std::vector<TRecFile>& list) {
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(root / prefix)) entries.push_back(e);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& e : entries) {
    TRecFile rec;
    rec.Name = prefix + e.path().filename().string();
    const fs::file_status st = e.symlink_status();
    // symlink_status looks at the entry itself, so a link to a folder is listed as a link and
    // never descended into.
    rec.Link = fs::is_symlink(st);
    rec.Directory = !rec.Link && fs::is_directory(st);
    if (rec.Directory) rec.Name += '/';
    // The skipped name must match a whole entry such as "backup/"; because its folder is never
    // entered, nothing inside it is listed either.
    if (!skip.empty() && rec.Name == skip) continue;
    if (!rec.Directory && !rec.Link) rec.Size = e.file_size();
    list.push_back(rec);
    if (rec.Directory) ListInto(root, rec.Name, skip, list);
  }
}

// Without a trailing "/", which would make the system follow a link.
std::string Plain(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// lstat counts a link as present even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(Plain(path).c_str(), &st) == 0;
}

// A link to a folder does not count as a real folder.
bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(Plain(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads errno, so it must be built right after the failing call, before anything else can change
// it.
std::system_error LastError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// A name from the list of installed entries that stays inside the folder: relative, without "."
// or ".." or control characters, every folder on the way a real one (no link leads out).
bool SafeManifestName(const std::string& root, const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (unsigned char c : name) {
    if (c < ' ' || c == 0x7F) return false;
  }
  std::string path = root;
  size_t start = 0;
  while (start < name.size()) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    // The last part is not checked here: Remove checks its type itself after lstat. For "a/b/",
    // only "a" must be a real folder or missing.
    if (slash == std::string::npos || slash + 1 == name.size()) return true;
    path += part + "/";
    struct stat st;
    // A missing folder on the way passes; Remove then finds the entry gone and skips it.
    if (::lstat(Plain(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

// Reads one name per line; empty lines are dropped, a last line without "\n" still counts, and a
// folder without a list gives an empty one.
std::vector<std::string> ReadManifest(const std::string& folder) {
  std::vector<std::string> names;
  const std::string path = (fs::path(folder) / kManifestFile).string();
  if (!Exists(path)) return names;
  const std::string text = ReadTextFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool HasManifest(const std::string& folder) {
  return Exists((fs::path(folder) / kManifestFile).string());
}

std::vector<TRecFile> ListFiles(const std::string& root, const std::string& skip) {
  std::vector<TRecFile> list;
  ListInto(fs::path(root), "", skip, list);
  return list;
}

// Folders and links have Size 0, so the total is the bytes of regular files only.
uint64_t TotalSize(const std::vector<TRecFile>& list) {
  uint64_t total = 0;
  for (const TRecFile& f : list) total += f.Size;
  return total;
}

// CheckFolders runs in the initializer list, so a refused folder raises before any object exists.
// FBackupPath is built from the checked normal form with its trailing "/".
TFileOperation::TFileOperation(TEnumInstalType type, const std::string& source,
                               const std::string& dest, const std::atomic<bool>& cancel,
                               TFileOperationEvents events)
    : FTypeOfInstal(type),
      FSourcePath(source),
      FDestPath(CheckFolders(type, source, dest)),
      FBackupPath(FDestPath + kBackupFolder + "/"),
      FCancel(cancel),
      FEvents(std::move(events)) {
  // Removal needs no source. For the other kinds an empty source has already been refused in
  // CheckFolders, so back() never sees an empty string here; the "/" lets list names be appended
  // directly.
  if (type != TEnumInstalType::remove && FSourcePath.back() != '/') FSourcePath += '/';
}

// Removal only needs the list of installed entries. Install and update must not use the wizard's
// own payload folder or one nested with it. Only a fresh install also demands a folder that is
// empty or already installed.
std::string TFileOperation::CheckFolders(TEnumInstalType type, const std::string& source,
                                         const std::string& dest) {
  const std::string folder = CheckInstallFolder(dest);
  if (type == TEnumInstalType::remove) {
    if (!HasManifest(folder)) {
      throw TInstallFolderError("Ve složce „" + folder + "“ chybí seznam nainstalovaných souborů " +
                                kManifestFile +
                                ": aplikaci nelze odebrat, aby nebylo smazáno nic, co do složky "
                                "nevložila instalace. Seznam vytvoří aktualizace aplikace.");
    }
    return folder;
  }
  if (source.empty()) throw TInstallFolderError("Složka s instalací není zadána.");
  // Copying into the payload, or into a folder holding it, would copy into the tree being read.
  if (SameOrNestedFolders(source, folder)) {
    throw TInstallFolderError("Aplikaci nelze instalovat do složky „" + folder +
                              "“: je to složka instalačního programu nebo leží v ní.");
  }
  if (type == TEnumInstalType::instal && !EmptyOrInstalled(folder)) {
    throw TInstallFolderError("Složka „" + folder +
                              "“ není prázdná a neobsahuje instalaci aplikace: vyberte prázdnou "
                              "nebo novou složku.");
  }
  return folder;
}

bool TFileOperation::Execute() {
  switch (FTypeOfInstal) {
    case TEnumInstalType::instal:
      FOperationResult = Install();
      break;
    case TEnumInstalType::update:
      FOperationResult = Update();
      break;
    case TEnumInstalType::remove:
      FOperationResult = Remove();
      break;
  }
  return FOperationResult;
}

void TFileOperation::Say(const std::string& text) {
  if (FEvents.Message) FEvents.Message(text);
}

void TFileOperation::Report(const std::string& name, const std::string& error) {
  Say(name + "\r\r" + error);
}

// Percent is an integer and the event fires only when it changes: 512 of 2048 bytes gives 25, and
// a later call with 520 stays at 25 and is silent. A zero total counts as 100; resetting
// FLastPercent to -1 forces the next event.
void TFileOperation::SetProgress(uint64_t done, uint64_t total) {
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  if (percent == FLastPercent) return;
  FLastPercent = percent;
  if (FEvents.Progress) FEvents.Progress(percent);
}

void TFileOperation::CopyFile(const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes a link at the source path fail with ELOOP instead of copying its target.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) throw LastError(from);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw LastError(from);
  // The new content goes to a file beside the target that replaces it in one step, so a running
  // program keeps its old file and a failure leaves the old one in place.
  const fs::path target(to);
  // The temporary file is hidden and named after the target, and it lies in the same folder so
  // that rename can replace the target in one step.
  const std::string part =
      (target.parent_path() / ("." + target.filename().string() + ".vardex-copy")).string();
  // The temporary file is created as 0600, so partial content stays private; the source's mode is
  // applied once writing has ended.
  UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) throw LastError(to);
  try {
    std::vector<char> buffer(kChunk);
    for (;;) {
      // The ECANCELED error is what CopyList recognizes to show the cancel text instead of a
      // system message.
      if (Cancelled()) throw std::system_error(ECANCELED, std::generic_category(), to);
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw LastError(from);
      if (n == 0) break;
      for (ssize_t written = 0; written < n;) {
        const ssize_t w = ::write(out.get(), buffer.data() + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw LastError(to);
        written += w;
      }
      // The counter runs across the whole list being copied, so the percentage covers all of it,
      // not just this file.
      FPocetZkopirovanychBytu += static_cast<uint64_t>(n);
      SetProgress(FPocetZkopirovanychBytu, FTotalBytes);
    }
    // fsync before rename puts the new content on disk before it replaces the old file under its
    // name.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) {
      throw LastError(to);
    }
    // release() hands the descriptor to close here, so UniqueFd does not close it a second time
    // and a failing close is reported.
    if (::close(out.release()) != 0) throw LastError(to);
    if (::rename(part.c_str(), to.c_str()) != 0) throw LastError(to);
  } catch (...) {
    ::unlink(part.c_str());
    // The old target is still untouched at this point; only the temporary file was removed.
    throw;
  }
}

// Resets the counters so the percentage covers this list alone. Entries that did not exist before
// go into created in copy order, folders before their contents, so reversing it removes contents
// first. With stopOnError false, errors are reported and the copy goes on, returning false at the
// end.
bool TFileOperation::CopyList(const std::vector<TRecFile>& list, const std::string& from,
                              const std::string& to, bool stopOnError,
                              std::vector<std::string>* created) {
  FTotalBytes = TotalSize(list);
  FPocetZkopirovanychBytu = 0;
  FLastPercent = -1;
  SetProgress(0, FTotalBytes);
  bool ok = true;
  try {
    if (!Exists(to)) {
      fs::create_directories(to);
      if (created != nullptr) created->push_back(to);
    }
  } catch (const fs::filesystem_error& e) {
    Report(to, e.code().message());
    return false;
  }
  for (const TRecFile& f : list) {
    const std::string target = to + f.Name;
    if (FEvents.File) FEvents.File(f.Name);
    try {
      // Taken before the copy, so created holds only entries this run made and never files that
      // were there before.
      const bool existed = Exists(target);
      if (f.Directory) {
        if (!existed) fs::create_directory(target);
        // A link in the target's place would lead the copy out of the target.
        if (!IsRealFolder(target)) {
          throw std::system_error(ENOTDIR, std::generic_category(), target);
        }
      } else if (f.Link) {
        // Links do not pass through CopyFile, so cancel is checked for them here.
        if (Cancelled()) throw std::system_error(ECANCELED, std::generic_category(), target);
        // copy_symlink does not overwrite, so whatever lies in the link's place goes first.
        if (existed) fs::remove(target);
        fs::copy_symlink(from + f.Name, target);
      } else {
        CopyFile(from + f.Name, target);
      }
      if (!existed && created != nullptr) created->push_back(target);
    } catch (const std::system_error& e) {
      Report(f.Name, e.code() == std::errc::operation_canceled ? "Akce byla přerušena."
                                                               : e.code().message());
      ok = false;
      if (stopOnError) return false;
    }
  }
  SetProgress(FTotalBytes, FTotalBytes);
  return ok;
}

// Walks the list backwards, so with ListFiles order every folder's contents go before the folder;
// progress counts entries, not bytes. The walk stops at the first failure.
bool TFileOperation::DeleteList(const std::vector<TRecFile>& list, const std::string& root) {
  FLastPercent = -1;
  uint64_t done = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const std::string path = root + it->Name;
    if (FEvents.File) FEvents.File(it->Name);
    try {
      if (!it->Directory && !it->Link) {
        // A read-only file is made writable first, as its owner would.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
      }
      fs::remove(path);
    } catch (const fs::filesystem_error& e) {
      Report(it->Name, e.code().message());
      return false;
    }
    SetProgress(++done, list.size());
  }
  SetProgress(list.size(), list.size());
  return true;
}

// Strips the target folder so reports show names as the lists do; paths outside it stay whole.
std::string TFileOperation::Relative(const std::string& path) const {
  return path.rfind(FDestPath, 0) == 0 ? path.substr(FDestPath.size()) : path;
}

// Removes the newest entries first, so a created folder is already emptied of what this run put in
// it. Failures do not stop the loop: each is reported and kept in NotRestored.
bool TFileOperation::RemoveCreated(const std::vector<std::string>& created) {
  bool ok = true;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ec;
    // Plain removes the trailing "/" of folder names, so remove acts on the entry itself.
    fs::remove(Plain(*it), ec);
    if (ec) {
      Report(Relative(*it), ec.message());
      FOutcome.NotRestored.push_back(Relative(*it));
      ok = false;
    }
  }
  return ok;
}

// Merges the existing list with the added names, sorted and without duplicates, so repeated
// updates list each name once. The file is written in one step with mode 0644. It goes into
// created only when it is new, so a failed install removes it while a list from an earlier install
// stays.
bool TFileOperation::WriteManifest(const std::vector<TRecFile>& added,
                                   std::vector<std::string>* created) {
  const std::string path = FDestPath + kManifestFile;
  if (FEvents.File) FEvents.File(kManifestFile);
  try {
    std::vector<std::string> names = ReadManifest(FDestPath);
    for (const TRecFile& f : added) names.push_back(f.Name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string text;
    for (const std::string& name : names) {
      // A name holding "\n" would split into two lines of the one-name-per-line format, so the
      // whole write is refused.
      if (name.find('\n') != std::string::npos) {
        throw std::system_error(EINVAL, std::generic_category(), name);
      }
      text += name + "\n";
    }
    const bool existed = Exists(path);
    WriteFileAtomically(path, text, 0644);
    if (!existed && created != nullptr) created->push_back(path);
    return true;
  } catch (const std::system_error& e) {
    Report(kManifestFile, e.code().message());
    return false;
  }
}

bool TFileOperation::Install() {
  Say("Kopírování souborů ...");
  std::vector<TRecFile> list;
  try {
    list = ListFiles(FSourcePath);
  } catch (const fs::filesystem_error& e) {
    Report(FSourcePath, e.code().message());
    return false;
  }
  // What a failed install copied goes again, so that the folder can be chosen once more.
  std::vector<std::string> created;
  // Both steps must succeed; a failure in either leaves created holding everything made so far.
  if (CopyList(list, FSourcePath, FDestPath, true, &created) && WriteManifest(list, &created)) {
    Say("Kopírování souborů ... OK");
    return true;
  }
  // The clean-up reports its own failures through RemoveCreated; the result stays false either
  // way.
  FRestoring = true;
  RemoveCreated(created);
  return false;
}

bool TFileOperation::Update() {
  const std::string backupName = std::string(kBackupFolder) + "/";
  std::vector<TRecFile> source, target;
  try {
    if (Exists(FBackupPath) && !IsRealFolder(FBackupPath)) {
      // Something else in the backup's place (a file, a link) goes itself; a link's target stays.
      fs::remove(Plain(FBackupPath));
    }
    // A stale backup from an earlier update is emptied first, so the new backup holds only the
    // current version. DeleteList leaves the backup folder itself in place for CopyList to fill.
    if (Exists(FBackupPath)) {
      Say("Mazání původní zálohy souborů ...");
      if (!DeleteList(ListFiles(FBackupPath), FBackupPath)) {
        Say("Aktualizace nebyla úspěšná.");
        return false;
      }
      Say("Mazání původní zálohy souborů ... OK");
    }
    source = ListFiles(FSourcePath);
    // The backup is left out of the target listing, so it is never copied into itself.
    target = ListFiles(FDestPath, backupName);
  } catch (const fs::filesystem_error& e) {
    Report(e.path1().string(), e.code().message());
    Say("Aktualizace nebyla úspěšná.");
    return false;
  }

  Say("Záloha původních souborů ...");
  // Backup entries are not tracked in created, because on failure the whole backup is removed at
  // once.
  if (!CopyList(target, FDestPath, FBackupPath, true, nullptr)) {
    // Nothing of the target was changed yet: the incomplete backup only takes space.
    Say("Aktualizace nebyla úspěšná.");
    FRestoring = true;
    std::error_code ec;
    fs::remove_all(Plain(FBackupPath), ec);
    if (ec) Report(FBackupPath, ec.message());
    return false;
  }
  Say("Záloha původních souborů ... OK");
  Say("Kopírování nových souborů ...");
  std::vector<std::string> created;
  // The backup is the installation's as well: a removal deletes it with the rest.
  std::vector<TRecFile> added = source;
  // The backup folder and each backed-up entry under it are listed with Size 0: a target entry
  // "lib/a.so" is listed as kBackupFolder + "/lib/a.so".
  added.push_back({backupName, true, false, 0});
  for (const TRecFile& f : target) added.push_back({backupName + f.Name, f.Directory, f.Link, 0});
  if (CopyList(source, FSourcePath, FDestPath, true, &created) && WriteManifest(added, &created)) {
    Say("Kopírování nových souborů ... OK");
    return true;
  }
  Say("Aktualizace nebyla úspěšná.");
  // Restore gets the old target listing to move back and the entries this run created to remove.
  Restore(target, created);
  return false;
}

void TFileOperation::Restore(const std::vector<TRecFile>& old,
                             const std::vector<std::string>& created) {
  Say("Obnova zálohy ...");
  FRestoring = true;
  FOutcome.OldVersionKept = false;
  // Each old file moves back from the backup in one step that needs no free space, whatever the
  // failed copy has used up; what the new version added goes away.
  bool ok = true;
  FLastPercent = -1;
  uint64_t done = 0;
  const uint64_t total = old.size() + created.size();
  // Only files and links are moved back: the old folders were never removed from the target, so
  // they still stand. rename replaces whatever the failed copy left under the old name.
  for (const TRecFile& f : old) {
    if (FEvents.File) FEvents.File(f.Name);
    if (!f.Directory) {
      if (::rename(Plain(FBackupPath + f.Name).c_str(), Plain(FDestPath + f.Name).c_str()) == 0) {
        ++FOutcome.Restored;
      } else {
        Report(f.Name, std::generic_category().message(errno));
        FOutcome.NotRestored.push_back(f.Name);
        ok = false;
      }
    }
    // The total counts created entries too, but RemoveCreated reports no progress, so the bar
    // jumps to 100 after it.
    SetProgress(++done, total);
  }
  ok = RemoveCreated(created) && ok;
  SetProgress(total, total);
  // BackupLeft names the folder where old files still lie whenever a move back or a removal
  // failed.
  if (!ok) {
    FOutcome.BackupLeft = FBackupPath;
    Say("Obnova zálohy nebyla úspěšná.");
    return;
  }
  // The backup now holds only its emptied folders.
  std::error_code ec;
  // An error here is ignored: the old version is already back in place.
  fs::remove_all(Plain(FBackupPath), ec);
  FOutcome.OldVersionKept = true;
  Say("Obnova zálohy ... OK");
}

bool TFileOperation::Remove() {
  Say("Mazání souborů ...");
  std::vector<std::string> names;
  try {
    names = ReadManifest(FDestPath);
  } catch (const std::system_error& e) {
    Report(kManifestFile, e.code().message());
    return false;
  }
  // Deepest first: a folder's name ("a/") sorts before its contents ("a/b").
  std::sort(names.rbegin(), names.rend());
  FLastPercent = -1;
  uint64_t done = 0;
  for (const std::string& name : names) {
    // Progress is reported before each entry, so it starts at 0 even when the first entry is
    // skipped.
    SetProgress(done++, names.size());
    // Names that could lead outside the folder are skipped without a report.
    if (!SafeManifestName(FDestPath, name)) continue;
    if (FEvents.File) FEvents.File(name);
    const std::string path = Plain(FDestPath + name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone already
    // A name ending in "/" was a folder when listed. lstat does not follow links, so a link entry
    // is unlinked itself and its target stays.
    const bool folder = name.back() == '/';
    // An entry that is no longer what was installed is not the installation's.
    if (folder != S_ISDIR(st.st_mode)) continue;
    if ((folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0) continue;
    if (folder && (errno == ENOTEMPTY || errno == EEXIST)) continue;  // holds foreign entries
    Report(name, std::generic_category().message(errno));
    return false;
  }
  const std::string manifest = FDestPath + kManifestFile;
  // A list already gone is fine; it is removed only after every entry, so an interrupted removal
  // can run again.
  if (::unlink(manifest.c_str()) != 0 && errno != ENOENT) {
    Report(kManifestFile, std::generic_category().message(errno));
    return false;
  }
  // The folder survives when it holds foreign entries; that still counts as a successful removal,
  // noted in FolderKept.
  if (::rmdir(Plain(FDestPath).c_str()) != 0) {
    if (errno != ENOTEMPTY && errno != EEXIST) {
      Report(FDestPath, std::generic_category().message(errno));
      return false;
    }
    FOutcome.FolderKept = true;
    Say("Složka „" + FDestPath + "“ zůstala: obsahuje soubory, které do ní instalace nevložila.");
  }
  SetProgress(names.size(), names.size());
  Say("Mazání souborů ... OK");
  return true;
}

}  // namespace vardex
