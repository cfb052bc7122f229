/*
 * Tests for the service registration layer. ServiceToolCommand must turn each managed command into
 * an sc.exe-style line that ParseServiceToolCommand reads back, and the parser must refuse every
 * other line and fill in an error text. SystemdServiceControl is driven against FakeSystemctl
 * inside a TempFolder. That lets its unit file, its systemctl calls, the ownership it gives out
 * and its useradd call all be checked without touching the machine's units. TestSetup points every
 * path of a ServiceSetup into the test's folder and replaces useradd with a script that only
 * records. TestServiceControl is checked as an in-memory controller that follows the same create,
 * start and stop lifecycle.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fake_systemctl.h"
#include "temp_folder.h"

namespace vardex {
namespace {

using testing::FakeSystemctl;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Writes a one-line shell script and marks it executable. The parser refuses a binPath that is
// missing or is a folder (see EverythingElseIsRefused), so every create command needs a real file
// like this one.
std::string MakeProgram(const TempFolder& dir, const std::string& name) {
  const std::string path = dir / name;
  WriteFile(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Each command the manager can produce must survive a round trip through its own command line.
// Only kCreate carries a program and a display name, so only those fields are compared for it.
TEST(ServiceToolCommand, TheManagersCommandLinesParseBack) {
  TempFolder dir;
  const std::string program = MakeProgram(dir, "vardex");
  for (auto kind : {ServiceToolCommand::kCreate, ServiceToolCommand::kDelete,
                    ServiceToolCommand::kStart, ServiceToolCommand::kStop}) {
    const ServiceToolCommand c(kind, program);
    std::string error;
    const auto parsed = ParseServiceToolCommand(c.CommandLine(), error);
    ASSERT_TRUE(parsed) << c.CommandLine() << ": " << error;
    EXPECT_EQ(parsed->kind, kind);
    if (kind == ServiceToolCommand::kCreate) {
      EXPECT_EQ(parsed->program, program);
      EXPECT_EQ(parsed->display_name, "Vardex");
    }
  }
  // A command without a program still formats, with the fixed service name after the verb.
  EXPECT_EQ(ServiceToolCommand(ServiceToolCommand::kStart).CommandLine(),
            "sc.exe start VardexService");
  std::string error;
  // The parser ignores letter case and repeated blanks between words, so this differently spelled
  // stop line is accepted.
  EXPECT_TRUE(ParseServiceToolCommand("SC.EXE  STOP  vardexservice", error));
}

TEST(ServiceToolCommand, EverythingElseIsRefused) {
  TempFolder dir;
  const std::string program = MakeProgram(dir, "vardex");
  const std::string spaced = MakeProgram(dir, "with space");
  // Each create variant below appends its own binPath to this prefix, so every entry differs from
  // a valid create in exactly one way.
  const std::string create = "sc.exe create VardexService start= auto binPath= ";
  // Refused lines cover: the empty line, a foreign command, an sc.exe call wrapped in a shell,
  // another service, a chained or trailing word, verbs other than the four managed ones, and
  // binPaths that are relative, missing, a folder or unterminated. They also cover a different
  // start type, an obj= account, a display name with a percent sign or with no value, and a create
  // with no binPath at all.
  const std::string refused[] = {
      "",
      "rm -rf /",
      "/bin/sh -c 'sc.exe start VardexService'",
      "sc.exe start sshd",
      "sc.exe start VardexService; reboot",
      "sc.exe start VardexService extra",
      "sc.exe config VardexService start= demand",
      "sc.exe query VardexService",
      create + "relative/vardex",
      create + "\"" + dir / "missing" + "\"",
      create + "\"" + dir.path().string() + "\"",  // a folder
      create + "\"" + program,                     // unterminated quote
      create + "\"" + program + "\" start= demand",
      create + "\"" + program + "\" obj= root",
      create + "\"" + program + "\" DisplayName= \"50%\"",
      create + "\"" + program + "\" DisplayName=",
      "sc.exe create VardexService start= auto",
  };
  // A refusal counts only when it also explains itself, so an empty error text fails the test as
  // well.
  for (const std::string& line : refused) {
    std::string error;
    EXPECT_FALSE(ParseServiceToolCommand(line, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
  std::string error;
  // A quoted path containing a space is accepted, so the refusals above come from their content
  // and not from quoting as such.
  EXPECT_TRUE(ParseServiceToolCommand(create + "\"" + spaced + "\"", error)) << error;
}

// A user the machine has, whom the test may give its folders: nobody when the test runs as root.
std::string ExistingUser() {
  // When the test runs as a normal user, this returns that user, whose folders it already owns. If
  // getpwuid finds no entry, the result is an empty name.
  const passwd* pw = ::getpwuid(::geteuid() == 0 ? 65534 : ::geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// The places of a registration inside the test's folder, with a useradd that only records.
ServiceSetup TestSetup(const TempFolder& dir, const std::string& user, int useraddStatus = 0) {
  WriteFile(dir / "useradd", "#!/bin/sh\necho \"$*\" >> '" + dir / "useradd.log" + "'\nexit " +
                                 std::to_string(useraddStatus) + "\n");
  ::chmod((dir / "useradd").c_str(), 0755);
  // Every path of the setup lies inside dir, so the registration writes nothing outside the test's
  // folder.
  ServiceSetup setup;
  setup.user = user;
  setup.useradd = dir / "useradd";
  setup.settings_path = dir / "registry.ini";
  setup.event_store = dir / "log/eventlog";
  return setup;
}

TEST(SystemdServiceControl, CreateAndDeleteManageTheUnit) {
  TempFolder dir;
  FakeSystemctl systemctl(dir);
  SystemdServiceControl control(systemctl.units(), systemctl.program(),
                                TestSetup(dir, ExistingUser()));
  ServiceToolCommand create(ServiceToolCommand::kCreate, MakeProgram(dir, "vardex"));

  // Before the first create there is no unit file for UnitInstalled to find.
  EXPECT_FALSE(control.UnitInstalled());
  ASSERT_EQ(control.Execute(create), 0) << control.LastError();
  EXPECT_TRUE(control.UnitInstalled());
  const std::string unit = ReadFile(control.UnitPath());
  EXPECT_NE(unit.find("Description=Vardex\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"" + create.program + "\"\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("User=" + ExistingUser() + "\n"), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
  // The user already exists, so the registration must not run useradd, and the log file is never
  // created.
  EXPECT_FALSE(std::filesystem::exists(dir / "useradd.log"));  // the user was there
  // A second create on an installed unit fails, and it adds no systemctl call to the list checked
  // at the end.
  EXPECT_NE(control.Execute(create), 0);                       // exists already
  EXPECT_EQ(control.ImagePath(), create.program);

  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kStart)), 0);
  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kStop)), 0);
  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kDelete)), 0);
  EXPECT_FALSE(std::filesystem::exists(control.UnitPath()));
  EXPECT_FALSE(control.UnitInstalled());
  EXPECT_EQ(control.ImagePath(), "");
  // Deleting an unit that is already gone fails, and it also adds no systemctl call.
  EXPECT_NE(control.Execute(ServiceToolCommand(ServiceToolCommand::kDelete)), 0);  // not installed
  // The expected sequence is: create reloads and enables, start and stop each issue one call, and
  // delete disables and then reloads. The two refused calls above left no trace here.
  EXPECT_EQ(systemctl.Calls(),
            "daemon-reload\n"
            "enable VardexService.service\n"
            "start VardexService.service\n"
            "stop VardexService.service\n"
            "disable VardexService.service\n"
            "daemon-reload\n");
}

// The unit's program stands for the service's "ImagePath": as created, or as an administrator
// may have written it.
TEST(SystemdServiceControl, UnitProgramIsTheExecStartProgram) {
  TempFolder dir;
  // No systemctl program exists at this path, so everything here comes from reading the unit file
  // alone.
  SystemdServiceControl control(dir / "units", dir / "no-systemctl");
  // Without a units folder or unit file, the program reads as empty.
  EXPECT_EQ(control.UnitProgram(), "");
  std::filesystem::create_directories(dir / "units");
  // The cases are: a unit the registration itself writes, for a path with a space; a hand-written
  // ExecStart whose leading '-' and trailing arguments are dropped; an empty ExecStart; and a unit
  // with no ExecStart at all.
  const std::pair<std::string, std::string> cases[] = {
      {SystemdServiceControl::UnitText(
           ServiceToolCommand(ServiceToolCommand::kCreate, "/opt/My Vardex/vardex")),
       "/opt/My Vardex/vardex"},
      {"[Service]\nExecStart=-/srv/Vardex/vardex --flag\n", "/srv/Vardex/vardex"},
      {"[Service]\nExecStart=\n", ""},
      {"[Service]\nType=simple\n", ""},
  };
  for (const auto& [unit, program] : cases) {
    // Every case overwrites the same unit file, so each check sees only its own text.
    WriteFile(control.UnitPath(), unit);
    EXPECT_EQ(control.UnitProgram(), program) << unit;
  }
}

TEST(SystemdServiceControl, StateFromSystemctlShow) {
  TempFolder dir;
  FakeSystemctl systemctl(dir);
  SystemdServiceControl control(systemctl.units(), systemctl.program());
  // The state comes from the LoadState and ActiveState keys in any order. "not-found" means not
  // installed; a loaded unit that is inactive or failed counts as stopped; active or activating
  // counts as running.
  const std::pair<const char*, TStavSluzby> cases[] = {
      {"LoadState=not-found\nActiveState=inactive\n", ssNotInstalled},
      {"LoadState=loaded\nActiveState=inactive\n", ssStop},
      {"LoadState=loaded\nActiveState=failed\n", ssStop},
      {"LoadState=loaded\nActiveState=active\n", ssRunning},
      {"ActiveState=activating\nLoadState=loaded\n", ssRunning},
  };
  for (const auto& [show, state] : cases) {
    // The fake returns this text for the next show query that State makes.
    systemctl.SetShow(show);
    EXPECT_EQ(control.State(), state) << show;
  }
}

TEST(SystemdServiceControl, WithoutSystemdTheUnitFileDecides) {
  TempFolder dir;
  SystemdServiceControl control(dir / "units", dir / "no-systemctl");
  // With no systemctl and no unit file, the service reads as not installed.
  EXPECT_EQ(control.State(), ssNotInstalled);
  std::filesystem::create_directories(dir / "units");
  WriteFile(control.UnitPath(), "[Unit]\n");
  // Once the unit file exists, the service reads as stopped even though nothing can be asked of
  // systemd.
  EXPECT_EQ(control.State(), ssStop);
  // Starting needs the systemctl program, which is missing here, so the command fails.
  EXPECT_NE(control.Execute(ServiceToolCommand(ServiceToolCommand::kStart)), 0);
}

// The registration gives the service's user the folders the settings name: the event store and
// the embedded engine's data folder, with the databases already in it, and nothing deeper.
TEST(SystemdServiceControl, CreateGivesTheUserItsFolders) {
  TempFolder dir;
  FakeSystemctl systemctl(dir);
  const std::string user = ExistingUser();
  SystemdServiceControl control(systemctl.units(), systemctl.program(), TestSetup(dir, user));
  std::filesystem::create_directories(dir / "data/backup");
  WriteFile(dir / "data/Vyroba.db", "x");
  WriteFile(dir / "data/backup/old.db", "x");
  // The settings name an embedded-engine data folder inside the test's folder. The registration
  // reads this file to find the folders it must give to the service user.
  WriteFile(dir / "registry.ini",
            "[Software\\Norvik\\Vardex\\Pripojeni]\nServer=(localdb)\\" + dir / "data" + "\n");

  ASSERT_EQ(
      control.Execute(ServiceToolCommand(ServiceToolCommand::kCreate, MakeProgram(dir, "vardex"))),
      0)
      << control.LastError();
  const passwd* pw = ::getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr);
  auto owner = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  };
  // The event store is created if needed and handed to the user.
  EXPECT_EQ(owner(dir / "log/eventlog"), pw->pw_uid);
  // The data folder and the files directly inside it change owner, while the nested backup
  // folder's files do not.
  EXPECT_EQ(owner(dir / "data"), pw->pw_uid);
  EXPECT_EQ(owner(dir / "data/Vyroba.db"), pw->pw_uid);
  // Only under root can ownership differ from the test's own user, so the file left alone is
  // checked only then: it still belongs to root.
  if (::geteuid() == 0) {
    EXPECT_EQ(owner(dir / "data/backup/old.db"), 0u);
  }
  const std::string unit = ReadFile(control.UnitPath());
  // The unit lists the event store first and then the data folder as its writable paths, each one
  // quoted.
  EXPECT_NE(unit.find("ReadWritePaths=\"" + dir / "log/eventlog" + "\" \"" + dir / "data" + "\"\n"),
            std::string::npos)
      << unit;
  // The data folder also reaches the service through its environment.
  EXPECT_NE(unit.find("\"VARDEX_LOCALDB=" + dir / "data" + "\""), std::string::npos) << unit;
  // The service cannot make it under its sandbox, so the registration does.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "registry.ini.lock"));
}

// A machine without the service's user gets it from useradd, as a system user with a group of its
// own; a user that cannot be made leaves no unit behind.
TEST(SystemdServiceControl, AMissingUserIsMadeBeforeTheUnit) {
  // Both a successful and a failing useradd exit status must end in a refused create, because the
  // user is still missing afterwards.
  for (int status : {0, 9}) {
    TempFolder dir;
    FakeSystemctl systemctl(dir);
    // The stand-in useradd makes nobody, so even its success leaves the user missing.
    SystemdServiceControl control(systemctl.units(), systemctl.program(),
                                  TestSetup(dir, "vardex-test-absent-user", status));
    EXPECT_NE(control.Execute(
                  ServiceToolCommand(ServiceToolCommand::kCreate, MakeProgram(dir, "vardex"))),
              0);
    // The exact useradd arguments: a system user with its own group, no home folder, a non-login
    // shell, and the display name as comment.
    EXPECT_EQ(ReadFile(dir / "useradd.log"),
              "--system --user-group --no-create-home --home-dir /nonexistent --shell "
              "/usr/sbin/nologin --comment Vardex vardex-test-absent-user\n");
    EXPECT_NE(control.LastError().find("vardex-test-absent-user"), std::string::npos);
    EXPECT_FALSE(control.UnitInstalled());
    // The failure happens before any unit is written, so systemctl is never called.
    EXPECT_EQ(systemctl.Calls(), "");
  }
}

TEST(TestServiceControl, FollowsTheServiceLifecycle) {
  TestServiceControl control;
  // Starting a service that was never created fails.
  EXPECT_NE(control.Execute(ServiceToolCommand(ServiceToolCommand::kStart)), 0);
  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kCreate, "/opt/Vardex/vardex")),
            0);
  EXPECT_EQ(control.State(), ssStop);
  EXPECT_EQ(control.ImagePath(), "/opt/Vardex/vardex");
  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kStart)), 0);
  EXPECT_EQ(control.State(), ssRunning);
  // FailNext makes only the next Execute return this status. The state is left untouched, so the
  // service stays running.
  control.FailNext(5);
  EXPECT_EQ(control.Execute(ServiceToolCommand(ServiceToolCommand::kStop)), 5);
  EXPECT_EQ(control.State(), ssRunning);
  // Four commands were executed: the failed start, the create, the start and the failed stop.
  // Failed commands are recorded too.
  EXPECT_EQ(control.Executed().size(), 4u);
}

}  // namespace
}  // namespace vardex
