/*
 * Decides which folders may hold an installation and answers the wizard's questions about folders.
 * CheckInstallFolder rebuilds the path from its parts and refuses control characters, relative
 * paths, "." and "..", the root, the system trees, the shared folders themselves and users' home
 * folders. It checks the path both as named and as resolved through existing links, then refuses a
 * link or non-folder in its place. The other functions append the application folder to a chosen
 * one, look for an installation's traces and compare folders after resolving links.
 */
#include "installer/install_folder.h"

#include <pwd.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "installer/file_operation.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

// The system's own trees: nothing is installed anywhere inside them. Every top-level folder whose
// name begins with "lib" counts as well.
constexpr std::array<std::string_view, 11> kSystemTrees = {
    "/bin", "/boot", "/dev", "/etc", "/proc", "/root", "/run", "/sbin", "/sys", "/usr", "/var"};
// Folders shared by installations and users: a folder inside one is fine, the folder itself not.
constexpr std::array<std::string_view, 8> kSharedFolders = {
    "/home", "/media", "/mnt", "/opt", "/snap", "/srv", "/tmp", "/lost+found"};

std::string Quoted(const std::string& path) { return "„" + path + "“"; }

// Matches whole components only: "/usr" covers "/usr" and "/usr/share", but not "/usrdata".
bool Within(std::string_view folder, std::string_view tree) {
  return folder == tree || (folder.size() > tree.size() && folder.substr(0, tree.size()) == tree &&
                            folder[tree.size()] == '/');
}

bool IsSystemFolder(const std::string& folder) {
  for (std::string_view tree : kSystemTrees) {
    if (Within(folder, tree)) return true;
  }
  // A plain text prefix, so "/lib64/x" is refused and so is "/library/x".
  if (folder.rfind("/lib", 0) == 0) return true;
  // Shared folders are refused only as themselves: "/opt" is refused, but "/opt/App" passes.
  for (std::string_view f : kSharedFolders) {
    if (folder == f) return true;
  }
  // Every user's home folder itself.
  ::setpwent();
  bool home = false;
  while (const passwd* p = ::getpwent()) {
    if (p->pw_dir != nullptr && fs::path(p->pw_dir).lexically_normal() == fs::path(folder)) {
      home = true;
      break;
    }
  }
  ::endpwent();
  return home;
}

// The folder as it lies on the disk: its nearest existing ancestor resolved, the rest as named.
fs::path Resolved(const fs::path& folder) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(folder, ec);
  // When resolving fails, the path is used as named.
  return ec ? folder : r.lexically_normal();
}

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string CheckInstallFolder(const std::string& path) {
  const std::string refused = "Složku " + Quoted(path) + " nelze použít jako složku instalace: ";
  if (path.find_first_not_of(" \t") == std::string::npos) {
    throw TInstallFolderError("Složka instalace není zadána.");
  }
  for (unsigned char c : path) {
    if (c < ' ' || c == 0x7F) throw TInstallFolderError(refused + "obsahuje řídicí znaky.");
  }
  if (path.front() != '/') {
    throw TInstallFolderError(refused + "není to úplná cesta začínající znakem „/“.");
  }
  std::string folder = "/";
  // Iterating the path collapses doubled separators and gives an empty last part for a trailing
  // one, so "/opt//App/" becomes "/opt/App".
  for (const fs::path& part : fs::path(path).relative_path()) {
    const std::string p = part.string();
    if (p.empty()) continue;  // a doubled or trailing "/"
    if (p == "." || p == "..") {
      throw TInstallFolderError(refused + "cesta nesmí obsahovat „.“ ani „..“.");
    }
    if (folder.size() > 1) folder += '/';
    folder += p;
  }
  if (folder == "/") throw TInstallFolderError(refused + "je to kořenová složka.");
  // The resolved check catches links on the way: with "/data" a link to "/usr/share", "/data/App"
  // resolves inside "/usr" and is refused.
  if (IsSystemFolder(folder) || IsSystemFolder(Resolved(folder).string())) {
    throw TInstallFolderError(refused + "je to systémová nebo uživatelská složka.");
  }
  struct stat st;
  // A missing folder passes, since the copy creates it; lstat looks at the entry itself, not at a
  // link's target.
  if (::lstat(folder.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) throw TInstallFolderError(refused + "je to symbolický odkaz.");
    if (!S_ISDIR(st.st_mode)) throw TInstallFolderError(refused + "není to složka.");
  }
  return folder + '/';
}

std::string AppendAppFolder(const std::string& chosen) {
  const std::string folder = WithoutTrailingSlash(chosen);
  const std::string app = kAppName;
  if (folder.size() >= app.size() &&
      folder.compare(folder.size() - app.size(), app.size(), app) == 0) {
    return folder + '/';
  }
  // The root gets no doubled "/": "/srv/data" becomes "/srv/data/" followed by kAppName and "/".
  return (folder == "/" ? folder : folder + '/') + app + '/';
}

bool HoldsInstallation(const std::string& folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(folder) / kMainProgram, ec);
}

bool EmptyOrInstalled(const std::string& folder) {
  std::error_code ec;
  // symlink_status makes a dangling link count as present. Nothing can then be read through it, so
  // it is refused.
  if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  return fs::is_empty(folder, ec) || HoldsInstallation(folder) || HasManifest(folder);
}

bool SameOrNestedFolders(const std::string& a, const std::string& b) {
  // Both sides are resolved, so a link cannot hide nesting; "/" contains everything, while
  // "/opt/A" against "/opt/AB" gives false.
  const std::string x = Resolved(WithoutTrailingSlash(a)).string();
  const std::string y = Resolved(WithoutTrailingSlash(b)).string();
  auto within = [](const std::string& inner, const std::string& outer) {
    return inner == outer || outer == "/" ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
  };
  return within(x, y) || within(y, x);
}

}  // namespace vardex
