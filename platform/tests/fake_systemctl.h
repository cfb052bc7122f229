// A stand-in for systemctl: a script that logs its arguments, answers "show" from a file and fails
// the verbs it is told to fail.
#pragma once

#include <sys/stat.h>

#include <string>

#include "temp_folder.h"

namespace vardex::testing {

class FakeSystemctl {
 public:
  explicit FakeSystemctl(const TempFolder& dir)
      : program_(dir / "systemctl"),
        log_(dir / "systemctl.log"),
        show_(dir / "show.txt"),
        units_(dir / "units"),
        failing_(dir / "failing.txt") {
    WriteFile(failing_, "");
    WriteFile(program_,
              "#!/bin/sh\n"
              "echo \"$*\" >> '" +
                  log_ +
                  "'\n"
                  "if grep -qx \"$1\" '" +
                  failing_ +
                  "'; then echo 'Failed to connect to bus' >&2; exit 1; fi\n"
                  "if [ \"$1\" = show ]; then cat '" +
                  show_ +
                  "'; fi\n"
                  "exit 0\n");
    ::chmod(program_.c_str(), 0755);
    SetShow("LoadState=not-found\nActiveState=inactive\n");
  }
  void SetShow(const std::string& text) { WriteFile(show_, text); }
  // Verbs that end with status 1, one a line.
  void SetFailing(const std::string& verbs) { WriteFile(failing_, verbs); }
  // As on a machine where systemd does not run: what needs the manager fails, enable and disable
  // work on the unit files alone.
  void WithoutSystemd() { SetFailing("daemon-reload\nshow\nstart\nstop\n"); }
  std::string Calls() const { return ReadFile(log_); }
  const std::string& program() const { return program_; }
  const std::string& units() const { return units_; }

 private:
  std::string program_, log_, show_, units_, failing_;
};

}  // namespace vardex::testing
