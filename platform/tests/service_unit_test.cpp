#include "platform/service_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <stdexcept>

#include "platform/process.h"
#include "platform/service_control.h"
#include "temp_folder.h"

namespace vardex {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

struct Analysis {
  int status;
  std::string output;  // standard output and error
};

Analysis SystemdAnalyze(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c", "exec systemd-analyze \"$@\" 2>&1", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  Analysis a;
  a.status = RunProgram(argv, &a.output);
  return a;
}

// The unit a registration writes for these settings, for a program in the test's folder (verify
// wants the program to exist).
std::string WriteUnit(const TempFolder& dir, const std::string& settings) {
  const std::string program = dir / "vardex";
  WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  WriteFile(dir / "registry.ini", settings);
  ServiceSetup setup;
  setup.settings_path = dir / "registry.ini";
  setup.event_store = "/var/log/vardex/eventlog";
  const std::string path = dir / "VardexService.service";
  WriteFile(path, ServiceUnitText(ReadServiceUnit(
                      ServiceToolCommand(ServiceToolCommand::kCreate, program), setup)));
  return path;
}

// systemd itself reads the unit for a SQL Server plant, an embedded database in its default
// folder, and one in a home folder with a log file: no complaint, and an exposure of "OK" or
// better.
TEST(ServiceUnit, SystemdAcceptsItAndRatesItSafe) {
  const char* kPripojeni = "[Software\\Norvik\\Vardex\\Pripojeni]\n";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kPripojeni) + "Server=sql01\\VYROBA\n", "ProtectHome=yes"},
      {std::string(kPripojeni) + "Server=(localdb)\n", "ProtectHome=yes"},
      {std::string(kPripojeni) +
           "Server=(localdb)\\/home/plant/vardex data\n"
           "[Software\\Norvik\\Vardex\\Logovani]\nLogovat=1\nLogFile=/var/log/vardex.txt\n",
       "ProtectHome=read-only"},
  };
  for (const auto& [settings, home] : cases) {
    TempFolder dir;
    const std::string unit = WriteUnit(dir, settings);
    EXPECT_NE(ReadFile(unit).find(home + "\n"), std::string::npos) << ReadFile(unit);

    const Analysis verify = SystemdAnalyze({"verify", unit});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "") << ReadFile(unit);

    const Analysis security = SystemdAnalyze({"security", "--offline=true", unit});
    std::smatch level;
    ASSERT_TRUE(std::regex_search(security.output, level,
                                  std::regex("Overall exposure level for VardexService.service: "
                                             "([0-9.]+) (PERFECT|SAFE|OK)")))
        << security.output;
    EXPECT_LT(std::stod(level[1]), 4.0) << security.output;
  }
}

TEST(ServiceUnit, TheSettingsFoldersBecomeTheWritableOnes) {
  TempFolder dir;
  const std::string unit = ReadFile(
      WriteUnit(dir,
                "[Software\\Norvik\\Vardex\\Pripojeni]\nServer=(LocalDB)\\/srv/vardex/data\n"
                "[Software\\Norvik\\Vardex\\Logovani]\nLogovat=1\nLogFile=/srv/vardex/log.txt\n"));
  EXPECT_NE(unit.find("ReadWritePaths=\"/var/log/vardex/eventlog\" \"/srv/vardex/data\" "
                      "\"-/srv/vardex/log.txt\"\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("Environment=\"VARDEX_REGISTRY=" + dir / "registry.ini" +
                      "\" \"VARDEX_EVENTLOG=/var/log/vardex/eventlog\" "
                      "\"VARDEX_LOCALDB=/srv/vardex/data\"\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("User=vardex\nGroup=vardex\n"), std::string::npos);
}

// The data folder is the service's to own and write: a folder of the system, or one the unit
// could not name as it is, refuses the registration.
TEST(ServiceUnit, AFolderOfTheSystemIsRefused) {
  for (const char* server : {"(localdb)\\/", "(localdb)\\/var/lib", "(localdb)\\/etc/vardex",
                             "(localdb)\\/usr/x/y", "(localdb)\\data", "(localdb)\\/srv/../etc",
                             "(localdb)\\/srv/100%", "(localdb)\\/srv/$X"}) {
    TempFolder dir;
    EXPECT_THROW(
        WriteUnit(dir, std::string("[Software\\Norvik\\Vardex\\Pripojeni]\nServer=") + server),
        std::invalid_argument)
        << server;
  }
}

}  // namespace
}  // namespace vardex
