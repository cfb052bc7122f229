#include "installer/file_operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "installer/install_folder.h"
#include "strini/unique_fd.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 1 << 20;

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
    rec.Link = fs::is_symlink(st);
    rec.Directory = !rec.Link && fs::is_directory(st);
    if (rec.Directory) rec.Name += '/';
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

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(Plain(path).c_str(), &st) == 0;
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(Plain(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::system_error LastError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::vector<TRecFile> ListFiles(const std::string& root, const std::string& skip) {
  std::vector<TRecFile> list;
  ListInto(fs::path(root), "", skip, list);
  return list;
}

uint64_t TotalSize(const std::vector<TRecFile>& list) {
  uint64_t total = 0;
  for (const TRecFile& f : list) total += f.Size;
  return total;
}

TFileOperation::TFileOperation(TEnumInstalType type, const std::string& source,
                               const std::string& dest, const std::atomic<bool>& cancel,
                               TFileOperationEvents events)
    : FTypeOfInstal(type),
      FSourcePath(source),
      FDestPath(CheckInstallFolder(dest)),
      FBackupPath(FDestPath + kBackupFolder + "/"),
      FCancel(cancel),
      FEvents(std::move(events)) {
  if (type != TEnumInstalType::remove) {
    if (FSourcePath.empty()) throw TInstallFolderError("Složka s instalací není zadána.");
    if (FSourcePath.back() != '/') FSourcePath += '/';
    if (SameOrNestedFolders(FSourcePath, FDestPath)) {
      throw TInstallFolderError("Aplikaci nelze instalovat do složky „" + FDestPath +
                                "“: je to složka instalačního programu nebo leží v ní.");
    }
  }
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

void TFileOperation::SetProgress(uint64_t done, uint64_t total) {
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  if (percent == FLastPercent) return;
  FLastPercent = percent;
  if (FEvents.Progress) FEvents.Progress(percent);
}

void TFileOperation::CopyFile(const std::string& from, const std::string& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) throw LastError(from);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw LastError(from);
  // The new content goes to a file beside the target that replaces it in one step, so a running
  // program keeps its old file and a failure leaves the old one in place.
  const fs::path target(to);
  const std::string part =
      (target.parent_path() / ("." + target.filename().string() + ".vardex-copy")).string();
  UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) throw LastError(to);
  try {
    std::vector<char> buffer(kChunk);
    for (;;) {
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
      FPocetZkopirovanychBytu += static_cast<uint64_t>(n);
      SetProgress(FPocetZkopirovanychBytu, FTotalBytes);
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) {
      throw LastError(to);
    }
    if (::close(out.release()) != 0) throw LastError(to);
    if (::rename(part.c_str(), to.c_str()) != 0) throw LastError(to);
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
}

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
      const bool existed = Exists(target);
      if (f.Directory) {
        if (!existed) fs::create_directory(target);
        // A link in the target's place would lead the copy out of the target.
        if (!IsRealFolder(target)) {
          throw std::system_error(ENOTDIR, std::generic_category(), target);
        }
      } else if (f.Link) {
        if (Cancelled()) throw std::system_error(ECANCELED, std::generic_category(), target);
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

bool TFileOperation::Install() {
  Say("Kopírování souborů ...");
  std::vector<TRecFile> list;
  try {
    list = ListFiles(FSourcePath);
  } catch (const fs::filesystem_error& e) {
    Report(FSourcePath, e.code().message());
    return false;
  }
  if (!CopyList(list, FSourcePath, FDestPath, true, nullptr)) return false;
  Say("Kopírování souborů ... OK");
  return true;
}

bool TFileOperation::Update() {
  const std::string backupName = std::string(kBackupFolder) + "/";
  std::vector<TRecFile> source, target;
  try {
    if (Exists(FBackupPath) && !IsRealFolder(FBackupPath)) {
      // Something else in the backup's place (a file, a link) goes itself; a link's target stays.
      fs::remove(Plain(FBackupPath));
    }
    if (Exists(FBackupPath)) {
      Say("Mazání původní zálohy souborů ...");
      if (!DeleteList(ListFiles(FBackupPath), FBackupPath)) {
        Say("Aktualizace nebyla úspěšná.");
        return false;
      }
      Say("Mazání původní zálohy souborů ... OK");
    }
    source = ListFiles(FSourcePath);
    target = ListFiles(FDestPath, backupName);
  } catch (const fs::filesystem_error& e) {
    Report(e.path1().string(), e.code().message());
    Say("Aktualizace nebyla úspěšná.");
    return false;
  }

  Say("Záloha původních souborů ...");
  bool ok = CopyList(target, FDestPath, FBackupPath, true, nullptr);
  if (ok) Say("Záloha původních souborů ... OK");
  std::vector<std::string> created;
  if (ok) {
    Say("Kopírování nových souborů ...");
    ok = CopyList(source, FSourcePath, FDestPath, true, &created);
    if (ok) Say("Kopírování nových souborů ... OK");
  }
  if (ok) return true;

  Say("Aktualizace nebyla úspěšná.");
  Say("Obnova zálohy ...");
  // The backup goes back whatever fails on the way, and what the new version added goes away, so
  // the target holds exactly the old version again.
  FRestoring = true;
  CopyList(target, FBackupPath, FDestPath, false, nullptr);
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);
    if (ec) Report(*it, ec.message());
  }
  if (FEvents.Progress) FEvents.Progress(100);
  Say("Obnova zálohy ... OK");
  return false;
}

bool TFileOperation::Remove() {
  Say("Mazání souborů ...");
  try {
    if (!DeleteList(ListFiles(FDestPath), FDestPath)) return false;
    fs::remove(Plain(FDestPath));
  } catch (const fs::filesystem_error& e) {
    Report(e.path1().string(), e.code().message());
    return false;
  }
  Say("Mazání souborů ... OK");
  return true;
}

}  // namespace vardex
