// The machine settings file, this system's stand-in for the local machine's registry: one INI
// section per key path (for example [Software\Norvik\Vardex\Pripojeni]), one line per value,
// integers and booleans as decimal text. Everybody reads it; only the elevated helper writes it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "strini/str_ini_file.h"

namespace vardex {

inline constexpr const char* kHKeyLocalMachine = "HKEY_LOCAL_MACHINE";

// VARDEX_REGISTRY when set and not empty, otherwise /etc/vardex/registry.ini.
std::string MachineSettingsPath();

// The whole file. A missing, unreadable or damaged file gives what can be read of it (nothing at
// worst), so every reader falls back to its defaults; this never raises.
TStrIniFile LoadMachineSettings(const std::string& path = MachineSettingsPath());

// "(localdb)" or "(localdb)\<folder>" as the server name: the embedded engine's data folder;
// empty for any other server name. "(localdb)" alone means $VARDEX_LOCALDB, else
// /var/lib/vardex/localdb.
std::string LocalDBFolder(std::string_view server);

// A key path or value name that the file cannot hold faithfully.
class InvalidSettingName : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

void CheckSettingNames(const std::string& key, const std::string& name);

// Changes one value. Writers of the same file are serialised; the file is replaced in one step,
// so a failed write leaves the previous content. Raises InvalidSettingName or std::system_error.
void WriteMachineValue(const std::string& path, const std::string& key, const std::string& name,
                       const std::string& value);
// Removing a value that does not exist is not an error.
void DeleteMachineValue(const std::string& path, const std::string& key, const std::string& name);

}  // namespace vardex
