// The installation folder: which folders the wizard may install into, update and remove. Whatever
// the settings file or the service's unit say, a folder that is not a plain absolute path of a
// folder of its own (the root, a system folder, a user's home, a symbolic link, a path with "." or
// ".." or control characters) is refused, so that no removal ever reaches outside the target.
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

// The same folder, or one inside the other (after resolving links). Missing folders compare by
// name.
bool SameOrNestedFolders(const std::string& a, const std::string& b);

}  // namespace vardex
