// vardex-sqlcmd as a user runs it: switches, output and exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// status stays -1 when popen fails or the program did not exit normally.
struct Outcome {
  std::string out;
  int status = -1;
};

Outcome sqlcmd(const std::string& args) {
  const char* bin = std::getenv("VARDEX_BIN");
  // VARDEX_BIN names the folder holding the binary, defaulting to the current directory; 2>&1 puts
  // stderr into out, so the error text can be compared.
  std::string cmd = std::string(bin ? bin : ".") + "/vardex-sqlcmd " + args + " 2>&1";
  Outcome r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  // Only a normal exit yields a status; a signal leaves -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class SqlcmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a data
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("localdb_sqlcmd_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Single quotes stop the shell from touching the backslash of (localdb)\folder.
    const std::string folder = "-S '(localdb)\\" + dir_.string() + "'";
    // -b makes a failed CREATE DATABASE show up as a nonzero status; ASSERT stops the test there.
    ASSERT_EQ(sqlcmd(folder + " -b -Q \"CREATE DATABASE demo\"").status, 0);
    server_ = folder + " -d demo";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string server_;
};

TEST_F(SqlcmdTest, ScriptFileWithGoAndPlainOutput) {
  std::ofstream(dir_ / "s.sql")
      << "CREATE TABLE t(a int, b nvarchar(10))\nGO\nINSERT t VALUES(1, N'x  ')\n"
         "INSERT t VALUES(22, NULL)\ngo\nSET NOCOUNT ON SELECT a, b FROM t ORDER BY a\n";
  Outcome r = sqlcmd(server_ + " -i " + (dir_ / "s.sql").string() + " -h -1 -s '|' -W");
  EXPECT_EQ(r.status, 0);
  // CREATE TABLE prints nothing, and NOCOUNT drops the count for the SELECT; -h -1 hides headers,
  // and -W trims 'x  ' to x.
  EXPECT_EQ(r.out, "\n(1 rows affected)\n\n(1 rows affected)\n1|x\n22|NULL\n");
}

TEST_F(SqlcmdTest, ResultsAndMessagesComeInTheOrderOfTheBatch) {
  Outcome r = sqlcmd(server_ +
                     " -Q \"PRINT 'first' SELECT 1 AS one RAISERROR('second', 16, 2) "
                     "SET NOCOUNT ON SELECT 2 AS two PRINT 'third'\"");
  EXPECT_EQ(r.out,
            "first\none\n---\n1\n\n(1 rows affected)\nMsg 50000, Level 16, State 2, Line 1\n"
            "second\ntwo\n---\n2\nthird\n");
}

TEST_F(SqlcmdTest, HeadersAndRowCount) {
  Outcome r = sqlcmd(server_ + " -Q \"SELECT 1 AS one, N'ab' AS two\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one two\n--- ---\n1   ab\n\n(1 rows affected)\n");
}

TEST_F(SqlcmdTest, ErrorsPrintLikeSqlcmdAndSetTheExitStatusWithB) {
  Outcome r = sqlcmd(server_ + " -Q \"SELECT * FROM missing\"");
  // Without -b an error is printed but the exit status stays 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Msg 208, Level 16, State 1, Line 1\nInvalid object name 'missing'.\n");
  r = sqlcmd(server_ + " -b -Q \"SELECT * FROM missing\"");
  EXPECT_EQ(r.status, 1);
  r = sqlcmd("-S nowhere -Q \"SELECT 1\"");
  EXPECT_NE(r.status, 0);
}

TEST_F(SqlcmdTest, AMissingDatabaseIsRefusedAndNotMade) {
  Outcome r = sqlcmd("-S '(localdb)\\" + dir_.string() + "' -d other -Q \"SELECT 1\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Sqlcmd: Error: Cannot open database \"other\" requested by the login. The login "
            "failed.\n");
  // The refused database must leave no file behind in the folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.sqlite"));
}

}  // namespace
