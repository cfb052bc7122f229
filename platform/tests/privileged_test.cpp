/*
 * Tests the privileged settings helper in two forms: PrivilegedOperations called in process with a
 * TestServiceControl, and the kelvar program run as a child process. ExpectWritesRoundTrip holds
 * the write checks both forms share, and it reads the results back through LoadMachineSettings.
 * The Kelvar fixture finds the program through VARDEX_BIN. OwnServiceSetup points systemctl, the
 * unit folder, the service user, useradd, the settings and the event log at test-owned paths
 * through environment variables. Further checks cover which service tool commands are run, which
 * are refused, and the exact systemctl calls each one makes.
 */
#include "platform/privileged.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fake_systemctl.h"
#include "platform/machine_settings.h"
#include "platform/process.h"
#include "temp_folder.h"

namespace vardex {
namespace {

using testing::FakeSystemctl;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::WriteFile;

const std::string kKey = "Software\\Norvik\\Vardex\\Pripojeni";
const std::string kHklm = kHKeyLocalMachine;

// The same checks hold for the in-process helper and for the real one running kelvar.
void ExpectWritesRoundTrip(IMyPrivilegedObject& helper, const std::string& settings) {
  // Quotes, "$(...)" and backticks must read back unchanged, byte for byte.
  EXPECT_TRUE(helper.WriteString(kHklm, kKey, "Server", "sql01 \"quoted\" $(id) `x`"));
  EXPECT_TRUE(helper.WriteString(kHklm, kKey, "LogFile", "C:\\_Vardex_Log.txt"));
  EXPECT_TRUE(helper.WriteInteger(kHklm, kKey, "PortETH", 4001));
  EXPECT_TRUE(helper.WriteInteger(kHklm, kKey, "MaxPocetSQLSpojeni", -5));
  EXPECT_TRUE(helper.WriteBool(kHklm, kKey, "Logovat", true));
  EXPECT_TRUE(helper.WriteBool(kHklm, kKey, "Zbytek", false));
  EXPECT_TRUE(helper.WriteString(kHklm, kKey, "Gone", "x"));
  helper.DeleteValue(kHklm, kKey, "Gone");
  // Only HKEY_LOCAL_MACHINE is accepted, and a value name holding "=" is refused.
  EXPECT_FALSE(helper.WriteString("HKEY_CURRENT_USER", kKey, "Server", "x"));
  EXPECT_FALSE(helper.WriteString(kHklm, kKey, "Bad=Name", "x"));

  // Reads the file directly, so the checks do not depend on the helper's own reading.
  const TStrIniFile s = LoadMachineSettings(settings);
  EXPECT_EQ(s.ReadString(kKey, "Server", ""), "sql01 \"quoted\" $(id) `x`");
  EXPECT_EQ(s.ReadString(kKey, "LogFile", ""), "C:\\_Vardex_Log.txt");
  EXPECT_EQ(s.ReadInteger(kKey, "PortETH", 0), 4001);
  EXPECT_EQ(s.ReadInteger(kKey, "MaxPocetSQLSpojeni", 0), -5);
  EXPECT_TRUE(s.ReadBool(kKey, "Logovat", false));
  EXPECT_FALSE(s.ReadBool(kKey, "Zbytek", true));
  EXPECT_FALSE(s.ValueExists(kKey, "Gone"));
}

TEST(PrivilegedOperations, WritesTheSettingsFile) {
  TempFolder dir;
  TestServiceControl services;
  PrivilegedOperations helper(dir / "registry.ini", services);
  ExpectWritesRoundTrip(helper, dir / "registry.ini");
}

TEST(PrivilegedOperations, RunsOnlyTheServiceToolCommands) {
  TempFolder dir;
  TestServiceControl services;
  PrivilegedOperations helper(dir / "registry.ini", services);
  // A command not in sc.exe form, or one naming another service, returns nonzero and sets
  // LastError, and the service control never sees it.
  EXPECT_NE(helper.RunCommand("/bin/sh -c reboot"), 0);
  EXPECT_NE(helper.RunCommand("sc.exe start OtherService"), 0);
  EXPECT_FALSE(helper.LastError().empty());
  EXPECT_TRUE(services.Executed().empty());

  // Starting the service fails until a create command has been run.
  EXPECT_NE(helper.RunCommand("sc.exe start VardexService"), 0);  // not installed yet
  EXPECT_EQ(helper.RunCommand("sc.exe create VardexService start= auto type= own error= normal "
                              "binPath= \"/bin/true\" DisplayName= \"Vardex\""),
            0);
  EXPECT_EQ(helper.RunCommand("sc.exe start VardexService"), 0);
  EXPECT_EQ(services.State(), ssRunning);
}

TEST(PrivilegedOperations, RunValueIsTheTrayManagersAutostartEntry) {
  TempFolder dir;
  TestServiceControl services;
  // The third argument is the folder that autostart entries are written to.
  PrivilegedOperations helper(dir / "registry.ini", services, dir / "autostart");
  const std::string entry = AutostartEntryPath(dir / "autostart");
  // A Run value of kRunValueName holding a quoted absolute path to an existing program becomes a
  // desktop autostart entry instead of a settings value.
  EXPECT_TRUE(helper.WriteString(kHklm, kRunKey, kRunValueName, "\"/bin/true\""));
  EXPECT_EQ(ReadFile(entry),
            "[Desktop Entry]\nType=Application\nName=Vardex - Manager\nExec=\"/bin/true\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Refused: another value name, an unquoted path with arguments, a relative path, shell
  // characters inside the quotes, and a path to a missing file.
  const std::pair<std::string, std::string> refused[] = {
      {"Other", "\"/bin/true\""},       {kRunValueName, "/bin/true --evil"},
      {kRunValueName, "\"relative\""},  {kRunValueName, "\"/bin/true$(id)\""},
      {kRunValueName, dir / "missing"},
  };
  for (const auto& [name, value] : refused) {
    EXPECT_FALSE(helper.WriteString(kHklm, kRunKey, name, value)) << name << " " << value;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.ini"));  // never lands in the settings
  // The key is given in lower case and still removes the entry, so the Run key is matched
  // regardless of case.
  helper.DeleteValue(kHklm, "software\\microsoft\\windows\\currentversion\\run", kRunValueName);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

class Kelvar : public ::testing::Test {
 protected:
  void SetUp() override {
    // VARDEX_BIN must name a folder holding an executable kelvar; otherwise every Kelvar test
    // fails in setup.
    const char* bin = std::getenv("VARDEX_BIN");
    ASSERT_NE(bin, nullptr) << "VARDEX_BIN names the program folder";
    bin_ = bin;
    kelvar_ = bin_ + "/kelvar";
    ASSERT_EQ(::access(kelvar_.c_str(), X_OK), 0) << kelvar_;
  }
  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), kelvar_);
    return RunProgram(args, out);
  }
  std::string bin_, kelvar_;
};

TEST_F(Kelvar, RoundTripThroughTheProgram) {
  TempFolder dir;
  ScopedEnv registry("VARDEX_REGISTRY", dir / "registry.ini");
  // A newline in a string comes back as "\r\n", and a backslash stays as it is.
  EXPECT_EQ(Run({"write-string", kHklm, kKey, "Server", "line1\nline2 \\ end"}), 0);
  EXPECT_EQ(Run({"write-integer", kHklm, kKey, "PortETH", "4001"}), 0);
  // Booleans are written as "-1" for true and "0" for false; "yes" is among the refused arguments
  // below.
  EXPECT_EQ(Run({"write-boolean", kHklm, kKey, "Logovat", "-1"}), 0);
  EXPECT_EQ(Run({"write-boolean", kHklm, kKey, "Zbytek", "0"}), 0);
  EXPECT_EQ(Run({"write-string", kHklm, kKey, "Gone", "x"}), 0);
  EXPECT_EQ(Run({"delete-value", kHklm, kKey, "Gone"}), 0);
  const TStrIniFile s = LoadMachineSettings(dir / "registry.ini");
  EXPECT_EQ(s.ReadString(kKey, "Server", ""), "line1\r\nline2 \\ end");
  EXPECT_EQ(s.ReadInteger(kKey, "PortETH", 0), 4001);
  EXPECT_TRUE(s.ReadBool(kKey, "Logovat", false));
  EXPECT_FALSE(s.ReadBool(kKey, "Zbytek", true));
  EXPECT_FALSE(s.ValueExists(kKey, "Gone"));

  // Refused calls: no arguments, a missing value, "12x", "yes", another root key, a name with "=",
  // and an unknown verb.
  const std::vector<std::string> failing[] = {
      {},
      {"write-string", kHklm, kKey, "Server"},
      {"write-integer", kHklm, kKey, "PortETH", "12x"},
      {"write-boolean", kHklm, kKey, "Logovat", "yes"},
      {"write-string", "HKEY_CURRENT_USER", kKey, "Server", "x"},
      {"write-string", kHklm, kKey, "a=b", "x"},
      {"format-disk"},
  };
  const std::string before = ReadFile(dir / "registry.ini");
  for (const auto& args : failing) EXPECT_NE(Run(args), 0) << (args.empty() ? "" : args[0]);
  // No refused call may change the settings file in any byte.
  EXPECT_EQ(ReadFile(dir / "registry.ini"), before);
}

// A stand-in systemctl, a service program, and a service user the machine has, with settings and
// folders of the test's own: a service creation never reaches the machine's users, /etc or /var.
struct OwnServiceSetup {
  // Members are initialized in declaration order, so systemctl exists before ctl and units read
  // its paths, and user is looked up before service_user reads it.
  explicit OwnServiceSetup(const TempFolder& dir)
      : systemctl(dir),
        ctl("VARDEX_SYSTEMCTL", systemctl.program()),
        units("VARDEX_SYSTEMD_UNIT_DIR", systemctl.units()),
        user(::getpwuid(::geteuid() == 0 ? 65534 : ::geteuid())),
        service_user("VARDEX_SERVICE_USER", user ? user->pw_name : "nobody"),
        useradd("VARDEX_USERADD", dir / "no-useradd"),
        registry("VARDEX_REGISTRY", dir / "registry.ini"),
        eventlog("VARDEX_EVENTLOG", dir / "eventlog"),
        program(dir / "vardex") {
    WriteFile(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
  }
  FakeSystemctl systemctl;
  ScopedEnv ctl, units;
  const passwd* user;
  ScopedEnv service_user, useradd, registry, eventlog;
  const std::string program;
};

TEST_F(Kelvar, RunCommandDrivesSystemdAndRefusesTheRest) {
  TempFolder dir;
  OwnServiceSetup own(dir);
  ASSERT_NE(own.user, nullptr);
  FakeSystemctl& systemctl = own.systemctl;
  const std::string& program = own.program;

  // The create line comes from ServiceToolCommand, the same form the in-process test writes by
  // hand.
  const ServiceToolCommand create(ServiceToolCommand::kCreate, program);
  EXPECT_EQ(Run({"run-command", create.CommandLine()}), 0);
  EXPECT_TRUE(std::filesystem::exists(systemctl.units() + "/VardexService.service"));
  EXPECT_EQ(Run({"run-command", "sc.exe start VardexService"}), 0);
  EXPECT_EQ(Run({"run-command", "sc.exe stop VardexService"}), 0);
  EXPECT_EQ(Run({"run-command", "sc.exe delete VardexService"}), 0);
  EXPECT_FALSE(std::filesystem::exists(systemctl.units() + "/VardexService.service"));

  const std::string marker = dir / "pwned";
  // Refused: a plain shell command, a start line followed by another command, another service, and
  // a bare "sc.exe"; none of them may create the marker.
  for (const std::string& line : {"touch " + marker, "sc.exe start VardexService; touch " + marker,
                                  std::string("sc.exe start ssh"), std::string("sc.exe")}) {
    EXPECT_NE(Run({"run-command", line}), 0) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Create runs daemon-reload and enable, delete runs disable and daemon-reload, and the refused
  // lines add no call at all.
  EXPECT_EQ(systemctl.Calls(),
            "daemon-reload\nenable VardexService.service\nstart VardexService.service\n"
            "stop VardexService.service\ndisable VardexService.service\ndaemon-reload\n");
}

// A creation that systemd does not take leaves no unit behind, and a removal without a running
// systemd that removed the unit is a success.
TEST_F(Kelvar, FailedCreationLeavesNothingAndRemovalWithoutSystemdSucceeds) {
  TempFolder dir;
  OwnServiceSetup own(dir);
  ASSERT_NE(own.user, nullptr);
  FakeSystemctl& systemctl = own.systemctl;
  const std::string& program = own.program;
  const std::string unit = systemctl.units() + "/VardexService.service";
  const std::string create = ServiceToolCommand(ServiceToolCommand::kCreate, program).CommandLine();

  // When daemon-reload fails, nothing else is called; when enable fails, the creation is undone
  // with disable and another daemon-reload.
  const std::pair<const char*, const char*> failures[] = {
      {"daemon-reload\n", "daemon-reload\n"},
      {"enable\n",
       "daemon-reload\nenable VardexService.service\ndisable VardexService.service\n"
       "daemon-reload\n"}};
  for (const auto& [failing, calls] : failures) {
    SCOPED_TRACE(failing);
    // Clearing the log each round makes Calls show only that round's calls.
    std::filesystem::remove(dir / "systemctl.log");
    systemctl.SetFailing(failing);
    EXPECT_NE(Run({"run-command", create}), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(systemctl.Calls(), calls);
  }

  systemctl.WithoutSystemd();
  std::filesystem::create_directories(systemctl.units());
  // Places the unit file by hand, as a creation would leave it, while no systemd runs.
  WriteFile(unit, SystemdServiceControl::UnitText(
                      ServiceToolCommand(ServiceToolCommand::kCreate, program)));
  EXPECT_EQ(Run({"run-command", "sc.exe delete VardexService"}), 0);
  EXPECT_FALSE(std::filesystem::exists(unit));
  // With the unit file gone, a second delete has nothing to act on and fails.
  EXPECT_NE(Run({"run-command", "sc.exe delete VardexService"}), 0);  // nothing left to delete

  // With systemd running, a unit it still knows after a failed reload is not reported removed.
  systemctl.SetFailing("daemon-reload\n");
  // "show" now reports the unit as loaded, so the delete must not count as a success.
  systemctl.SetShow("LoadState=loaded\nActiveState=inactive\n");
  WriteFile(unit, "[Unit]\n");
  EXPECT_NE(Run({"run-command", "sc.exe delete VardexService"}), 0);
}

TEST_F(Kelvar, RealHelperRunsKelvarDirectlyAsRoot) {
  // Without root the helper would ask for rights through pkexec, which a test cannot answer.
  if (::geteuid() != 0) GTEST_SKIP() << "not root: the helper would ask through pkexec";
  TempFolder dir;
  ScopedEnv registry("VARDEX_REGISTRY", dir / "registry.ini");
  KelvarPrivilegedObject helper(bin_);
  ExpectWritesRoundTrip(helper, dir / "registry.ini");
  // The real helper refuses a command for another service just as the in-process one does.
  EXPECT_NE(helper.RunCommand("sc.exe start NotOurs"), 0);
}

}  // namespace
}  // namespace vardex
