#include "platform/machine_settings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "temp_folder.h"

namespace vardex {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::WriteFile;

const std::string kKey = "Software\\Norvik\\Vardex\\Pripojeni";

TEST(MachineSettings, PathComesFromTheEnvironment) {
  {
    ScopedEnv env("VARDEX_REGISTRY", "/tmp/elsewhere.ini");
    EXPECT_EQ(MachineSettingsPath(), "/tmp/elsewhere.ini");
  }
  ScopedEnv empty("VARDEX_REGISTRY", "");
  EXPECT_EQ(MachineSettingsPath(), "/etc/vardex/registry.ini");
}

TEST(MachineSettings, DamagedFilesReadAsDefaults) {
  TempFolder dir;
  std::string binary;
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  struct Case {
    const char* what;
    std::string content;
    int port;
  };
  const Case cases[] = {
      {"binary", binary, 1234},
      {"truncated inside the header", "[Software\\Norvik\\Vardex\\Prip", 1234},
      {"truncated inside a value", "[" + kKey + "]\nServer=abc\nPort", 1234},
      {"duplicate sections find the first",
       "[" + kKey + "]\nPortETH=5\n[" + kKey + "]\nPortETH=6\n", 5},
      {"value not a number", "[" + kKey + "]\nPortETH=12x\n", 1234},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "registry.ini", c.content);
    const TStrIniFile s = LoadMachineSettings(dir / "registry.ini");
    EXPECT_EQ(s.ReadInteger(kKey, "PortETH", 1234), c.port) << c.what;
  }
  EXPECT_EQ(LoadMachineSettings(dir / "missing.ini").ReadString(kKey, "Server", "d"), "d");
}

TEST(MachineSettings, WritesAndDeletesKeepTheRest) {
  TempFolder dir;
  const std::string path = dir / "etc/vardex/registry.ini";  // folders are created
  WriteMachineValue(path, kKey, "Server", "sql01\\inst");
  WriteMachineValue(path, kKey, "PortETH", "4001");
  WriteMachineValue(path, "Software\\Norvik\\Vardex\\Logovani", "Logovat", "1");
  DeleteMachineValue(path, kKey, "PortETH");
  DeleteMachineValue(path, kKey, "NotThere");
  const TStrIniFile s = LoadMachineSettings(path);
  EXPECT_EQ(s.ReadString(kKey, "Server", ""), "sql01\\inst");
  EXPECT_EQ(s.ReadInteger(kKey, "PortETH", 1234), 1234);
  EXPECT_TRUE(s.ReadBool("software\\norvik\\vardex\\logovani", "logovat", false));
  EXPECT_EQ(ReadFile(path), "[" + kKey +
                                "]\nServer=sql01\\\\inst\n\n[Software\\Norvik\\Vardex\\Logovani]\n"
                                "Logovat=1\n\n");
}

TEST(MachineSettings, NamesThatWouldChangeTheFileAreRefused) {
  TempFolder dir;
  const std::string path = dir / "registry.ini";
  WriteMachineValue(path, kKey, "Server", "keep");
  const std::pair<std::string, std::string> bad[] = {
      {kKey, "a=b"},     {kKey, "[Other]"}, {kKey, ";comment"},    {kKey, "two\nlines"}, {kKey, ""},
      {kKey, " padded"}, {"", "Server"},    {"Key\n[Other]", "x"}, {kKey + "\r", "x"},
  };
  for (const auto& [key, name] : bad) {
    EXPECT_THROW(WriteMachineValue(path, key, name, "v"), InvalidSettingName) << key << "|" << name;
  }
  EXPECT_EQ(ReadFile(path), "[" + kKey + "]\nServer=keep\n\n");
  // Values are stored encoded, so line breaks in them cannot add lines.
  WriteMachineValue(path, kKey, "Server", "x\n[Other]\nA=1");
  const TStrIniFile s = LoadMachineSettings(path);
  EXPECT_EQ(s.ReadString(kKey, "Server", ""), "x\r\n[Other]\r\nA=1");
  EXPECT_FALSE(s.SectionExists("Other"));
}

TEST(MachineSettings, ConcurrentWritersLoseNothing) {
  TempFolder dir;
  const std::string path = dir / "registry.ini";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        WriteMachineValue(path, kKey, "v" + std::to_string(w) + "_" + std::to_string(i), "x");
      }
    });
  }
  for (auto& t : writers) t.join();
  std::vector<std::string> names;
  LoadMachineSettings(path).ReadSection(kKey, names);
  EXPECT_EQ(names.size(), 80u);
}

}  // namespace
}  // namespace vardex
