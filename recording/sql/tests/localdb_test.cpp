// The access layer on the embedded engine: what the layer relies on from a server, end to end,
// once in process and once through ODBC over TDS from vardex-localdb-server; and what only the
// wire shows: a server that dies mid-batch, a login refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "full_disk.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "recording/sql/testing/localdb_backend.h"

namespace vardex {
namespace {

using testing::TLocalDBBackend;
using testing::TSQLBackend;

class LayerBase : public ::testing::Test {
 protected:
  virtual TSQLBackend Kind() const = 0;
  void SetUp() override {
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "sqlaccess.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder = tmpl;
    backend = std::make_unique<TLocalDBBackend>(Kind(), folder);
    server = backend->Server();
    std::string err;
    TSQL master;
    ASSERT_TRUE(backend->Open(master, "master", err)) << err;
    master.ExecSQL("CREATE DATABASE Vyroba");
    ASSERT_TRUE(backend->Open(sql, "Vyroba", err)) << err;
  }
  void TearDown() override {
    sql.CloseSQLServer();
    backend.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  int64_t Int(const std::string& q) {
    int64_t v = -1;
    sql.SELECT(q, {&v});
    return v;
  }

  std::filesystem::path folder;
  std::unique_ptr<TLocalDBBackend> backend;
  std::string server;
  TSQL sql;
};

class LocalDBLayer : public LayerBase, public ::testing::WithParamInterface<TSQLBackend> {
  TSQLBackend Kind() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Backends, LocalDBLayer,
                         ::testing::Values(TSQLBackend::InProcess, TSQLBackend::Odbc),
                         [](const auto& info) { return testing::BackendName(info.param); });

// The disk that fills up is the test process's own.
class InProcessLayer : public LayerBase {
  TSQLBackend Kind() const override { return TSQLBackend::InProcess; }
};

class OdbcLayer : public LayerBase {
  TSQLBackend Kind() const override { return TSQLBackend::Odbc; }
};

TEST_P(LocalDBLayer, SessionSettingsHold) {
  // XACT_ABORT and NOCOUNT of the session settings: an error inside a transaction rolls it back.
  sql.ExecSQL("CREATE TABLE dbo.T (ID int NOT NULL PRIMARY KEY, Jmeno nvarchar(50) NULL)");
  EXPECT_THROW(sql.ExecSQL("BEGIN TRAN\r\nINSERT dbo.T VALUES (1, N'a')\r\n"
                           "INSERT dbo.T VALUES (1, N'dup')\r\nCOMMIT TRAN"),
               ESQLServerError);
  EXPECT_EQ(Int("SELECT @@TRANCOUNT"), 0);
  EXPECT_TRUE(sql.IsEmptyTab("dbo.T", ""));
}

TEST_P(LocalDBLayer, ScriptsProceduresAndRows) {
  sql.ExecSQL(
      "CREATE TABLE dbo.T (ID int NOT NULL, Jmeno nvarchar(50) NULL, Kdy datetime NULL, "
      "Mnozstvi numeric(19,6) NULL)\r\nGO\r\n"
      "CREATE PROCEDURE dbo.UP_Vloz @ID int, @Jmeno nvarchar(50) = NULL, @Kdy datetime = NULL "
      "AS\r\n"
      "BEGIN\r\n  INSERT dbo.T (ID, Jmeno, Kdy, Mnozstvi) VALUES (@ID, @Jmeno, @Kdy, 2.5)\r\n"
      "  RETURN @ID * 10\r\nEND\r\ngo\r\n");
  const std::string oneil = "O'Neil\r\nGO\r\n]; DROP TABLE dbo.T; --";
  const TDateTime kdy = EncodeSQLDateTime(2024, 2, 29, 13, 5, 9, 120);
  EXPECT_EQ(sql.ExecProcSQL("dbo.UP_Vloz", {7, oneil, TVariant::Date(kdy)}), 70);
  EXPECT_EQ(sql.ExecProcSQL2("dbo.UP_Vloz", {"@ID", "@Kdy"}, {8, TVariant::Null()}), 80);
  auto q = sql.CreateQuery();
  EXPECT_EQ(sql.ExecProcSQL("dbo.UP_Vloz", {9}, q.get()), -1000);

  TVariant jmeno, datum;
  double mnozstvi = 0;
  int64_t id = 0;
  EXPECT_EQ(sql.SELECT("SELECT ID, Jmeno, Kdy, Mnozstvi FROM dbo.T ORDER BY ID",
                       {&id, &jmeno, &datum, &mnozstvi}),
            3);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(jmeno.AsString(), oneil);
  EXPECT_EQ(datum.Type(), TVarType::vtDate);
  EXPECT_EQ(FormatSQLDateTime(datum.AsDateTime()), "20240229 13:05:09.120");
  EXPECT_EQ(mnozstvi, 2.5);

  // Values written back through the literal functions read the same.
  sql.ExecSQL("INSERT dbo.T (ID, Jmeno, Kdy) VALUES (" + std::to_string(10) + ", " +
              SQLStrOrNull("  ") + ", " + SQLDateTimeOrNull(kdy) + ")");
  EXPECT_EQ(sql.SELECT("SELECT Jmeno, Kdy FROM dbo.T WHERE ID=10", {&jmeno, &datum}), 1);
  EXPECT_TRUE(jmeno.IsNull());
  EXPECT_EQ(datum.AsDateTime(), kdy);

  EXPECT_EQ(sql.SELECT("SELECT ID FROM dbo.T WHERE ID < 0", {&id, &jmeno}), 0);
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(jmeno.IsNull());
}

TEST_P(LocalDBLayer, CatalogueHelpersAndTempTables) {
  sql.ExecSQL("CREATE TABLE dbo.Norvik_T (ID int)");
  EXPECT_TRUE(sql.ExistSQLObject("dbo.Norvik_T"));
  EXPECT_TRUE(sql.ExistSQLObject("Vyroba.dbo.Norvik_T"));
  EXPECT_FALSE(sql.ExistSQLObject("dbo.Chybi'"));
  EXPECT_TRUE(sql.IsEmptyTab("dbo.Norvik_T", ""));
  sql.ExecSQL("INSERT dbo.Norvik_T VALUES (5)");
  EXPECT_FALSE(sql.IsEmptyTab("dbo.Norvik_T", "ID=5"));
  EXPECT_TRUE(sql.IsEmptyTab("dbo.Norvik_T", "ID=6"));
  sql.DropTempTab("#TabRozpisZavad");  // nothing to drop
  sql.ExecSQL("CREATE TABLE #TabRozpisZavad (ID int)");
  EXPECT_EQ(Int("SELECT CASE WHEN OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NULL THEN 0 ELSE 1 END"),
            1);
  sql.DropTempTab("#TabRozpisZavad");
  EXPECT_EQ(Int("SELECT CASE WHEN OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NULL THEN 0 ELSE 1 END"),
            0);
}

TEST_P(LocalDBLayer, ServerErrorsCarryNumberClassStateAndText) {
  try {
    sql.ExecSQL("RAISERROR(N'2500131|Počet kusů je větší', 16, 3)");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 50000);
    EXPECT_EQ(e.Severity(), 16);
    // FreeTDS's driver (1.3, Debian 12) does not keep a message's state: through it the state is
    // unknown (1). Number, class, line and text are exact.
    EXPECT_EQ(e.State(), GetParam() == TSQLBackend::InProcess ? 3 : 1);
    EXPECT_EQ(e.Message(), "2500131|Počet kusů je větší");
  }
  // A class other than the SQLSTATE's usual one, from the second line of a batch.
  try {
    sql.ExecSQL("SELECT 1\nRAISERROR(N'Jen varování', 14, 2)");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Severity(), 14);
    EXPECT_EQ(e.Main().Line, 2);
  }
  try {
    sql.ExecSQL("SELECT * FROM dbo.Neni");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 208);
  }
  EXPECT_TRUE(sql.IsSQLOpen());
  EXPECT_EQ(Int("SELECT 1"), 1);
}

// Storage failures are server errors with SQL Server's numbers: a full disk is 1105, which the
// service logs, not a procedure's own 50000.
TEST_F(InProcessLayer, AFullDiskIsServerErrorElevenOFive) {
  sql.ExecSQL("CREATE TABLE dbo.T (ID int)");
  localdb::testing::FullDisk disk;
  TSQL onFullDisk;
  std::string err;
  ASSERT_TRUE(backend->Open(onFullDisk, "Vyroba", err)) << err;
  disk.setFull(true);
  try {
    onFullDisk.ExecSQL("INSERT dbo.T VALUES (1)");
    ADD_FAILURE() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 1105);
    EXPECT_EQ(e.Severity(), 17);
    EXPECT_NE(e.Message().find("filegroup is full"), std::string::npos) << e.Message();
  }
  onFullDisk.CloseSQLServer();
}

// As on SQL Server, connecting never makes a database: the connect fails with the server's text.
TEST_P(LocalDBLayer, AMissingDatabaseIsRefusedAndNotMade) {
  TSQL other;
  std::string err;
  EXPECT_FALSE(backend->Open(other, "Chybi", err));
  // Through ODBC the login's own failure (18456) comes along, before or after it.
  EXPECT_NE(err.find("Cannot open database \"Chybi\" requested by the login. The login failed."),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(folder / "chybi.sqlite"));
}

TEST_P(LocalDBLayer, PoolThreadsWorkOnTheirOwnConnections) {
  sql.ExecSQL("CREATE TABLE dbo.Citac (Vlakno int, Spid int)");
  TMultiThreadSQL pool(3);
  std::string err;
  ASSERT_TRUE(pool.OpenSQLServer("VardexTest", err, server, "Vyroba", backend->UserName(),
                                 backend->Password(), backend->NTAuthority()))
      << err;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 10; ++k) {
        try {
          TSQLLease lease(pool, "vlakno " + std::to_string(t));
          // A temporary table lives on one connection: it must still be there two calls later.
          lease->ExecSQL("CREATE TABLE #Moje (V int)\r\nINSERT #Moje VALUES (" + std::to_string(t) +
                         ")");
          lease->ExecSQL("INSERT dbo.Citac SELECT V, @@SPID FROM #Moje");
          lease->DropTempTab("#Moje");
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  int64_t rows = 0, spids = 0;
  pool.SELECT("SELECT COUNT(*), COUNT(DISTINCT Spid) FROM dbo.Citac", {&rows, &spids}, "kontrola");
  EXPECT_EQ(rows, 60);
  EXPECT_LE(spids, 3);
  EXPECT_GT(ServerNow(pool), EncodeSQLDateTime(2024, 1, 1));
}

// The server dies in the middle of a batch: the call raises the client's report and the
// connection is closed (the one reconnect finds no server).
TEST_F(OdbcLayer, AServerThatDiesIsSeenAndACallIsRetriedOnce) {
  sql.ExecSQL("CREATE TABLE dbo.T (ID int)");
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    backend->Kill();
  });
  std::string seen;
  try {
    sql.ExecSQL("WAITFOR DELAY '00:01:00'");
    ADD_FAILURE() << "no error";
  } catch (const ESQLServerError& e) {
    seen = e.what();
  }
  killer.join();
  EXPECT_FALSE(sql.IsSQLOpen()) << seen;
  EXPECT_EQ(seen, "Unexpected EOF from the server");

  // A server that went away and came back between two calls: the next call finds the link
  // dead, connects anew and is made once more, inserting once.
  backend->Start();
  std::string err;
  ASSERT_TRUE(backend->Open(sql, "Vyroba", err)) << err;
  backend->Kill();
  backend->Start();
  EXPECT_NO_THROW(sql.ExecSQL("INSERT dbo.T VALUES (1)"));
  EXPECT_TRUE(sql.IsSQLOpen());
  EXPECT_EQ(Int("SELECT COUNT(*) FROM dbo.T"), 1);
}

TEST_F(OdbcLayer, ARefusedLoginGivesTheServersMessage) {
  TSQL other;
  std::string err;
  EXPECT_FALSE(other.OpenSQLServer("VardexTest", err, server, "Vyroba", backend->UserName(),
                                   "nesprávné", false));
  EXPECT_EQ(err, "Login failed for user '" + backend->UserName() + "'.");
  TMultiThreadSQL pool(1);
  EXPECT_FALSE(pool.OpenSQLServer("VardexTest", err, server, "Vyroba", backend->UserName(),
                                  "nesprávné", false));
  try {
    TSQLLease lease(pool, "test");
    ADD_FAILURE() << "a connection was lent";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 10005);
  }
}

}  // namespace
}  // namespace vardex
