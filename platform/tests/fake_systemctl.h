// A stand-in for systemctl: a script that logs its arguments and answers "show" from a file.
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
        units_(dir / "units") {
    WriteFile(program_,
              "#!/bin/sh\n"
              "echo \"$*\" >> '" +
                  log_ +
                  "'\n"
                  "if [ \"$1\" = show ]; then cat '" +
                  show_ +
                  "'; fi\n"
                  "exit 0\n");
    ::chmod(program_.c_str(), 0755);
    SetShow("LoadState=not-found\nActiveState=inactive\n");
  }
  void SetShow(const std::string& text) { WriteFile(show_, text); }
  std::string Calls() const { return ReadFile(log_); }
  const std::string& program() const { return program_; }
  const std::string& units() const { return units_; }

 private:
  std::string program_, log_, show_, units_;
};

}  // namespace vardex::testing
