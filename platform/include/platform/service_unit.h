// The unit VardexService.service as the service's registration writes it: a notify service with a
// watchdog, restarted after a failure, running as its own system user in a sandbox that lets it
// write only the folders the plant's settings give it.
#pragma once

#include <string>
#include <vector>

namespace vardex {

struct ServiceToolCommand;

inline constexpr const char* kServiceUser = "vardex";
// The service's exit status when its settings are incomplete: restarting cannot help then.
inline constexpr int kExitNotConfigured = 78;

// Where a registration takes the service's user and folders from.
struct ServiceSetup {
  // The machine's: the user vardex (VARDEX_SERVICE_USER names another), made with
  // /usr/sbin/useradd (VARDEX_USERADD), the machine settings file and the event store. Like
  // VARDEX_SYSTEMCTL these come from the caller's environment, which pkexec does not pass on.
  ServiceSetup();
  std::string user;
  std::string useradd;  // creates the user when it is missing
  std::string settings_path;
  std::string event_store;
};

// What the unit says beyond the service tool's command.
struct ServiceUnit {
  std::string program;
  std::string display_name;
  std::string user = kServiceUser;
  std::string settings_path;  // given to the service as VARDEX_REGISTRY
  std::string event_store;    // VARDEX_EVENTLOG
  std::string localdb;        // the embedded engine's data folder; empty for a SQL Server
  std::string log_file;       // writable where it exists; empty when logging is off
  // The folders the service writes: made, and owned by its user, before the unit is written.
  std::vector<std::string> WritableFolders() const;
};

// The unit for the command and the plant's current settings. Raises std::invalid_argument for a
// folder the unit cannot name or that is no folder of the service's own (a system folder).
ServiceUnit ReadServiceUnit(const ServiceToolCommand& create, const ServiceSetup& setup);
std::string ServiceUnitText(const ServiceUnit& unit);

// Creates the system user (and its group) with useradd when the machine does not know it.
// Raises std::runtime_error when it cannot.
void EnsureServiceUser(const std::string& user, const std::string& useradd);
// Makes the unit's writable folders and gives them, and the files directly in them, to its user.
// Nothing deeper is changed and no link is followed. Raises std::runtime_error.
void OwnServiceFolders(const ServiceUnit& unit);
// Both for the plant's current settings: what the installer prepares and a registration makes
// sure of. Raises std::invalid_argument or std::runtime_error.
void PrepareServiceAccount(const ServiceSetup& setup);

}  // namespace vardex
