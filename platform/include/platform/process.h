// The running program and its user: program folder, running other programs, administrator test.
#pragma once

#include <string>
#include <vector>

namespace vardex {

// The folder of the running program (from /proc/self/exe), without a trailing slash. Files that
// belong next to the program (kelvar, SQLMsg.txt, libVentra.so) are looked up there.
std::string ProgramFolder();

// Runs argv[0] (a path, or a name looked up in PATH) with the given arguments, without a shell,
// and waits for it. Returns its exit status, 128 + the signal that ended it, or -1 when it could
// not be started.
// With `output`, the program's standard output is collected there.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Names of the groups of the process (effective, supplementary), as the system names them.
std::vector<std::string> ProcessGroupNames();

// Root, or a member of one of the groups that administer the machine: sudo, wheel or admin.
bool IsAdministrator();
bool IsAdministratorGroup(const std::string& group_name);

}  // namespace vardex
