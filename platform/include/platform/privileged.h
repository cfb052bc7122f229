// The elevated helper: what needs administrator rights (the service tool's commands and writes of
// the machine settings) goes through IMyPrivilegedObject.
#pragma once

#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/service_control.h"

namespace vardex {

class IMyPrivilegedObject {
 public:
  virtual ~IMyPrivilegedObject() = default;
  // 0 when the command ran and ended with 0. Only the service tool's create, delete, start and
  // stop of VardexService are accepted; anything else fails.
  virtual int RunCommand(const std::string& command_line) = 0;
  // `root` is always HKEY_LOCAL_MACHINE. True on success.
  virtual bool WriteString(const std::string& root, const std::string& key, const std::string& name,
                           const std::string& value) = 0;
  virtual bool WriteInteger(const std::string& root, const std::string& key,
                            const std::string& name, int value) = 0;
  virtual bool WriteBool(const std::string& root, const std::string& key, const std::string& name,
                         bool value) = 0;
  virtual void DeleteValue(const std::string& root, const std::string& key,
                           const std::string& name) = 0;
};

// Does the work itself, in this process: over the given machine settings file, autostart folder
// (for the "Run" value "Vardex - Manager") and service control. The program kelvar runs it with
// administrator rights; tests use it directly with temporary files and a TestServiceControl.
class PrivilegedOperations : public IMyPrivilegedObject {
 public:
  PrivilegedOperations(std::string settings_path, IServiceControl& services,
                       std::string autostart_folder = AutostartFolder());

  int RunCommand(const std::string& command_line) override;
  bool WriteString(const std::string& root, const std::string& key, const std::string& name,
                   const std::string& value) override;
  bool WriteInteger(const std::string& root, const std::string& key, const std::string& name,
                    int value) override;
  bool WriteBool(const std::string& root, const std::string& key, const std::string& name,
                 bool value) override;
  void DeleteValue(const std::string& root, const std::string& key,
                   const std::string& name) override;

  // Why the last operation failed, for the helper's message.
  const std::string& LastError() const { return last_error_; }

 private:
  bool Write(const std::string& root, const std::string& key, const std::string& name,
             const std::string& value);

  std::string settings_path_;
  IServiceControl& services_;
  std::string autostart_folder_;
  std::string last_error_;
};

// Runs the program kelvar of the given folder: directly when this process is root, otherwise
// through pkexec, which asks for an administrator's authorisation. Arguments are passed as
// they are, never through a shell. The object holds no state: a program makes one, for example
// over ProgramFolder(), and keeps it as long as it likes.
class KelvarPrivilegedObject : public IMyPrivilegedObject {
 public:
  explicit KelvarPrivilegedObject(std::string program_folder);

  int RunCommand(const std::string& command_line) override;
  bool WriteString(const std::string& root, const std::string& key, const std::string& name,
                   const std::string& value) override;
  bool WriteInteger(const std::string& root, const std::string& key, const std::string& name,
                    int value) override;
  bool WriteBool(const std::string& root, const std::string& key, const std::string& name,
                 bool value) override;
  void DeleteValue(const std::string& root, const std::string& key,
                   const std::string& name) override;

  // The argument vector that runs kelvar with these arguments, for a caller that cannot wait for
  // it (a window's event loop starts it as its own process and reads its exit status later).
  std::vector<std::string> KelvarArgv(const std::vector<std::string>& args) const;
  static std::vector<std::string> RunCommandArgs(const std::string& command_line) {
    return {"run-command", command_line};
  }

 private:
  int Kelvar(const std::vector<std::string>& args);

  std::string kelvar_;
};

}  // namespace vardex
