/*
 * Provides two implementations of the privileged settings and service operations.
 * PrivilegedOperations carries them out in the current process. KelvarPrivilegedObject passes each
 * one to the kelvar program in the program folder, through pkexec unless the process already runs
 * as root. PrivilegedOperations accepts only the HKEY_LOCAL_MACHINE root: the Run key's single
 * accepted value becomes an autostart entry, and every other key goes to the machine settings
 * file. Service command lines must parse as an accepted service tool command before
 * IServiceControl runs them. It reports failures through return values and last_error_, never by
 * throwing.
 */
#include "platform/privileged.h"

#include <unistd.h>

#include "platform/machine_settings.h"
#include "platform/process.h"
#include "strini/custom_ini_file.h"

namespace vardex {

PrivilegedOperations::PrivilegedOperations(std::string settings_path, IServiceControl& services,
                                           std::string autostart_folder)
    : settings_path_(std::move(settings_path)),
      services_(services),
      autostart_folder_(std::move(autostart_folder)) {}

int PrivilegedOperations::RunCommand(const std::string& command_line) {
  last_error_.clear();
  // A refused command line returns 2 with the parser's message in last_error_. Otherwise the
  // result is the status services_ returns, with 0 for success.
  const auto command = ParseServiceToolCommand(command_line, last_error_);
  if (!command) return 2;
  const int status = services_.Execute(*command);
  if (status != 0) last_error_ = "the service tool ended with " + std::to_string(status);
  return status;
}

bool PrivilegedOperations::Write(const std::string& root, const std::string& key,
                                 const std::string& name, const std::string& value) {
  last_error_.clear();
  // The root is compared as an exact string, so any other spelling is refused.
  if (root != kHKeyLocalMachine) {
    last_error_ = "only HKEY_LOCAL_MACHINE is accepted as root";
    return false;
  }
  try {
    // The key is matched with SameIniName, while the value name must equal kRunValueName exactly.
    if (SameIniName(key, kRunKey)) {
      if (name != kRunValueName) {
        last_error_ = "only the value \"Vardex - Manager\" of the Run key is accepted";
        return false;
      }
      WriteAutostartEntry(autostart_folder_, value);
      return true;
    }
    WriteMachineValue(settings_path_, key, name, value);
    return true;
  } catch (const std::exception& e) {
    last_error_ = e.what();
    return false;
  }
}

bool PrivilegedOperations::WriteString(const std::string& root, const std::string& key,
                                       const std::string& name, const std::string& value) {
  return Write(root, key, name, value);
}

bool PrivilegedOperations::WriteInteger(const std::string& root, const std::string& key,
                                        const std::string& name, int value) {
  return Write(root, key, name, std::to_string(value));
}

bool PrivilegedOperations::WriteBool(const std::string& root, const std::string& key,
                                     const std::string& name, bool value) {
  // In the settings file, a boolean is stored as "1" or "0".
  return Write(root, key, name, value ? "1" : "0");
}

void PrivilegedOperations::DeleteValue(const std::string& root, const std::string& key,
                                       const std::string& name) {
  // DeleteValue has no result, so a caller learns of a refusal or failure only from last_error_,
  // which is cleared here first.
  last_error_.clear();
  if (root != kHKeyLocalMachine) {
    last_error_ = "only HKEY_LOCAL_MACHINE is accepted as root";
    return;
  }
  try {
    if (SameIniName(key, kRunKey)) {
      if (name != kRunValueName) {
        last_error_ = "only the value \"Vardex - Manager\" of the Run key is accepted";
        return;
      }
      DeleteAutostartEntry(autostart_folder_);
      return;
    }
    DeleteMachineValue(settings_path_, key, name);
  } catch (const std::exception& e) {
    last_error_ = e.what();
  }
}

KelvarPrivilegedObject::KelvarPrivilegedObject(std::string program_folder)
    : kelvar_(std::move(program_folder) + "/kelvar") {}

std::vector<std::string> KelvarPrivilegedObject::KelvarArgv(
    const std::vector<std::string>& args) const {
  std::vector<std::string> argv;
  // Without root, pkexec runs kelvar with raised rights, which may ask the user to authenticate.
  if (::geteuid() != 0) argv.push_back("pkexec");
  argv.push_back(kelvar_);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int KelvarPrivilegedObject::Kelvar(const std::vector<std::string>& args) {
  // The result is RunProgram's: the exit status, 128 plus the signal number, or -1 when the
  // program cannot be started or waited for.
  return RunProgram(KelvarArgv(args));
}

int KelvarPrivilegedObject::RunCommand(const std::string& command_line) {
  // RunCommandArgs turns the command line into kelvar arguments, and kelvar's status is returned
  // unchanged.
  return Kelvar(RunCommandArgs(command_line));
}

bool KelvarPrivilegedObject::WriteString(const std::string& root, const std::string& key,
                                         const std::string& name, const std::string& value) {
  return Kelvar({"write-string", root, key, name, value}) == 0;
}

bool KelvarPrivilegedObject::WriteInteger(const std::string& root, const std::string& key,
                                          const std::string& name, int value) {
  return Kelvar({"write-integer", root, key, name, std::to_string(value)}) == 0;
}

bool KelvarPrivilegedObject::WriteBool(const std::string& root, const std::string& key,
                                       const std::string& name, bool value) {
  // Over kelvar, true is sent as "-1".
  return Kelvar({"write-boolean", root, key, name, value ? "-1" : "0"}) == 0;
}

void KelvarPrivilegedObject::DeleteValue(const std::string& root, const std::string& key,
                                         const std::string& name) {
  // The status from kelvar is not passed on, because DeleteValue returns nothing.
  Kelvar({"delete-value", root, key, name});
}

}  // namespace vardex
