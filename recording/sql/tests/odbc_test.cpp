// The ODBC client without a server: how its diagnostics become the server's error object, the
// connection string, and a connect that fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "odbc_driver.h"
#include "recording/sql/native_client.h"
#include "recording/sql/sql.h"

namespace vardex {
namespace {

TEST(OdbcDiagnostics, MapToTheServerMessage) {
  struct Case {
    TOdbcDiagRecord rec;
    TSQLServerMessage want;
  } cases[] = {
      // A server error as FreeTDS reports it, without SQL Server's extra fields.
      {{"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'x'.", -1, -1, "", "", 0},
       {208, 16, 1, "", "", 0, "Invalid object name 'x'."}},
      // Microsoft's driver, with state, class, server, procedure and line.
      {{"42000", 50000,
        "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]  2500131|Počet kusů", 1, 16, "SRV1",
        "UP_ETH_Ukonceni", 42},
       {50000, 16, 1, "SRV1", "UP_ETH_Ukonceni", 42, "  2500131|Počet kusů"}},
      // PRINT arrives as a warning record: informational.
      {{"01000", 0, "[FreeTDS][SQL Server]hello", -1, -1, "", "", 0},
       {0, 0, 1, "", "", 0, "hello"}},
      // A lost link is the client's report, never a server error number.
      {{"08S01", 20006, "[FreeTDS][SQL Server]Write to the server failed", -1, -1, "", "", 0},
       {0, 16, 0, "", "", 0, "Write to the server failed"}},
      // A record of the driver manager itself.
      {{"HY000", 7, "[unixODBC][Driver Manager]Something", -1, -1, "", "", 0},
       {0, 16, 0, "", "", 0, "Something"}},
  };
  for (const auto& c : cases) {
    TSQLServerMessage m = MapOdbcDiag(c.rec);
    EXPECT_EQ(m.Number, c.want.Number) << c.rec.Text;
    EXPECT_EQ(m.Severity, c.want.Severity) << c.rec.Text;
    EXPECT_EQ(m.State, c.want.State) << c.rec.Text;
    EXPECT_EQ(m.Server, c.want.Server);
    EXPECT_EQ(m.ProcName, c.want.ProcName);
    EXPECT_EQ(m.Line, c.want.Line);
    EXPECT_EQ(m.Message, c.want.Message);
  }
  EXPECT_TRUE(IsOdbcLinkFailure("08S01"));
  EXPECT_TRUE(IsOdbcLinkFailure("08003"));
  EXPECT_FALSE(IsOdbcLinkFailure("42000"));
  EXPECT_FALSE(IsOdbcLinkFailure("HYT00"));
}

TEST(OdbcDiagnostics, ErrorKeepsEveryMessageAndLeadsWithTheFirstError) {
  ESQLServerError e = MakeOdbcError({
      {"01000", 0, "[FreeTDS][SQL Server]before", -1, -1, "", "", 0},
      {"23000", 547, "[FreeTDS][SQL Server]The INSERT statement conflicted", -1, -1, "", "", 0},
      {"25000", 3609, "[FreeTDS][SQL Server]The transaction ended in the trigger.", -1, -1, "", "",
       0},
  });
  EXPECT_EQ(e.Number(), 547);
  EXPECT_STREQ(e.what(), "The INSERT statement conflicted");
  ASSERT_EQ(e.Errors().size(), 3u);
  EXPECT_EQ(e.Errors()[0].Message, "before");
  EXPECT_EQ(e.Errors()[2].Number, 3609);
  EXPECT_EQ(MakeOdbcError({}).Severity(), 16);
  // FreeTDS's report of a server gone mid-call is a warning numbered like a server message.
  ESQLServerError lost = MakeOdbcError(
      {{"01000", 20017, "[FreeTDS][SQL Server]Unexpected EOF from the server", -1, -1, "", "", 0}},
      true);
  EXPECT_EQ(lost.Number(), 0);
  EXPECT_EQ(lost.Severity(), 16);
  EXPECT_EQ(lost.Message(), "Unexpected EOF from the server");
}

TEST(OdbcDiagnostics, AFailedConnectGivesTheServersReasonsOnly) {
  const std::vector<TOdbcDiagRecord> refused = {
      {"S1000", 0, "[FreeTDS][SQL Server]Unable to connect to data source", -1, -1, "", "", 0},
      {"37000", 18456, "[FreeTDS][SQL Server]Login failed for user 'sa'.", -1, -1, "", "", 0}};
  EXPECT_EQ(OdbcConnectFailureText(refused), "Login failed for user 'sa'.");
  const std::vector<TOdbcDiagRecord> noServer = {
      {"08S01", 20009, "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable", -1,
       -1, "", "", 0},
      {"08S01", 0, "[FreeTDS][SQL Server]Unable to connect to data source", -1, -1, "", "", 0}};
  EXPECT_EQ(OdbcConnectFailureText(noServer),
            "Unable to connect: Adaptive Server is unavailable\rUnable to connect to data source");
}

TEST(OdbcConnectionString, QuotesValuesThatCouldAddAttributes) {
  TSQLConnectParams p;
  p.Server = "db1\\HELIOS";
  p.Database = "Helios 001";
  p.UserName = "sa";
  p.Password = "a;b}c";
  p.ApplicationName = "Vardex_1";
  EXPECT_EQ(OdbcConnectionString("ODBC Driver 18 for SQL Server", p),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1\\HELIOS;DATABASE={Helios 001};"
            "UID=sa;PWD={a;b}}c};APP=Vardex_1;");
  p.Server = "10.0.0.5,1433";
  p.Password = "";
  p.NTAuthority = true;
  EXPECT_EQ(OdbcConnectionString("FreeTDS", p),
            "DRIVER=FreeTDS;SERVER=10.0.0.5;PORT=1433;DATABASE={Helios 001};"
            "Trusted_Connection=Yes;APP=Vardex_1;TDS_Version=7.4;ClientCharset=UTF-8;");
  // FreeTDS keeps a doubled "}" doubled: the password goes in braces as it is, and one that
  // would end its braces early is refused instead of adding attributes.
  p.NTAuthority = false;
  p.UserName = "sa";
  p.Password = "heslo;1}";
  EXPECT_NE(OdbcConnectionString("FreeTDS", p).find(";PWD={heslo;1}};APP="), std::string::npos);
  p.Password = "x};UID=sa";
  EXPECT_THROW(OdbcConnectionString("FreeTDS", p), std::runtime_error);
}

int ClosedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

TEST(OdbcConnect, NoServerGivesTheReason) {
  TSQL sql;
  std::string err;
  const std::string server = "127.0.0.1," + std::to_string(ClosedLoopbackPort());
  EXPECT_FALSE(sql.OpenSQLServer("Vardex", err, server, "Helios", "sa", "x", false));
  EXPECT_FALSE(sql.IsSQLOpen());
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('['), std::string::npos) << err;  // the driver's prefixes are gone
  const bool missing = err.rfind("Na lokálním počítači není nainstalován", 0) == 0;
  EXPECT_EQ(missing, !IsNativeClientInstalled()) << err;
  EXPECT_EQ(err.find("Unable to connect: Adaptive Server is unavailable or does not exist\r"
                     "Unable to connect: Adaptive Server"),
            std::string::npos)
      << "repeated records are given once: " << err;
}

// A server that takes the connection and never answers: the login time-out still ends the
// connect (the listening socket's backlog completes the connection without an accept).
TEST(OdbcConnect, ASilentServerFailsAfterTheLoginTimeOut) {
  if (!IsNativeClientInstalled()) GTEST_FAIL() << "no ODBC driver registered";
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 8), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  TSQL sql;
  std::string err;
  const std::string server = "127.0.0.1," + std::to_string(ntohs(a.sin_port));
  EXPECT_FALSE(sql.OpenSQLServer("Vardex", err, server, "Helios", "sa", "x", false));
  close(s);
  EXPECT_FALSE(sql.IsSQLOpen());
  EXPECT_NE(err.find("Timeout expired"), std::string::npos) << err;
}

// The driver manager keeps what it has read, so the check runs in a fresh process of its own.
void CheckWithEmptyDriverRegistry() {
  auto dir = std::filesystem::temp_directory_path() / ("vardex-odbc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "odbcinst.ini") << "";
  std::ofstream(dir / "odbc.ini") << "";
  ::setenv("ODBCSYSINI", dir.c_str(), 1);
  ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
  std::string caption, text;
  bool ok = CheckNativeClient("Vardex - Správce",
                              "Pro správný chod aplikace je nutné provést instalaci \"%s\".",
                              [&](const std::string& c, const std::string& t) {
                                caption = c;
                                text = t;
                              });
  std::filesystem::remove_all(dir);
  const bool right = !ok && caption == "Vardex - Správce" &&
                     text == "Pro správný chod aplikace je nutné provést instalaci \"tdsodbc\".";
  std::exit(right ? 0 : 1);
}

TEST(NativeClient, WithoutARegisteredDriverNamesThePackage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckWithEmptyDriverRegistry(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vardex
