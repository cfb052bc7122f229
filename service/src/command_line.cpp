/*
 * Turns the program's switches into a mode and checks what the service and the local manager need.
 * Switch lookup scans the arguments in order, and ParseCommandLine picks the mode by a fixed
 * precedence. MachinePrerequisites binds the checks to the program folder, the control and the SQL
 * client, and CheckPrerequisites runs them in order.
 */
#include "service/command_line.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "recording/sql/native_client.h"
#include "terminal_binding/ventra_control.h"

namespace vardex {
namespace {

bool IsSwitch(const std::string& arg) { return !arg.empty() && (arg[0] == '/' || arg[0] == '-'); }

bool SameText(const std::string& a, const std::string& b) {
  // Case is folded byte by byte, so only single-byte letters compare without regard to case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ExistingFile(const std::string& path) {
  std::error_code ec;
  // With the error_code overload, a missing or unreadable path gives false instead of an
  // exception.
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool FindCmdLineSwitch(const std::vector<std::string>& args, const std::string& name,
                       std::string* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The first matching switch wins, and its value is simply the next argument, whatever that is.
    if (!IsSwitch(args[i]) || !SameText(args[i].substr(1), name)) continue;
    if (value != nullptr) *value = i + 1 < args.size() ? args[i + 1] : std::string();
    return true;
  }
  return false;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  // NoLock is read before the mode is chosen, so it holds in every mode.
  cl.NoLock = FindCmdLineSwitch(args, "NoLock");
  if (FindCmdLineSwitch(args, "Konf")) {
    cl.Mode = TProgramMode::pmLocalManager;
    return cl;
  }
  std::string server;
  if (FindCmdLineSwitch(args, "R", &server)) {
    if (server.empty()) {
      cl.Mode = TProgramMode::pmEnd;
      return cl;
    }
    cl.Mode = TProgramMode::pmRemoteManager;
    cl.RemoteServer = server;
    cl.PasswordGiven = FindCmdLineSwitch(args, "P", &cl.RemotePassword);
  }
  return cl;
}

bool ControlVersionSufficient(const std::string& version) {
  size_t i = 0;
  long major = 0, minor = 0;
  const size_t dot = version.find('.');
  try {
    // stol ignores anything after the number, so "1x.25" still gives major 1; text without a
    // number, or out of range, counts as 0.
    major = std::stol(version.substr(0, dot));
  } catch (...) {
    major = 0;
  }
  if (dot != std::string::npos) {
    for (i = dot + 1; i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]));
         ++i) {
      minor = minor * 10 + (version[i] - '0');
      if (minor > 1000000) break;
    }
  }
  // The minor part is a whole number, not a fraction: "1.20" and "1.200" pass, "1.9" does not.
  return major > 1 || (major == 1 && minor >= 20);
}

bool CheckPrerequisites(const TPrerequisites& p) {
  // The && chain stops at the first failing check, so a missing helper means the control is never
  // created to read its version.
  return p.HelperRegistered() && p.ControlRegistered() &&
         ControlVersionSufficient(p.ControlVersion()) && p.SQLClient();
}

TPrerequisites MachinePrerequisites(const std::string& programFolder) {
  TPrerequisites p;
  p.HelperRegistered = [programFolder] { return ExistingFile(programFolder + "/kelvar"); };
  p.ControlRegistered = [programFolder] { return ExistingFile(programFolder + "/libVentra.so"); };
  p.ControlVersion = [] { return TVentraControl().GetVersion(); };
  p.SQLClient = [] { return IsNativeClientInstalled(); };
  return p;
}

}  // namespace vardex
