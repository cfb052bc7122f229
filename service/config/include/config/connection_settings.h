// The connection settings of the installation, kept in the machine settings under
// Software\Norvik\Vardex: read by anyone, written only through the elevated helper.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/privileged.h"
#include "strini/custom_ini_file.h"

namespace vardex {

inline constexpr const char* kPripojeniKey = "Software\\Norvik\\Vardex\\Pripojeni";
inline constexpr const char* kLogovaniKey = "Software\\Norvik\\Vardex\\Logovani";
inline constexpr const char* kNedostatecnaOpravneniText =
    "K vykonání dané akce nemáte dostatečná oprávnění.";

// The helper refused or failed: the user lacks the rights. what() is the text shown to the user.
class EInsufficientRights : public std::runtime_error {
 public:
  EInsufficientRights() : std::runtime_error(kNedostatecnaOpravneniText) {}
};

struct TConnectionSettings {
  std::string FServer;
  std::string FLogin;
  std::string FPassw;  // plain
  // Plain. Empty when "Parametry3" is missing (or holds an empty password): then no remote
  // manager can log in; check offered passwords with PasswordMatches.
  std::string FHesloVzdaleneSpravy;
  bool FOmezeni = false;  // the manager is restricted to administrators and FSkupina
  std::string FSkupina;
  int FMaxPocetSQLSpojeni = 10;
  int FTimeOutToDisconnect = 15;
  int FPortETH = 1234;
  std::string FPomSezDB;  // comma-separated database names, without blanks
  // The metrics page's port (0: none) and address.
  int FMetrikyPort = 9722;
  std::string FMetrikyAdresa = "127.0.0.1";
};

struct TLogSettings {
  bool FLogovat = false;
  std::string FLogFile;
  bool FZbytek = true;
};

// The databases of a comma-separated list, in order: names trimmed, empty ones and repeats
// (compared without regard to letter case; the first occurrence stays) dropped.
std::vector<std::string> DatabaseNames(const std::string& aPomSezDB);

// Never fail: a missing or damaged value gives its default.
TConnectionSettings ReadConnectionSettings(const TCustomIniFile& registry);
TConnectionSettings ReadConnectionSettings();  // from the machine settings file
TLogSettings ReadLogSettings(const TCustomIniFile& registry);
TLogSettings ReadLogSettings();

// Write through the helper; raise EInsufficientRights when the first value cannot be written.
void WriteConnectionSettings(IMyPrivilegedObject& helper, const std::string& server,
                             const std::string& login, const std::string& remote_password,
                             const std::string& group, bool restricted, int pool_size, int timeout,
                             int port, const std::string& databases,
                             const std::string& sql_password);
void WriteLogSettings(IMyPrivilegedObject& helper, bool log_on, const std::string& file,
                      bool second_flag);

// Whether a user with these groups may run the manager. `administrator`: root, or a member of
// a group that administers the machine.
bool UserMayManage(const TConnectionSettings& settings, const std::vector<std::string>& groups,
                   bool administrator);
// For the process's own user and the machine's settings.
bool UserMayManage();

}  // namespace vardex
