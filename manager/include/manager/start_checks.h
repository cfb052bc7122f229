// What the manager checks before it opens any window, however it was started: "vardex /Konf"
// and "vardex /R" hand over to it with their arguments, and it may be started directly.
#pragma once

#include <functional>
#include <string>

#include "service/command_line.h"

namespace vardex {

// This computer's manager: the helper, the control, its version and the SQL client, then the
// user's access; a failure ends the program without a message. Another computer's manager: only
// the SQL client, whose absence is shown through showError (caption, text).
bool ManagerMayStart(const TCommandLine& aCommandLine, const std::string& aProgramFolder,
                     const std::function<void(const std::string&, const std::string&)>& showError);

}  // namespace vardex
