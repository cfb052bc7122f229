// vardex-package-files: writes the files of the Debian package that the programs themselves
// generate elsewhere, so that the package ships exactly what a registration or the tray manager
// would write: the service's unit and the tray manager's autostart entry. It also prints the
// machine's places the maintainer scripts work on, one NAME=value a line.
//
//   vardex-package-files <staging folder>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "installer/install_folder.h"
#include "installer/manage_instal.h"
#include "platform/autostart.h"
#include "platform/event_log.h"
#include "platform/machine_settings.h"
#include "platform/service_control.h"
#include "platform/settings_lock.h"
#include "strini/text_file.h"

namespace {

using namespace vardex;

constexpr const char* kAutostartFolder = "etc/xdg/autostart";

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  WriteFileAtomically(path.string(), text, 0644);
}

int Run(const std::filesystem::path& staging) {
  // The package names the machine's own places, whatever the builder's environment says.
  for (const char* name :
       {"VARDEX_REGISTRY", "VARDEX_EVENTLOG", "VARDEX_LOCALDB", "VARDEX_SERVICE_USER",
        "VARDEX_AUTOSTART_DIR", "VARDEX_SYSTEMD_UNIT_DIR"}) {
    ::unsetenv(name);
  }
  const std::string folder = kDefaultInstallFolder;
  ServiceUnit unit;
  unit.program = folder + kMainProgram;
  unit.display_name = kServiceDisplayName;
  unit.settings_path = MachineSettingsPath();
  unit.event_store = EventStoreFolder();
  // The embedded engine's default folder is writable for the service, so that a plant may try the
  // system on it; a SQL Server needs no folder.
  unit.localdb = LocalDBFolder("(localdb)");
  Write(staging / std::filesystem::path(kPackageUnitFolder).relative_path() /
            (std::string(kServiceName) + ".service"),
        ServiceUnitText(unit));
  Write(staging / kAutostartFolder / std::filesystem::path(AutostartEntryPath("")).filename(),
        AutostartEntryText(folder + kTrayProgram));

  std::string writable;
  for (const std::string& f : unit.WritableFolders()) writable += (writable.empty() ? "" : " ") + f;
  const std::pair<const char*, std::string> names[] = {
      {"INSTALL_FOLDER", folder},
      {"MAIN_PROGRAM", kMainProgram},
      {"MANIFEST", kManifestFile},
      {"SERVICE_USER", unit.user},
      {"SERVICE_UNIT", std::string(kServiceName) + ".service"},
      {"REGISTERED_UNIT", SystemdServiceControl().UnitPath()},
      {"SETTINGS", unit.settings_path},
      {"SETTINGS_LOCK", SettingsLock::LockPath(unit.settings_path)},
      {"INSTALL_KEY", kInstallKey},
      {"INSTALL_PATH_VALUE", kInstallPathValue},
      {"WRITABLE_FOLDERS", writable}};
  for (const auto& [name, value] : names) {
    // Quoted for the shell: none of these holds a quote of its own.
    if (value.find('\'') != std::string::npos) throw std::runtime_error("a quote in " + value);
    std::printf("%s='%s'\n", name, value.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vardex-package-files <staging folder>\n");
    return 64;
  }
  try {
    return Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vardex-package-files: %s\n", e.what());
    return 1;
  }
}
