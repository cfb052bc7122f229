// The checks the tray manager makes before it starts, in their order, with the texts it shows.
#pragma once

#include <functional>
#include <string>

#include "service/command_line.h"

namespace vardex {

struct TTrayStartChecks {
  std::function<bool()> UserMayManage;
  // The SQL client check, which shows its own message when it fails.
  std::function<bool()> SQLClient;
  // The helper and control registration and the control version (its SQLClient is not used).
  TPrerequisites Registration;
};

struct TTrayStartVerdict {
  bool Run = false;
  // What to show in an error box before ending; empty when the program ends silently or runs.
  std::string ErrorText;
};

TTrayStartVerdict CheckTrayStart(const TTrayStartChecks& checks);

// The real checks for the program in this folder; the SQL client's message goes to showError.
TTrayStartChecks MachineTrayStartChecks(
    const std::string& programFolder,
    std::function<void(const std::string& caption, const std::string& text)> showError);

}  // namespace vardex
