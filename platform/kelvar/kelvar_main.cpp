// kelvar: the elevated helper. Runs with administrator rights (as root, or started through
// pkexec) and does exactly one operation per call:
//
//   kelvar run-command "<service tool command line>"
//   kelvar write-string  HKEY_LOCAL_MACHINE KEY NAME VALUE
//   kelvar write-integer HKEY_LOCAL_MACHINE KEY NAME VALUE
//   kelvar write-boolean HKEY_LOCAL_MACHINE KEY NAME -1|0
//   kelvar delete-value  HKEY_LOCAL_MACHINE KEY NAME
//
// Values are written to the machine settings file, except the "Run" value "Vardex - Manager",
// which is the tray manager's autostart entry. Exit status 0 on success. run-command accepts only
// the service tool's create, delete, start and stop of VardexService: anything broader would let
// any caller run anything as root.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine_settings.h"
#include "platform/privileged.h"
#include "platform/service_control.h"
#include "strini/custom_ini_file.h"

namespace {

constexpr int kUsage = 64;

int Usage() {
  std::fprintf(stderr,
               "usage: kelvar run-command \"<command line>\"\n"
               "       kelvar write-string ROOT KEY NAME VALUE\n"
               "       kelvar write-integer ROOT KEY NAME VALUE\n"
               "       kelvar write-boolean ROOT KEY NAME -1|0\n"
               "       kelvar delete-value ROOT KEY NAME\n"
               "ROOT is HKEY_LOCAL_MACHINE\n");
  return kUsage;
}

int Run(const std::vector<std::string>& a) {
  if (a.empty()) return Usage();
  vardex::SystemdServiceControl services;
  vardex::PrivilegedOperations ops(vardex::MachineSettingsPath(), services);
  const std::string& op = a[0];
  bool ok = false;
  if (op == "run-command" && a.size() == 2) {
    const int status = ops.RunCommand(a[1]);
    if (status != 0) std::fprintf(stderr, "kelvar: %s\n", ops.LastError().c_str());
    // Why a creation failed before systemd was asked (the user, a folder, the unit file).
    if (status != 0 && !services.LastError().empty())
      std::fprintf(stderr, "kelvar: %s\n", services.LastError().c_str());
    return status;
  } else if (op == "write-string" && a.size() == 5) {
    ok = ops.WriteString(a[1], a[2], a[3], a[4]);
  } else if (op == "write-integer" && a.size() == 5) {
    int value;
    if (!vardex::TryParseIniInteger(a[4], value)) {
      std::fprintf(stderr, "kelvar: not an integer: %s\n", a[4].c_str());
      return kUsage;
    }
    ok = ops.WriteInteger(a[1], a[2], a[3], value);
  } else if (op == "write-boolean" && a.size() == 5) {
    if (a[4] != "-1" && a[4] != "0" && a[4] != "1") {
      std::fprintf(stderr, "kelvar: a boolean is -1 or 0: %s\n", a[4].c_str());
      return kUsage;
    }
    ok = ops.WriteBool(a[1], a[2], a[3], a[4] != "0");
  } else if (op == "delete-value" && a.size() == 4) {
    ops.DeleteValue(a[1], a[2], a[3]);
    ok = ops.LastError().empty();
  } else {
    return Usage();
  }
  if (!ok) {
    std::fprintf(stderr, "kelvar: %s\n", ops.LastError().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvar: %s\n", e.what());
    return 1;
  }
}
