/*
 * Carries out, on systemd, the few service tool (sc.exe) commands the program issues.
 * ParseServiceToolCommand accepts only create, delete, start and stop of VardexService; for
 * create, it checks every option and the program path. SystemdServiceControl::Execute then writes
 * or removes the unit file and drives systemctl. State reads systemctl show and maps the unit onto
 * not installed, stopped or running. TestServiceControl keeps the same states in memory and
 * records each command line it is given.
 */
#include "platform/service_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/event_log.h"
#include "platform/machine_settings.h"
#include "platform/process.h"
#include "strini/custom_ini_file.h"
#include "strini/text_file.h"

namespace vardex {
namespace {

// Splits at blanks; a part in double quotes may hold blanks. An unterminated quote fails.
bool Tokenize(const std::string& line, std::vector<std::string>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string token;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        // A quote may open in the middle of a token and joins with plain text. For example, a"b
        // c"d gives the single token ab cd, and the quotes themselves are dropped.
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        token.append(line, i + 1, close - i - 1);
        i = close + 1;
      } else {
        token += line[i++];
      }
    }
    // A bare "" still yields an empty token.
    tokens.push_back(std::move(token));
  }
  return true;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Refuses the empty string, control bytes, double quote, backslash, percent, dollar and
// apostrophe. systemd treats these specially in unit lines, so an accepted value goes into the
// unit unchanged.
bool SafeForUnit(const std::string& s) {
  for (unsigned char c : s) {
    if (c < ' ' || c == 0x7F || c == '"' || c == '\\' || c == '%' || c == '$' || c == '\'') {
      return false;
    }
  }
  return !s.empty();
}

// Rebuilds the service tool form of the command, which TestServiceControl records.
std::string ServiceToolCommand::CommandLine() const {
  switch (kind) {
    case kCreate:
      return "sc.exe create VardexService start= auto type= own error= normal binPath= " +
             Quote(program) + " DisplayName= " + Quote(display_name);
    case kDelete:
      return "sc.exe delete VardexService";
    case kStart:
      return "sc.exe start VardexService";
    case kStop:
      return "sc.exe stop VardexService";
  }
  // A kind outside the four gives an empty line.
  return {};
}

std::optional<ServiceToolCommand> ParseServiceToolCommand(const std::string& command_line,
                                                          std::string& error) {
  std::vector<std::string> t;
  if (!Tokenize(command_line, t)) {
    error = "unterminated quotes";
    return std::nullopt;
  }
  // At least the tool, the subcommand and the service name are required. "sc" and "sc.exe" are
  // both accepted through SameIniName.
  if (t.size() < 3 || !(SameIniName(t[0], "sc.exe") || SameIniName(t[0], "sc"))) {
    error = "only the service tool (sc.exe) may be run";
    return std::nullopt;
  }
  if (!SameIniName(t[2], kServiceName)) {
    error = "only the service VardexService may be controlled";
    return std::nullopt;
  }
  ServiceToolCommand c;
  if (SameIniName(t[1], "delete")) {
    c.kind = ServiceToolCommand::kDelete;
  } else if (SameIniName(t[1], "start")) {
    c.kind = ServiceToolCommand::kStart;
  } else if (SameIniName(t[1], "stop")) {
    c.kind = ServiceToolCommand::kStop;
  } else if (SameIniName(t[1], "create")) {
    c.kind = ServiceToolCommand::kCreate;
  } else {
    error = "unknown service tool command: " + t[1];
    return std::nullopt;
  }
  // delete, start and stop take nothing after the service name.
  if (c.kind != ServiceToolCommand::kCreate) {
    if (t.size() != 3) {
      error = "unexpected arguments after the service name";
      return std::nullopt;
    }
    return c;
  }
  // create: option pairs "name= value"; the fixed ones must carry their fixed values.
  if ((t.size() - 3) % 2 != 0) {
    error = "options of create come in pairs";
    return std::nullopt;
  }
  bool have_program = false;
  for (size_t i = 3; i < t.size(); i += 2) {
    const std::string& name = t[i];
    const std::string& value = t[i + 1];
    // A repeated binPath= or DisplayName= keeps its last value.
    if (SameIniName(name, "binPath=")) {
      c.program = value;
      have_program = true;
    } else if (SameIniName(name, "DisplayName=")) {
      c.display_name = value;
    } else if (!(SameIniName(name, "start=") && SameIniName(value, "auto")) &&
               !(SameIniName(name, "type=") && SameIniName(value, "own")) &&
               !(SameIniName(name, "error=") && SameIniName(value, "normal"))) {
      error = "option not accepted: " + name + " " + value;
      return std::nullopt;
    }
  }
  if (!have_program || c.program.empty() || c.program.front() != '/' || !SafeForUnit(c.program)) {
    error = "binPath= must be an absolute program path";
    return std::nullopt;
  }
  // SafeForUnit refuses an empty string, so a create without DisplayName= is refused here too.
  if (!SafeForUnit(c.display_name)) {
    error = "DisplayName= holds characters that are not accepted";
    return std::nullopt;
  }
  struct stat st;
  // stat follows symbolic links, so a link to an executable regular file passes. access checks
  // execute permission for the process's real user.
  if (::stat(c.program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(c.program.c_str(), X_OK) != 0) {
    error = "binPath= does not name an executable file: " + c.program;
    return std::nullopt;
  }
  return c;
}

// The unit folder and the systemctl path come from VARDEX_SYSTEMD_UNIT_DIR and VARDEX_SYSTEMCTL,
// each falling back to its default when unset or empty.
SystemdServiceControl::SystemdServiceControl()
    : SystemdServiceControl(
          [] {
            const char* e = std::getenv("VARDEX_SYSTEMD_UNIT_DIR");
            return std::string(e != nullptr && *e ? e : "/etc/systemd/system");
          }(),
          [] {
            const char* e = std::getenv("VARDEX_SYSTEMCTL");
            return std::string(e != nullptr && *e ? e : "/usr/bin/systemctl");
          }()) {}

SystemdServiceControl::SystemdServiceControl(std::string unit_folder, std::string systemctl,
                                             ServiceSetup setup)
    : unit_folder_(std::move(unit_folder)),
      systemctl_(std::move(systemctl)),
      setup_(std::move(setup)) {}

std::string SystemdServiceControl::UnitPath() const {
  return unit_folder_ + "/" + kServiceName + ".service";
}

bool SystemdServiceControl::UnitInstalled() const {
  std::error_code ec;
  // An error such as a folder without search permission counts as not installed.
  return std::filesystem::exists(UnitPath(), ec);
}

// Returns the first token of the first ExecStart= line, after systemd's prefix characters.
// ExecStart=-"/opt/x/svc" --flag gives /opt/x/svc. The result is empty when the unit is missing or
// unreadable, has no ExecStart= line, or that line fails to tokenize.
std::string SystemdServiceControl::UnitProgram() const {
  std::string text;
  try {
    text = ReadTextFile(UnitPath());
  } catch (const std::system_error&) {
    return {};
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("ExecStart=", 0) != 0) continue;
    line.erase(0, 10);
    // systemd's prefixes (ignore failure, full rights, ...) come before the program.
    const size_t program = line.find_first_not_of("-@:+! \t");
    if (program == std::string::npos) return {};
    line.erase(0, program);
    std::vector<std::string> tokens;
    if (!Tokenize(line, tokens) || tokens.empty()) return {};
    return tokens.front();
  }
  return {};
}

// Builds the unit from the command plus this process's settings path and event store; Execute goes
// through ReadServiceUnit instead.
std::string SystemdServiceControl::UnitText(const ServiceToolCommand& create) {
  ServiceUnit unit;
  unit.program = create.program;
  unit.display_name = create.display_name;
  unit.settings_path = MachineSettingsPath();
  unit.event_store = EventStoreFolder();
  return ServiceUnitText(unit);
}

int SystemdServiceControl::Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{systemctl_};
  argv.insert(argv.end(), args.begin(), args.end());
  // RunProgram searches PATH when systemctl_ holds no slash.
  return RunProgram(argv);
}

int SystemdServiceControl::Execute(const ServiceToolCommand& command) {
  last_error_.clear();
  const std::string unit = std::string(kServiceName) + ".service";
  switch (command.kind) {
    case ServiceToolCommand::kCreate: {
      std::error_code ec;
      if (std::filesystem::exists(UnitPath(), ec)) return 1;  // as the service tool: exists already
      // The user and its folders first: a unit is written only for a service that can run.
      try {
        // PrepareServiceAccount creates the service user if it is missing, gives it the writable
        // folders and creates the settings lock. Any failure throws before a unit file exists.
        PrepareServiceAccount(setup_);
        const std::string text = ServiceUnitText(ReadServiceUnit(command, setup_));
        std::filesystem::create_directories(unit_folder_);
        WriteFileAtomically(UnitPath(), text, 0644);
      } catch (const std::exception& e) {
        last_error_ = e.what();
        return 1;
      }
      // A service that systemd cannot take (none running, enable refused) leaves no unit behind.
      int rc = Systemctl({"daemon-reload"});
      const bool loaded = rc == 0;
      if (loaded) rc = Systemctl({"enable", unit});
      if (rc == 0) return 0;
      // On failure, the unit is disabled only if systemd reloaded, then removed, then systemd is
      // reloaded so it forgets the unit. The code returned is that of the step that failed.
      if (loaded) Systemctl({"disable", unit});
      std::filesystem::remove(UnitPath(), ec);
      if (loaded) Systemctl({"daemon-reload"});
      return rc;
    }
    case ServiceToolCommand::kDelete: {
      std::error_code ec;
      if (!std::filesystem::exists(UnitPath(), ec)) return 1;  // not installed
      // Disabling happens while the unit file still exists, because systemd needs its install
      // section.
      const int disabled = Systemctl({"disable", unit});
      // A false result from remove means nothing was removed, and the command reports 1.
      if (!std::filesystem::remove(UnitPath(), ec) || ec) return 1;
      // The unit is already gone at this point, but a failed disable is still reported.
      if (disabled != 0) return disabled;
      // Without a running systemd there is nothing to reload: the service is gone once its unit
      // is, and systemd no longer knowing it is what counts.
      if (Systemctl({"daemon-reload"}) != 0 && State() != ssNotInstalled) return 1;
      return 0;
    }
    case ServiceToolCommand::kStart:
      // The exit status of systemctl start or stop is the command's result.
      return Systemctl({"start", unit});
    case ServiceToolCommand::kStop:
      return Systemctl({"stop", unit});
  }
  return 1;
}

TStavSluzby SystemdServiceControl::State() {
  // systemctl show prints "LoadState=..." and "ActiveState=..." lines.
  std::string output;
  const int status = RunProgram({systemctl_, "show", std::string(kServiceName) + ".service",
                                 "--property=LoadState", "--property=ActiveState"},
                                &output);
  std::string load, active;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind("LoadState=", 0) == 0) load = line.substr(10);
    if (line.rfind("ActiveState=", 0) == 0) active = line.substr(12);
    start = end + 1;
  }
  if (status != 0 || load.empty()) {
    // No answer from systemd: the unit file alone tells whether the service is installed.
    return UnitInstalled() ? ssStop : ssNotInstalled;
  }
  // not-found means systemd knows no unit file by this name.
  if (load == "not-found") return ssNotInstalled;
  // Transitional states count as running, so a service that is starting or stopping is reported as
  // running.
  if (active == "active" || active == "activating" || active == "reloading" ||
      active == "deactivating") {
    return ssRunning;
  }
  // Any other ActiveState, such as inactive or failed, counts as stopped.
  return ssStop;
}

// Records every command, even one that fail_next_ makes fail. A nonzero fail_next_ is returned
// once and then reset, without touching state_. Otherwise a command succeeds only from its
// matching state: create from not installed, delete from any installed state, start from stopped,
// stop from running. In every other case it returns 1.
int TestServiceControl::Execute(const ServiceToolCommand& command) {
  executed_.push_back(command.CommandLine());
  if (fail_next_ != 0) {
    const int status = fail_next_;
    fail_next_ = 0;
    return status;
  }
  switch (command.kind) {
    case ServiceToolCommand::kCreate:
      if (state_ != ssNotInstalled) return 1;
      state_ = ssStop;
      // Keeps the program of the last successful create; delete leaves it unchanged.
      image_path_ = command.program;
      return 0;
    case ServiceToolCommand::kDelete:
      if (state_ == ssNotInstalled) return 1;
      state_ = ssNotInstalled;
      return 0;
    case ServiceToolCommand::kStart:
      if (state_ != ssStop) return 1;
      state_ = ssRunning;
      return 0;
    case ServiceToolCommand::kStop:
      if (state_ != ssRunning) return 1;
      state_ = ssStop;
      return 0;
  }
  return 1;
}

}  // namespace vardex
