// The service "VardexService" as the machine's service manager (systemd) knows it: the service
// tool's create, delete, start and stop, and the state a manager shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/service_unit.h"

namespace vardex {

inline constexpr const char* kServiceName = "VardexService";
inline constexpr const char* kServiceDisplayName = "Vardex";
// Where the Debian package puts the unit; a registration writes it into the administrator's
// unit folder (/etc/systemd/system), which takes precedence.
inline constexpr const char* kPackageUnitFolder = "/lib/systemd/system";

enum TStavSluzby { ssNotInstalled, ssStop, ssRunning };

// One command of the service tool, as the managers give it to the elevated helper:
//   sc.exe create VardexService start= auto type= own error= normal binPath= "<program>"
//       DisplayName= "Vardex"
//   sc.exe delete VardexService / sc.exe start VardexService / sc.exe stop VardexService
struct ServiceToolCommand {
  enum Kind { kCreate, kDelete, kStart, kStop };
  explicit ServiceToolCommand(Kind k = kStart, std::string program_path = {})
      : kind(k), program(std::move(program_path)) {}

  Kind kind;
  std::string program;  // create: the program the service runs
  std::string display_name = kServiceDisplayName;

  std::string CommandLine() const;
};

// Parses a command line of exactly the forms above (service name and option names compare
// without regard to letter case). Anything else, including another service, is refused with
// the reason in `error`. A created service's program must be an absolute path of an existing
// executable file.
// Whether a unit file line holds the text as it is (no quote, backslash, specifier, variable or
// control character), and it is not empty.
bool SafeForUnit(const std::string& s);

std::optional<ServiceToolCommand> ParseServiceToolCommand(const std::string& command_line,
                                                          std::string& error);

class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  virtual TStavSluzby State() = 0;
  // The exit status of the service tool: 0 on success.
  virtual int Execute(const ServiceToolCommand& command) = 0;
  // The program the registered service runs (its "ImagePath"); empty when the service is not
  // registered or its program cannot be read.
  virtual std::string ImagePath() = 0;
};

// systemd: the unit VardexService.service in the unit folder, driven with systemctl.
// The unit folder defaults to VARDEX_SYSTEMD_UNIT_DIR or /etc/systemd/system, the systemctl
// program to VARDEX_SYSTEMCTL or /usr/bin/systemctl. Create also makes the service's user when
// the machine lacks it and gives it the folders the plant's settings name (service_unit.h).
class SystemdServiceControl : public IServiceControl {
 public:
  SystemdServiceControl();
  SystemdServiceControl(std::string unit_folder, std::string systemctl, ServiceSetup setup = {});

  TStavSluzby State() override;
  int Execute(const ServiceToolCommand& command) override;
  std::string ImagePath() override { return UnitProgram(); }

  std::string UnitPath() const;
  // Whether the service is installed, read from the unit file alone: unlike State() it starts no
  // process, so a window's event loop may ask it as often as it likes.
  bool UnitInstalled() const;
  // The program of the unit's ExecStart= line (the service's "ImagePath"); empty without a unit or
  // program.
  std::string UnitProgram() const;
  // The unit for the command over the machine's default places, without reading any settings.
  static std::string UnitText(const ServiceToolCommand& create);
  // Why the last create failed before systemctl ran; empty otherwise.
  const std::string& LastError() const { return last_error_; }

 private:
  int Systemctl(const std::vector<std::string>& args);

  std::string unit_folder_;
  std::string systemctl_;
  ServiceSetup setup_;
  std::string last_error_;
};

// In process, for tests: keeps the state and the registered program, and records every command
// executed.
class TestServiceControl : public IServiceControl {
 public:
  TStavSluzby State() override { return state_; }
  int Execute(const ServiceToolCommand& command) override;
  std::string ImagePath() override { return state_ == ssNotInstalled ? "" : image_path_; }

  void SetState(TStavSluzby state) { state_ = state; }
  // A service registered (or left registered) with this program.
  void SetImagePath(std::string program) { image_path_ = std::move(program); }
  void FailNext(int status) { fail_next_ = status; }
  const std::vector<std::string>& Executed() const { return executed_; }

 private:
  TStavSluzby state_ = ssNotInstalled;
  std::string image_path_;
  int fail_next_ = 0;
  std::vector<std::string> executed_;
};

}  // namespace vardex
