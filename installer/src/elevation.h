// Administrator rights for the wizard: it copies into /opt and controls the service, so it runs as
// root. Started by a desktop user it restarts itself through pkexec when a polkit action lets this
// very program open a window; otherwise it tells how to start it.
#pragma once

#include <string>
#include <vector>

namespace vardex {

enum class TElevation { elRoot, elPkexec, elMessage };

struct TElevationFacts {
  bool Root = false;
  bool PkexecFound = false;
  std::string OwnProgram;
  std::string PolkitActionsFolder;
};

// Whether the installed polkit action allows this program a window under pkexec.
bool PolicyAllowsProgram(const std::string& policyFile, const std::string& program);
TElevation ChooseElevation(const TElevationFacts& facts);

std::vector<std::string> PkexecArgv(const std::string& ownProgram,
                                    const std::vector<std::string>& args);
std::string ElevationMessage(const std::string& ownProgram);

}  // namespace vardex
