/*
 * Reads and changes the machine-wide settings file, an INI text held by TStrIniFile. Readers call
 * LoadMachineSettings, which treats a missing or unreadable file as empty. Writers go through
 * WriteMachineValue or DeleteMachineValue, which first reject key paths and value names that would
 * not read back as written and then run Update. Update holds an exclusive flock on the file's
 * folder across load, change and atomic replace, so writers in different processes apply their
 * changes one after another instead of overwriting each other's.
 */
#include "platform/machine_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include "strini/text.h"
#include "strini/text_file.h"

namespace vardex {
namespace {

// True for any byte below a space, which includes tab and line feeds, and for DEL; bytes from 0x80
// up pass, so UTF-8 text is accepted.
bool HasLineBreakOrControl(const std::string& s) {
  for (unsigned char c : s) {
    if (c < ' ' || c == 0x7F) return true;
  }
  return false;
}

// Holds an exclusive lock on the file's folder while one writer reads, changes and replaces the
// file; the file itself cannot carry the lock because every write replaces it.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
      throw std::system_error(errno, std::generic_category(), "cannot open " + folder.string());
    // flock blocks until every other holder lets go. A signal interrupts it with EINTR, which
    // retries instead of failing.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // close may change errno, so the lock's error is saved before it.
        const int saved = errno;
        ::close(fd_);
        throw std::system_error(saved, std::generic_category(), "cannot lock " + folder.string());
      }
    }
  }
  // Closing the descriptor releases the flock.
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

void Update(const std::string& path, const std::function<void(TStrIniFile&)>& change) {
  std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  std::error_code ec;
  // create_directories returns true only when it made a folder, so only a new folder gets 0755 and
  // an existing one keeps its mode. Errors are ignored here; a folder that still does not exist
  // makes FolderLock throw.
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
  }
  FolderLock lock(folder);
  // The file is loaded under the lock, so the change applies to its latest content.
  TStrIniFile settings = LoadMachineSettings(path);
  change(settings);
  WriteFileAtomically(path, settings.GetString(), 0644);
}

}  // namespace

std::string MachineSettingsPath() {
  const char* env = std::getenv("VARDEX_REGISTRY");
  // An unset variable and an empty one both give the default path.
  return env != nullptr && *env != '\0' ? env : "/etc/vardex/registry.ini";
}

TStrIniFile LoadMachineSettings(const std::string& path) {
  TStrIniFile settings;
  try {
    settings.SetString(ReadTextFile(path));
  } catch (const std::system_error&) {
    // Missing or unreadable: every value reads as its default.
  }
  return settings;
}

// After Trim, "(localdb)" is matched in any letter case. "(LocalDB)" or "(localdb)\" give
// VARDEX_LOCALDB or the default folder, and "(localdb)\data" gives "data". Anything else, such as
// "srv1" or "(localdb)x", gives an empty string.
std::string LocalDBFolder(std::string_view server) {
  constexpr std::string_view kLocalDB = "(localdb)";
  const std::string_view s = Trim(server);
  if (s.size() < kLocalDB.size()) return "";
  for (size_t i = 0; i < kLocalDB.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != kLocalDB[i]) return "";
  }
  const std::string_view rest = s.substr(kLocalDB.size());
  if (rest.empty() || rest == "\\") {
    const char* env = std::getenv("VARDEX_LOCALDB");
    return env != nullptr && *env != '\0' ? env : "/var/lib/vardex/localdb";
  }
  if (rest[0] != '\\') return "";
  return std::string(rest.substr(1));
}

// Throws InvalidSettingName before any file or folder is touched, so a refused write leaves
// everything as it was.
void CheckSettingNames(const std::string& key, const std::string& name) {
  if (key.empty() || HasLineBreakOrControl(key) || key.front() == ' ' || key.back() == ' ') {
    throw InvalidSettingName("invalid key path: " + key);
  }
  // The name starts a line of the file: it must not read back as a header, a comment or another
  // name, and blanks around it would be trimmed away.
  if (name.empty() || HasLineBreakOrControl(name) || name.find('=') != std::string::npos ||
      name.front() == '[' || name.front() == ';' || name.front() == ' ' || name.back() == ' ') {
    throw InvalidSettingName("invalid value name: " + name);
  }
}

void WriteMachineValue(const std::string& path, const std::string& key, const std::string& name,
                       const std::string& value) {
  CheckSettingNames(key, name);
  Update(path, [&](TStrIniFile& s) { s.WriteString(key, name, value); });
}

void DeleteMachineValue(const std::string& path, const std::string& key, const std::string& name) {
  CheckSettingNames(key, name);
  Update(path, [&](TStrIniFile& s) { s.DeleteKey(key, name); });
}

}  // namespace vardex
