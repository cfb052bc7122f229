// The program's command line and the prerequisites each mode checks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vardex {

enum class TProgramMode { pmService, pmLocalManager, pmRemoteManager, pmEnd };

struct TCommandLine {
  TProgramMode Mode = TProgramMode::pmService;
  std::string RemoteServer;    // value of "R"
  std::string RemotePassword;  // value of "P"
  bool PasswordGiven = false;
  bool NoLock = false;
};

// A switch begins with "/" or "-" and is compared without regard to case; its value is the next
// parameter. "Konf" wins over "R"; "R" without a value, or with an empty one, ends the program.
// args excludes the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// True when a switch of this name is given; with a value, that value (empty when none follows).
bool FindCmdLineSwitch(const std::vector<std::string>& args, const std::string& name,
                       std::string* value = nullptr);

// The control's version text passes from 1.20 on: the number before the first "." is the major
// version, the digits right after it the minor one (missing parts count as 0).
bool ControlVersionSufficient(const std::string& version);

// The checks of the service and the local manager, in order; false at the first that fails.
struct TPrerequisites {
  std::function<bool()> HelperRegistered;
  std::function<bool()> ControlRegistered;
  std::function<std::string()> ControlVersion;
  std::function<bool()> SQLClient;
};
bool CheckPrerequisites(const TPrerequisites& p);
// The real checks, against the program folder.
TPrerequisites MachinePrerequisites(const std::string& programFolder);

}  // namespace vardex
