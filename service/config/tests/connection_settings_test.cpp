/*
 * Checks how connection and log settings are read from and written to the machine settings, and
 * who may manage the service. The read tests build an in-memory ini and check trimming, defaults,
 * fallbacks and scrambled values. The write tests go through PrivilegedOperations into a file in a
 * per-test temporary folder, then read that file back. A helper that refuses every write checks
 * that the failure surfaces as EInsufficientRights.
 */
#include "config/connection_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/scramble.h"
#include "platform/machine_settings.h"
#include "strini/str_ini_file.h"

namespace vardex {
namespace {

const std::string kKey = kPripojeniKey;

// Puts the given key=value lines under the connection section header, so a test states only its
// values.
TStrIniFile Registry(const std::string& lines) { return TStrIniFile("[" + kKey + "]\n" + lines); }

TEST(ReadConnectionSettings, DefaultsWhenNothingIsStored) {
  // An ini with no sections stands for a machine where nothing was ever stored, so every field
  // must hold its built-in default.
  const TConnectionSettings s = ReadConnectionSettings(TStrIniFile());
  EXPECT_EQ(s.FServer, "");
  EXPECT_EQ(s.FLogin, "");
  EXPECT_EQ(s.FPassw, "");
  EXPECT_EQ(s.FPomSezDB, "");
  EXPECT_EQ(s.FPortETH, 1234);
  EXPECT_EQ(s.FTimeOutToDisconnect, 15);
  EXPECT_EQ(s.FMaxPocetSQLSpojeni, 10);
  EXPECT_EQ(s.FMetrikyPort, 9722);
  EXPECT_EQ(s.FMetrikyAdresa, "127.0.0.1");
  EXPECT_FALSE(s.FOmezeni);
  EXPECT_EQ(s.FSkupina, "");
  // No built-in remote-management password: nothing is accepted.
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "");
  EXPECT_FALSE(PasswordMatches(s.FHesloVzdaleneSpravy, ""));
  const TLogSettings log = ReadLogSettings(TStrIniFile());
  EXPECT_FALSE(log.FLogovat);
  EXPECT_EQ(log.FLogFile, "");
  EXPECT_TRUE(log.FZbytek);
}

TEST(ReadConnectionSettings, ReadingRules) {
  // The values carry spaces on purpose: each is trimmed on reading, and scrambled values are
  // trimmed before they are unscrambled, as the spaces around Parametry3 show.
  const TConnectionSettings s = ReadConnectionSettings(
      Registry("Server=  sql01\\prod  \n"
               "Login= vardex \n"
               "DB= Vyroba , Sklad \n"
               "Parametry=\n"
               "Parametry2=" +
               Scramble(kRegistryKey, "X  Mistri ") +
               "\n"
               "Parametry3=  " +
               Scramble(kRegistryKey, "vzdalene") +
               "  \n"
               "PortETH=4001\nTimeOutToDisconnect=30\nMaxPocetSQLSpojeni=0\n"));
  EXPECT_EQ(s.FServer, "sql01\\prod");
  EXPECT_EQ(s.FLogin, "vardex");
  EXPECT_EQ(s.FPomSezDB, "Vyroba,Sklad");
  EXPECT_EQ(s.FPassw, "");  // empty stays empty
  // Parametry2 unscrambles to "X  Mistri ": the leading X sets FOmezeni, and the rest, trimmed,
  // becomes FSkupina.
  EXPECT_TRUE(s.FOmezeni);
  EXPECT_EQ(s.FSkupina, "Mistri");
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "vzdalene");
  EXPECT_EQ(s.FPortETH, 4001);
  EXPECT_EQ(s.FTimeOutToDisconnect, 30);
  // MaxPocetSQLSpojeni=0 is not taken and falls back to 10, as -5 does below, while 3 is kept.
  EXPECT_EQ(s.FMaxPocetSQLSpojeni, 10);

  EXPECT_EQ(ReadConnectionSettings(Registry("MaxPocetSQLSpojeni=-5\n")).FMaxPocetSQLSpojeni, 10);
  EXPECT_EQ(ReadConnectionSettings(Registry("MaxPocetSQLSpojeni=3\n")).FMaxPocetSQLSpojeni, 3);
  const TConnectionSettings metrics =
      ReadConnectionSettings(Registry("MetrikyPort=0\nMetrikyAdresa= 0.0.0.0 \n"));
  // Unlike the connection count, a metrics port of 0 is kept; only an empty address falls back to
  // 127.0.0.1.
  EXPECT_EQ(metrics.FMetrikyPort, 0);
  EXPECT_EQ(metrics.FMetrikyAdresa, "0.0.0.0");
  EXPECT_EQ(ReadConnectionSettings(Registry("MetrikyAdresa=\n")).FMetrikyAdresa, "127.0.0.1");
  // A damaged password reads as the marker, which no login accepts.
  const TConnectionSettings damaged =
      ReadConnectionSettings(Registry("Parametry=M123\nParametry2=M1\nParametry3=M99\n"));
  EXPECT_EQ(damaged.FPassw, kScrambleMarker);
  EXPECT_FALSE(damaged.FOmezeni);
  EXPECT_FALSE(PasswordMatches(damaged.FHesloVzdaleneSpravy, kScrambleMarker));
  // Only a leading X restricts: group text starting with O leaves FOmezeni false, as a damaged
  // Parametry2 does.
  EXPECT_FALSE(
      ReadConnectionSettings(Registry("Parametry2=" + Scramble(kRegistryKey, "OMistri") + "\n"))
          .FOmezeni);
}

// A helper that refuses everything, as after a refused elevation.
class RefusingHelper : public IMyPrivilegedObject {
 public:
  // Every command reports status 126, every write returns false and deletion does nothing, so any
  // attempt to store settings fails.
  int RunCommand(const std::string&) override { return 126; }
  bool WriteString(const std::string&, const std::string&, const std::string&,
                   const std::string&) override {
    return false;
  }
  bool WriteInteger(const std::string&, const std::string&, const std::string&, int) override {
    return false;
  }
  bool WriteBool(const std::string&, const std::string&, const std::string&, bool) override {
    return false;
  }
  void DeleteValue(const std::string&, const std::string&, const std::string&) override {}
};

class WriteSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so separate test processes and tests
    // never share a registry file; TearDown removes the folder with its contents.
    dir_ = std::filesystem::temp_directory_path() /
           ("vardex-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path() const { return (dir_ / "registry.ini").string(); }
  std::filesystem::path dir_;
};

TEST_F(WriteSettings, ConnectionSettingsRoundTrip) {
  TestServiceControl services;
  PrivilegedOperations helper(Path(), services);
  // The arguments in order are server, login, remote-management password, group, restriction,
  // connection count, time-out, port, database list and SQL password; the surrounding spaces must
  // be trimmed on writing.
  WriteConnectionSettings(helper, " sql01 ", " vardex ", "vzdalene heslo", " Mistri ", true, 7, 20,
                          4001, " Vyroba,Sklad ", "sql heslo");
  const TStrIniFile stored = LoadMachineSettings(Path());
  EXPECT_EQ(stored.ReadString(kKey, "Server", ""), "sql01");
  // The SQL password is stored scrambled: the text starts with M and contains no plain copy of the
  // password.
  EXPECT_EQ(stored.ReadString(kKey, "Parametry", "")[0], 'M');
  EXPECT_EQ(stored.ReadString(kKey, "Parametry", "").find("sql heslo"), std::string::npos);
  // The group is stored as one scrambled text, X for the restriction followed by the trimmed name,
  // which is the layout the reader takes apart.
  EXPECT_EQ(Unscramble(kRegistryKey, stored.ReadString(kKey, "Parametry2", "")), "XMistri");

  const TConnectionSettings s = ReadConnectionSettings(stored);
  EXPECT_EQ(s.FServer, "sql01");
  EXPECT_EQ(s.FLogin, "vardex");
  EXPECT_EQ(s.FPassw, "sql heslo");
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "vzdalene heslo");
  EXPECT_TRUE(s.FOmezeni);
  EXPECT_EQ(s.FSkupina, "Mistri");
  EXPECT_EQ(s.FMaxPocetSQLSpojeni, 7);
  EXPECT_EQ(s.FTimeOutToDisconnect, 20);
  EXPECT_EQ(s.FPortETH, 4001);
  EXPECT_EQ(s.FPomSezDB, "Vyroba,Sklad");

  WriteLogSettings(helper, true, "/var/log/vardex.txt", false);
  const TLogSettings log = ReadLogSettings(LoadMachineSettings(Path()));
  EXPECT_TRUE(log.FLogovat);
  EXPECT_EQ(log.FLogFile, "/var/log/vardex.txt");
  EXPECT_FALSE(log.FZbytek);
}

TEST_F(WriteSettings, RefusedHelperRaisesTheRightsError) {
  RefusingHelper helper;
  try {
    // The first refused write must end the call with EInsufficientRights carrying this exact
    // message; reaching FAIL means nothing was thrown.
    WriteConnectionSettings(helper, "s", "l", "p", "", false, 10, 15, 1234, "DB", "x");
    FAIL() << "no error raised";
  } catch (const EInsufficientRights& e) {
    EXPECT_STREQ(e.what(), "K vykonání dané akce nemáte dostatečná oprávnění.");
  }
  EXPECT_THROW(WriteLogSettings(helper, true, "", true), EInsufficientRights);
}

TEST(UserMayManage, RestrictionAdmitsAdministratorsAndTheGroup) {
  TConnectionSettings open;
  TConnectionSettings restricted;
  restricted.FOmezeni = true;
  restricted.FSkupina = "Mistri";
  TConnectionSettings admins_only = restricted;
  admins_only.FSkupina = "";
  struct Case {
    const TConnectionSettings* settings;
    std::vector<std::string> groups;
    bool administrator;
    bool may;
  };
  // A group must match a whole name without regard to case, so mistri2 and xmistri fail. The
  // administrator flag or an Administrators group always admits, and an empty group list is
  // refused. A restriction with no group admits administrators only.
  const Case cases[] = {
      {&open, {"users"}, false, true},        {&restricted, {"users", "mistri"}, false, true},
      {&restricted, {"MISTRI"}, false, true}, {&restricted, {"mistri2", "xmistri"}, false, false},
      {&restricted, {"users"}, true, true},   {&restricted, {"Administrators"}, false, true},
      {&restricted, {}, false, false},        {&admins_only, {"users"}, false, false},
      {&admins_only, {"users"}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserMayManage(*c.settings, c.groups, c.administrator), c.may)
        << (c.groups.empty() ? "" : c.groups[0]) << " admin=" << c.administrator;
  }
}

}  // namespace
}  // namespace vardex

// Names are split at commas and trimmed, and empty ones are dropped. A repeat that differs only in
// case is dropped too, keeping the first spelling and the order.
TEST(DatabaseNames, TrimsAndDropsEmptyNamesAndRepeatsKeepingTheFirst) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"Vyroba", {"Vyroba"}},
      {" Vyroba , Sklad ", {"Vyroba", "Sklad"}},
      {"Vyroba,,vyroba, ,Sklad,VYROBA", {"Vyroba", "Sklad"}},
      {",Sklad,", {"Sklad"}},
  };
  for (const auto& [list, names] : cases) EXPECT_EQ(vardex::DatabaseNames(list), names) << list;
}
