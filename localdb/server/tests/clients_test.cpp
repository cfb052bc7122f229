// The server as ordinary SQL Server clients meet it with their default settings: pyodbc through
// FreeTDS's ODBC driver (autocommit off, parameters by remote procedure call), unixODBC's isql
// (prepared statements), FreeTDS's tsql, and Node's tedious. Each scenario of pyodbc_client.py
// and tedious_client.js checks itself and prints "ok".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "listener.h"

namespace localdb::tds {
namespace {

constexpr const char* kLogin = "vardex_clients";
constexpr const char* kPassword = "Heslo 42;x";

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error
};

class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("localdb_clients_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto engine = Server::open(dir_ / "data");
    engine->connect("master")->execute("CREATE DATABASE db");
    const BatchResult r = engine->connect("db")->execute(
        "CREATE TABLE t(a int, b nvarchar(20))\n"
        "EXEC('CREATE PROCEDURE add_one @x int, @y int = NULL OUTPUT AS "
        "SET @y = @x + 1 SELECT @y AS y RETURN @y')");
    ASSERT_FALSE(r.hasError());
    listener_ = std::make_unique<Listener>(engine, Credentials{kLogin, kPassword}, "127.0.0.1", 0);
    thread_ = std::thread([this] { listener_->run(); });
  }
  void TearDown() override {
    listener_->stop();
    thread_.join();
    listener_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs a shell command with the server's port and the login in its environment.
  Outcome run(const std::string& command, const std::string& input = "") {
    const std::filesystem::path in = dir_ / "input.txt";
    std::ofstream(in) << input;
    const std::string line = "export LOCALDB_PORT=" + std::to_string(listener_->port()) +
                             " LOCALDB_LOGIN='" + kLogin + "' LOCALDB_PASSWORD='" + kPassword +
                             "'; " + command + " < '" + in.string() + "' 2>&1";
    Outcome o;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.output.append(buf, n);
    const int status = ::pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
  }
  static std::string clients() { return LOCALDB_CLIENTS_DIR; }
  Outcome pyodbc(const std::string& scenario) {
    return run("/usr/bin/python3 '" + clients() + "/pyodbc_client.py' " + scenario);
  }
  Outcome tedious(const std::string& scenario) {
    return run("node '" + clients() + "/tedious_client.js' " + scenario);
  }
  Outcome tsql(const std::string& script) {
    return run(
        "tsql -H 127.0.0.1 -p \"$LOCALDB_PORT\" -U \"$LOCALDB_LOGIN\" -P "
        "\"$LOCALDB_PASSWORD\" -D db -o fhq",
        script);
  }
  // isql in its default mode: each line is prepared, then executed.
  Outcome isql(const std::string& lines) {
    return run(
        "isql -v -b -d'|' -k \"DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=$LOCALDB_PORT;"
        "UID=$LOCALDB_LOGIN;PWD={$LOCALDB_PASSWORD};DATABASE=db\"",
        lines);
  }
  void expectOk(const Outcome& o, const std::string& what) {
    EXPECT_EQ(o.status, 0) << what << "\n" << o.output;
    EXPECT_EQ(o.output, "ok\n") << what;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
};

// What drivers send at login and after it (tedious: SET TRANSACTION ISOLATION LEVEL among its
// start-up settings) is accepted; LOCK_TIMEOUT is kept.
TEST_F(ClientsTest, SessionSettingsOfDriversAreAccepted) {
  expectOk(tedious("settings"), "tedious");
  expectOk(pyodbc("settings"), "pyodbc");
  Outcome t = tsql(
      "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE SET TEXTSIZE 65536 SET ANSI_DEFAULTS OFF\n"
      "SET IMPLICIT_TRANSACTIONS ON SET LOCK_TIMEOUT 500\nSELECT @@LOCK_TIMEOUT\ngo\n"
      "INSERT t(a) VALUES(1)\nSELECT @@TRANCOUNT\ngo\nROLLBACK\nSELECT count(*) FROM t\ngo\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.output, "500\n1\n0\n");
}

// Autocommit off: the drivers' transaction-manager requests begin, commit, roll back and keep
// save points.
TEST_F(ClientsTest, TransactionManagerRequests) {
  expectOk(pyodbc("transactions"), "pyodbc");
  expectOk(tedious("transactions"), "tedious");
}

// Parameters by remote procedure call: sp_executesql with typed values and NULLs, prepared
// statements, procedures by name with output parameters and return status.
TEST_F(ClientsTest, ParameterisedQueriesAndProcedureCalls) {
  expectOk(pyodbc("parameters"), "pyodbc");
  expectOk(tedious("parameters"), "tedious");
  expectOk(tedious("prepared"), "tedious");
  Outcome i = isql(
      "INSERT INTO t(a, b) VALUES(70, N'sedmdesát')\nSELECT a, b FROM t WHERE a = 70\n"
      "SELECT count(*) FROM nothere\nSELECT count(*) FROM t WHERE a = 70\n");
  EXPECT_EQ(i.status, 0) << i.output;
  EXPECT_NE(i.output.find("70|sedmdesát\n"), std::string::npos) << i.output;
  EXPECT_NE(i.output.find("Invalid object name 'nothere'"), std::string::npos) << i.output;
  EXPECT_NE(i.output.find("\n1\n"), std::string::npos) << i.output;
}

// Exact decimals in results (DECIMALN with the precision and scale of the result) and in
// parameters, through FreeTDS's ODBC driver and tsql.
TEST_F(ClientsTest, ExactDecimals) {
  expectOk(pyodbc("decimals"), "pyodbc");
  Outcome t = tsql(
      "CREATE TABLE d(a decimal(38,10))\nINSERT d VALUES(1234567890123456789012345678.0123456789)"
      "\nINSERT d VALUES(-0.0000000001)\ngo\n"
      "SELECT a FROM d ORDER BY a\nSELECT CAST(123456789012.345678 AS decimal(18,6)), 1.0/3\ngo\n"
      "SELECT CAST(123456789012.345678 AS decimal(17,6))\ngo\n");
  // tsql writes its messages to standard error: they may come before the rows.
  const std::string rows =
      "-0.0000000001\n1234567890123456789012345678.0123456789\n123456789012.345678\t0.333333\n";
  EXPECT_NE(t.output.find(rows), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("Msg 8115 (severity 16, state 1)"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("Arithmetic overflow error converting numeric to data type numeric."),
            std::string::npos)
      << t.output;
}

// A cancel ends the running request; the open transaction stays and the connection goes on.
TEST_F(ClientsTest, AttentionEndsTheRequestAndKeepsTheTransaction) {
  expectOk(tedious("cancel"), "tedious");
  expectOk(pyodbc("cancel"), "pyodbc");
}

// Results larger than the server's reply buffer stream whole, and a cancel cuts one short.
TEST_F(ClientsTest, LargeResultsStream) {
  expectOk(tedious("stream"), "tedious");
  expectOk(pyodbc("stream"), "pyodbc");
  const Outcome shown = tsql(
      "CREATE TABLE #d(n int) DECLARE @i int = 0 "
      "WHILE @i < 100 BEGIN INSERT #d VALUES(@i) SET @i = @i + 1 END "
      "SELECT a.n * 100 + b.n AS n, REPLICATE('x', 1000) AS s FROM #d a CROSS JOIN #d b\ngo\n");
  EXPECT_EQ(shown.status, 0) << shown.output.substr(0, 2000);
  size_t rows = 0;
  for (size_t at = 0; (at = shown.output.find(std::string(1000, 'x'), at)) != std::string::npos;
       at += 1000)
    ++rows;
  EXPECT_EQ(rows, 10000u);
}

}  // namespace
}  // namespace localdb::tds
