// The installation folder: which folders the wizard may install into, update and remove. Whatever
// the settings file or the service's unit say, a folder that is not a plain absolute path of a
// folder of its own (the root, anything inside the system's own trees, a shared folder such as
// /opt itself, a user's home, a symbolic link, a path with "." or ".." or control characters) is
// refused, also when links in the path lead there, so that no removal ever reaches outside it.
#pragma once

#include <stdexcept>
#include <string>

namespace vardex {

inline constexpr const char* kAppName = "Vardex";
inline constexpr const char* kDefaultInstallFolder = "/opt/Vardex/";
// The main program: a folder holding it is an installation.
inline constexpr const char* kMainProgram = "vardex";

// The refusal, with the text the administrator sees.
class TInstallFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder in normal form with a trailing "/". Raises TInstallFolderError.
std::string CheckInstallFolder(const std::string& path);

// A folder chosen in the browse dialog: "Vardex" is appended unless it already ends with it.
std::string AppendAppFolder(const std::string& chosen);

// Whether the folder holds the main program.
bool HoldsInstallation(const std::string& folder);

// Whether an installation may go into the folder: it is missing or empty, or it holds an
// installation (the main program or the list of installed entries).
bool EmptyOrInstalled(const std::string& folder);

// The same folder, or one inside the other (after resolving links). Missing folders compare by
// name.
bool SameOrNestedFolders(const std::string& a, const std::string& b);

}  // namespace vardex
