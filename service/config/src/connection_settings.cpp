/*
 * Reads and writes the installation's connection and log settings. The readers take a
 * TCustomIniFile, or the machine settings, and turn each stored value into a field, falling back
 * to defaults and unscrambling the password and restriction values with the registry key. The
 * writers go through the privileged helper and scramble the same values. DatabaseNames splits the
 * stored database list. UserMayManage decides from the restriction flag, the group and the user's
 * groups whether the manager may run.
 */
#include "config/connection_settings.h"

#include <algorithm>

#include "config/scramble.h"
#include "platform/machine_settings.h"
#include "platform/process.h"
#include "strini/text.h"

namespace vardex {
namespace {

// Only ASCII letters change, so case-blind comparison covers a to z only.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// A missing value stays empty. Unscramble of an empty text answers kScrambleMarker, which would
// otherwise land in the field.
std::string UnscrambleIfSet(const std::string& stored) {
  const std::string value(Trim(stored));
  return value.empty() ? value : Unscramble(kRegistryKey, value);
}

}  // namespace

TConnectionSettings ReadConnectionSettings(const TCustomIniFile& reg) {
  const std::string k = kPripojeniKey;
  TConnectionSettings s;
  s.FServer = Trim(reg.ReadString(k, "Server", ""));
  s.FLogin = Trim(reg.ReadString(k, "Login", ""));
  s.FPassw = UnscrambleIfSet(reg.ReadString(k, "Parametry", ""));
  s.FPomSezDB = reg.ReadString(k, "DB", "");
  // Every blank is removed, including those inside names.
  s.FPomSezDB.erase(std::remove(s.FPomSezDB.begin(), s.FPomSezDB.end(), ' '), s.FPomSezDB.end());
  s.FPortETH = reg.ReadInteger(k, "PortETH", 1234);
  s.FTimeOutToDisconnect = reg.ReadInteger(k, "TimeOutToDisconnect", 15);
  s.FMaxPocetSQLSpojeni = reg.ReadInteger(k, "MaxPocetSQLSpojeni", 10);
  // A zero or negative pool size falls back to 10.
  if (s.FMaxPocetSQLSpojeni <= 0) s.FMaxPocetSQLSpojeni = 10;
  s.FMetrikyPort = reg.ReadInteger(k, "MetrikyPort", 9722);
  s.FMetrikyAdresa = Trim(reg.ReadString(k, "MetrikyAdresa", ""));
  if (s.FMetrikyAdresa.empty()) s.FMetrikyAdresa = "127.0.0.1";

  // The stored value is the flag letter followed by the group, scrambled together by
  // WriteConnectionSettings.
  const std::string restriction =
      Unscramble(kRegistryKey, std::string(Trim(reg.ReadString(k, "Parametry2", ""))));
  // An unreadable or empty value leaves the defaults: not restricted and no group.
  if (restriction != kScrambleMarker && !restriction.empty()) {
    // 'X' means restricted. WriteConnectionSettings writes 'O' otherwise, and any letter other
    // than 'X' reads as not restricted.
    s.FOmezeni = restriction[0] == 'X';
    s.FSkupina = Trim(restriction.substr(1));
  }
  // No built-in remote-management password: without a stored one nobody logs in remotely.
  s.FHesloVzdaleneSpravy = UnscrambleIfSet(reg.ReadString(k, "Parametry3", ""));
  return s;
}

TConnectionSettings ReadConnectionSettings() {
  return ReadConnectionSettings(LoadMachineSettings());
}

TLogSettings ReadLogSettings(const TCustomIniFile& reg) {
  TLogSettings s;
  s.FLogovat = reg.ReadBool(kLogovaniKey, "Logovat", false);
  s.FLogFile = reg.ReadString(kLogovaniKey, "LogFile", "");
  s.FZbytek = reg.ReadBool(kLogovaniKey, "Zbytek", true);
  return s;
}

TLogSettings ReadLogSettings() { return ReadLogSettings(LoadMachineSettings()); }

void WriteConnectionSettings(IMyPrivilegedObject& helper, const std::string& server,
                             const std::string& login, const std::string& remote_password,
                             const std::string& group, bool restricted, int pool_size, int timeout,
                             int port, const std::string& databases,
                             const std::string& sql_password) {
  const std::string root = kHKeyLocalMachine;
  const std::string k = kPripojeniKey;
  // Only this first write is checked; its outcome decides for the whole set.
  if (!helper.WriteString(root, k, "Server", std::string(Trim(server))))
    throw EInsufficientRights();
  helper.WriteString(root, k, "Login", std::string(Trim(login)));
  // Scramble gives a new value each time, so saving unchanged settings still rewrites the stored
  // text.
  helper.WriteString(root, k, "Parametry", Scramble(kRegistryKey, sql_password));
  helper.WriteString(root, k, "DB", std::string(Trim(databases)));
  helper.WriteInteger(root, k, "MaxPocetSQLSpojeni", pool_size);
  helper.WriteInteger(root, k, "TimeOutToDisconnect", timeout);
  helper.WriteInteger(root, k, "PortETH", port);
  // The flag letter comes before the trimmed group, matching how ReadConnectionSettings takes the
  // value apart.
  helper.WriteString(root, k, "Parametry2",
                     Scramble(kRegistryKey, (restricted ? "X" : "O") + std::string(Trim(group))));
  helper.WriteString(root, k, "Parametry3", Scramble(kRegistryKey, remote_password));
}

void WriteLogSettings(IMyPrivilegedObject& helper, bool log_on, const std::string& file,
                      bool second_flag) {
  const std::string root = kHKeyLocalMachine;
  if (!helper.WriteBool(root, kLogovaniKey, "Logovat", log_on)) throw EInsufficientRights();
  helper.WriteString(root, kLogovaniKey, "LogFile", file);
  helper.WriteBool(root, kLogovaniKey, "Zbytek", second_flag);
}

std::vector<std::string> DatabaseNames(const std::string& aPomSezDB) {
  std::vector<std::string> names;
  size_t start = 0;
  // Using <= handles the piece after the last comma, or the whole text when there is none; an
  // empty input yields one empty piece, which is dropped. For example, "a, B,,A" gives {"a","B"}:
  // " B" is trimmed, the empty piece is skipped, and "A" repeats "a".
  while (start <= aPomSezDB.size()) {
    size_t comma = aPomSezDB.find(',', start);
    if (comma == std::string::npos) comma = aPomSezDB.size();
    const std::string name(Trim(std::string_view(aPomSezDB).substr(start, comma - start)));
    const bool repeated = std::any_of(
        names.begin(), names.end(), [&](const std::string& n) { return Upper(n) == Upper(name); });
    if (!name.empty() && !repeated) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

bool UserMayManage(const TConnectionSettings& settings, const std::vector<std::string>& groups,
                   bool administrator) {
  if (!settings.FOmezeni) return true;
  // Each name is wrapped in commas so the search matches whole names only. Groups
  // {"staff","Vardex"} give ",STAFF,VARDEX,", which contains ",VARDEX," but not ",VAR,".
  std::string text = ",";
  for (const std::string& g : groups) text += Upper(g) + ",";
  // An administrator counts as a member of a group named Administrators, and a real group of that
  // name passes too.
  if (administrator) text += "ADMINISTRATORS,";
  if (text.find(",ADMINISTRATORS,") != std::string::npos) return true;
  // When restricted with no group set, only administrators may manage.
  if (settings.FSkupina.empty()) return false;
  return text.find("," + Upper(settings.FSkupina) + ",") != std::string::npos;
}

bool UserMayManage() {
  return UserMayManage(ReadConnectionSettings(), ProcessGroupNames(), IsAdministrator());
}

}  // namespace vardex
