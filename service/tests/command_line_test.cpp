/*
 * Tests three things: how argument lists map to a program mode and remote settings, the minimum
 * version check for the control, and the order in which prerequisites are checked. Each table case
 * lists its arguments and the expected parse.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardex {
namespace {

TEST(CommandLine, ModesBySwitch) {
  struct Case {
    std::vector<std::string> args;
    TProgramMode mode;
    std::string server, password;
    bool passwordGiven, noLock;
  };
  // Switches take either "/" or "-" in any letter case, and words without a prefix are ignored.
  // "/R" with no server or an empty server gives pmEnd. With "-R host /Konf", Konf wins and the
  // server stays empty.
  const std::vector<Case> cases = {
      {{}, TProgramMode::pmService, "", "", false, false},
      {{"/KONF"}, TProgramMode::pmLocalManager, "", "", false, false},
      {{"-konf"}, TProgramMode::pmLocalManager, "", "", false, false},
      {{"-R", "host", "/Konf"}, TProgramMode::pmLocalManager, "", "", false, false},
      {{"/R"}, TProgramMode::pmEnd, "", "", false, false},
      {{"/r", ""}, TProgramMode::pmEnd, "", "", false, false},
      {{"/R", "10.1.2.3", "-p", "tajne"},
       TProgramMode::pmRemoteManager,
       "10.1.2.3",
       "tajne",
       true,
       false},
      {{"-R", "srv"}, TProgramMode::pmRemoteManager, "srv", "", false, false},
      {{"-nolock"}, TProgramMode::pmService, "", "", false, true},
      {{"Konf", "R"}, TProgramMode::pmService, "", "", false, false},  // not switches
  };
  for (const Case& c : cases) {
    const TCommandLine cl = ParseCommandLine(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(cl.Mode, c.mode);
    EXPECT_EQ(cl.RemoteServer, c.server);
    EXPECT_EQ(cl.RemotePassword, c.password);
    EXPECT_EQ(cl.PasswordGiven, c.passwordGiven);
    EXPECT_EQ(cl.NoLock, c.noLock);
  }
}

// Versions pass from 1.20 upward. Minor numbers compare as numbers, so "1.2" (minor 2) fails and
// "1.100" passes. Trailing text as in "1.20a1" is allowed, while unparseable text or a missing
// value fails.
TEST(CommandLine, ControlVersion) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1.19", false}, {"1.20", true},  {"2.0", true}, {"1.20a1", true},
      {"1.2", false},  {"1", false},    {"", false},   {"x.y", false},
      {"1.100", true}, {"0.99", false}, {"3", true},
  };
  for (const auto& [version, ok] : cases)
    EXPECT_EQ(ControlVersionSufficient(version), ok) << version;
}

TEST(CommandLine, PrerequisitesStopAtTheFirstFailure) {
  std::vector<std::string> asked;
  // Each check records its name when it is called, so the asked list shows the order of the calls.
  auto check = [&](const char* name, bool result) {
    return [&asked, name, result] {
      asked.push_back(name);
      return result;
    };
  };
  TPrerequisites p{check("helper", true), check("control", false),
                   [&] {
                     asked.push_back("version");
                     return std::string("1.20");
                   },
                   check("sql", true)};
  // The control check fails, so the version and sql checks are never asked.
  EXPECT_FALSE(CheckPrerequisites(p));
  EXPECT_EQ(asked, (std::vector<std::string>{"helper", "control"}));

  asked.clear();
  p.ControlRegistered = check("control", true);
  EXPECT_TRUE(CheckPrerequisites(p));
  EXPECT_EQ(asked, (std::vector<std::string>{"helper", "control", "version", "sql"}));
}

TEST(CommandLine, MachineChecksLookIntoTheProgramFolder) {
  // A folder that does not exist holds no registered helper or control.
  const TPrerequisites p = MachinePrerequisites("/nonexistent-vardex-folder");
  EXPECT_FALSE(p.HelperRegistered());
  EXPECT_FALSE(p.ControlRegistered());
  EXPECT_TRUE(ControlVersionSufficient(p.ControlVersion()));  // the library this build carries
}

}  // namespace
}  // namespace vardex
