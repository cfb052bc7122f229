// Behaviour of the engine beyond single scripts: value types handed to clients, sessions,
// the parse cache, failures that must leave nothing behind, and many threads at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "full_disk.h"
#include "localdb/localdb.h"

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("localdb_engine_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    server_ = localdb::Server::open(dir_);
    create("db");
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  void create(const std::string& name) {
    ASSERT_EQ(firstError(server_->connect("master")->execute("CREATE DATABASE " + name)), 0);
  }
  static const localdb::Message* firstErrorMessage(const localdb::BatchResult& r) {
    for (const auto& m : r.messages)
      if (m.severity > 10) return &m;
    return nullptr;
  }
  static int firstError(const localdb::BatchResult& r) {
    const localdb::Message* m = firstErrorMessage(r);
    return m ? m->number : 0;
  }
  std::filesystem::path dir_;
  std::shared_ptr<localdb::Server> server_;
};

TEST_F(EngineTest, ValuesCarryTheirSqlServerTypes) {
  auto c = server_->connect("db");
  auto r = c->execute(
      "SELECT CONVERT(bit,1) b, 5 i, CONVERT(bigint,5) bi, 1.5e0 f, CONVERT(numeric(19,6),2.5) n, "
      "N'x' t, "
      "CONVERT(datetime,'19000102') d, NULL z");
  ASSERT_EQ(r.resultSets.size(), 1u);
  const auto& rs = r.resultSets[0];
  std::vector<localdb::Type> want = {
      localdb::Type::Bit,     localdb::Type::Int,      localdb::Type::BigInt,  localdb::Type::Float,
      localdb::Type::Numeric, localdb::Type::NVarChar, localdb::Type::DateTime};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rs.columns[i].type, want[i]) << i;
    EXPECT_EQ(rs.rows[0][i].type(), want[i]) << i;
  }
  EXPECT_EQ(rs.columns[0].name, "b");
  EXPECT_EQ(rs.rows[0][4].scale(), 6);
  EXPECT_EQ(rs.rows[0][4].asText(), "2.500000");
  EXPECT_DOUBLE_EQ(rs.rows[0][6].asFloat(), 1.0);
  EXPECT_TRUE(rs.rows[0][7].isNull());
}

TEST_F(EngineTest, ErrorsCarryNumberSeverityStateProcedureAndLine) {
  auto c = server_->connect("db");
  c->execute("CREATE PROCEDURE dbo.p AS\nSET NOCOUNT ON\nRAISERROR(N'bad %d', 16, 3, 7)\nRETURN 1");
  auto r = c->execute("EXEC p");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].number, 50000);
  EXPECT_EQ(r.messages[0].severity, 16);
  EXPECT_EQ(r.messages[0].state, 3);
  EXPECT_EQ(r.messages[0].procedure, "p");
  EXPECT_EQ(r.messages[0].line, 3);
  EXPECT_EQ(r.messages[0].text, "bad 7");
  EXPECT_TRUE(r.hasError());
  r = c->execute("SELECT 1\nSELECT * FROM missing");
  EXPECT_EQ(firstError(r), 208);
  EXPECT_EQ(r.messages.back().line, 2);
}

TEST_F(EngineTest, RowCountsUnlessNocount) {
  auto c = server_->connect("db");
  auto r = c->execute("CREATE TABLE t(a int) INSERT t VALUES(1),(2) UPDATE t SET a=3");
  EXPECT_EQ(r.rowCounts, (std::vector<int64_t>{2, 2}));
  r = c->execute("SET NOCOUNT ON INSERT t VALUES(1)");
  EXPECT_TRUE(r.rowCounts.empty());
}

TEST_F(EngineTest, ABatchReportsItsOutputInTheOrderItRan) {
  create("other");
  auto c = server_->connect("db");
  c->execute("CREATE PROCEDURE dbo.p AS\nSELECT 1 AS one\nPRINT 'in p'\nRETURN 7");
  auto r = c->execute("PRINT 'a'\nEXEC p\nUSE other\nDECLARE @r int\nEXEC @r = db.dbo.p");
  using K = localdb::BatchEvent::Kind;
  std::vector<K> kinds;
  for (const auto& e : r.events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::Message, K::ResultSet, K::RowCount, K::Message,
                                   K::ReturnStatus, K::DatabaseChange, K::Message, K::ResultSet,
                                   K::RowCount, K::Message, K::ReturnStatus}));
  ASSERT_EQ(r.events.size(), kinds.size());
  EXPECT_EQ(r.messages[r.events[3].index].text, "in p");
  EXPECT_EQ(r.events[4].status, 7);
  EXPECT_EQ(r.events[5].database, "other");
  EXPECT_EQ(r.messages[r.events[6].index].number, 5701);
  EXPECT_EQ(r.resultSets.size(), 2u);
}

// Cancels the batch from another thread, most likely while it waits (a cancel that comes
// before the batch starts cancels it at its first statement).
localdb::BatchResult executeCancelled(localdb::Connection& c, const std::string& batch) {
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.cancel();
  });
  localdb::BatchResult r = c.execute(batch);
  canceller.join();
  return r;
}

// As on SQL Server a cancel ends the batch and leaves its transaction open (a driver cancels a
// statement whose rows it no longer wants, inside the application's transaction); with
// XACT_ABORT ON it rolls the transaction back. A batch cancelled while it waits for another
// connection's lock holds none.
TEST_F(EngineTest, ACancelledBatchEndsAndItsTransactionStaysOpen) {
  auto a = server_->connect("db");
  auto b = server_->connect("db");
  a->execute("CREATE TABLE t(a int)");
  auto r = executeCancelled(*a, "BEGIN TRAN INSERT t VALUES(1) WAITFOR DELAY '00:05:00' SELECT 1");
  EXPECT_TRUE(r.resultSets.empty());
  EXPECT_EQ(a->execute("SELECT @@TRANCOUNT, count(*) FROM t").resultSets.at(0).rows[0][0].asInt(),
            1);
  EXPECT_EQ(a->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 1);
  a->execute("ROLLBACK");
  r = executeCancelled(
      *a, "SET XACT_ABORT ON BEGIN TRAN INSERT t VALUES(1) WAITFOR DELAY '00:05:00' SELECT 1");
  EXPECT_EQ(a->execute("SET XACT_ABORT OFF SELECT @@TRANCOUNT").resultSets.at(0).rows[0][0].asInt(),
            0);
  {
    auto holder = server_->connect("db");
    holder->execute("BEGIN TRAN INSERT t VALUES(3)");
    r = executeCancelled(*a, "BEGIN TRAN INSERT t VALUES(2) SELECT 1 AS after");
    EXPECT_TRUE(r.resultSets.empty());
  }  // the holder's transaction rolls back
  EXPECT_EQ(a->execute("SELECT @@TRANCOUNT").resultSets.at(0).rows[0][0].asInt(), 0);
  EXPECT_EQ(firstError(b->execute("INSERT t VALUES(4)")), 0);
  EXPECT_EQ(b->execute("SELECT count(*) FROM t WHERE a <> 4").resultSets.at(0).rows[0][0].asInt(),
            0);
  // The connection runs its next batch normally.
  EXPECT_EQ(a->execute("SELECT 5").resultSets.at(0).rows[0][0].asInt(), 5);
}

TEST_F(EngineTest, LiteralsOfACachedParseAreNotMixedUp) {
  auto c = server_->connect("db");
  c->execute("CREATE TABLE t(a int, s nvarchar(10))");
  for (int i = 0; i < 5; ++i)
    c->execute("INSERT INTO t(a, s) VALUES(" + std::to_string(i) + ", N'v" + std::to_string(i) +
               "')");
  auto r = c->execute("SELECT TOP 2 a, s FROM t ORDER BY a DESC");
  ASSERT_EQ(r.resultSets[0].rows.size(), 2u);
  EXPECT_EQ(r.resultSets[0].rows[0][1].asText(), "v4");
  r = c->execute("SELECT TOP 3 a FROM t ORDER BY a DESC");
  EXPECT_EQ(r.resultSets[0].rows.size(), 3u);
  r = c->execute("SELECT CONVERT(nvarchar(2), N'abcdef')");
  EXPECT_EQ(r.resultSets[0].rows[0][0].asText(), "ab");
  r = c->execute("SELECT CONVERT(nvarchar(4), N'abcdef')");
  EXPECT_EQ(r.resultSets[0].rows[0][0].asText(), "abcd");
}

TEST_F(EngineTest, TemporaryTablesBelongToTheirConnection) {
  auto a = server_->connect("db");
  auto b = server_->connect("db");
  EXPECT_NE(a->spid(), b->spid());
  a->execute("CREATE TABLE #x(v int) INSERT #x VALUES(1)");
  EXPECT_EQ(firstError(b->execute("SELECT v FROM #x")), 208);
  EXPECT_EQ(firstError(b->execute("CREATE TABLE #x(w nvarchar(5))")), 0);
  EXPECT_EQ(a->execute("SELECT v FROM #x").resultSets[0].rows[0][0].asInt(), 1);
}

TEST_F(EngineTest, FailedStatementsLeaveNoLockAndTheConnectionUsable) {
  auto a = server_->connect("db");
  auto b = server_->connect("db");
  a->execute("CREATE TABLE t(a int NOT NULL PRIMARY KEY)");
  EXPECT_EQ(firstError(a->execute("INSERT t VALUES(1),(2),(NULL)")), 515);
  EXPECT_EQ(firstError(a->execute("INSERT t VALUES(3),(3)")), 2627);
  EXPECT_EQ(firstError(a->execute("SELECT FROM WHERE")), 156);
  // Nothing of the failed statements was applied and the other connection can write at once.
  EXPECT_EQ(firstError(b->execute("INSERT t VALUES(1)")), 0);
  EXPECT_EQ(a->execute("SELECT count(*) FROM t").resultSets[0].rows[0][0].asInt(), 1);
  // An aborted batch inside a transaction under XACT_ABORT leaves no transaction behind.
  auto r = a->execute("SET XACT_ABORT ON BEGIN TRAN INSERT t VALUES(5) INSERT t VALUES(1) COMMIT");
  EXPECT_EQ(firstError(r), 2627);
  EXPECT_EQ(a->execute("SELECT @@TRANCOUNT").resultSets[0].rows[0][0].asInt(), 0);
  EXPECT_EQ(firstError(b->execute("INSERT t VALUES(6)")), 0);
  EXPECT_EQ(b->execute("SELECT count(*) FROM t WHERE a=5").resultSets[0].rows[0][0].asInt(), 0);
  // A query that fails while reading rows keeps no snapshot open: a later write transaction of
  // the same connection still sees and may change what others committed meanwhile.
  a->execute("CREATE TABLE s(v nvarchar(5)) INSERT s VALUES(N'1'),(N'x')");
  EXPECT_EQ(firstError(a->execute("SELECT CONVERT(int, v) FROM s")), 245);
  EXPECT_EQ(firstError(b->execute("INSERT t VALUES(7)")), 0);
  EXPECT_EQ(firstError(a->execute("BEGIN TRAN UPDATE t SET a = a + 100 WHERE a = 7 COMMIT")), 0);
  EXPECT_EQ(a->execute("SELECT count(*) FROM t WHERE a=107").resultSets[0].rows[0][0].asInt(), 1);
}

TEST_F(EngineTest, DatabasesAreFilesInTheFolderAndSurviveReopening) {
  create("Host");
  {
    auto c = server_->connect("Host");
    c->execute("CREATE TABLE dbo.T(ID int IDENTITY, a nvarchar(10)) INSERT T(a) VALUES(N'kept')");
    EXPECT_EQ(firstError(c->execute("CREATE DATABASE Other")), 0);
    EXPECT_EQ(firstError(c->execute("CREATE DATABASE Other")), 1801);
    c->execute("INSERT INTO Other.dbo.nothing VALUES(1)");
  }
  server_ = localdb::Server::open(dir_);
  auto c = server_->connect("host");
  auto r = c->execute("SELECT a FROM T");
  ASSERT_EQ(r.resultSets.size(), 1u);
  EXPECT_EQ(r.resultSets[0].rows[0][0].asText(), "kept");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "other.sqlite"));
  EXPECT_THROW(server_->connect("../escape"), localdb::Error);
}

// A database comes to be only by CREATE DATABASE; master always exists. A data folder that is
// away (an unmounted disk) is never made, nor a database in it.
TEST_F(EngineTest, OnlyCreateDatabaseMakesADatabase) {
  const std::filesystem::path awayFolder = dir_ / "away";
  auto away = localdb::Server::open(awayFolder);
  try {
    away->connect("Vyroba");
    ADD_FAILURE() << "connected to a database that does not exist";
  } catch (const localdb::Error& e) {
    EXPECT_EQ(e.number(), 4060);
    EXPECT_EQ(e.severity(), 11);
    EXPECT_STREQ(e.what(),
                 "Cannot open database \"Vyroba\" requested by the login. The login failed.");
  }
  EXPECT_FALSE(std::filesystem::exists(awayFolder));

  auto c = server_->connect("db");
  for (const char* batch : {"USE Vyroba", "SELECT * FROM Vyroba.dbo.t", "EXEC Vyroba.dbo.p"}) {
    auto r = c->execute(batch);
    const localdb::Message* m = firstErrorMessage(r);
    ASSERT_NE(m, nullptr) << batch;
    EXPECT_EQ(m->number, 911) << batch;
    EXPECT_EQ(m->text,
              "Database 'Vyroba' does not exist. Make sure that the name is entered correctly.");
  }
  EXPECT_EQ(c->database(), "db");
  EXPECT_THROW(server_->connect("vyroba"), localdb::Error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vyroba.sqlite"));

  auto master = away->connect("master");
  EXPECT_EQ(firstError(master->execute("CREATE DATABASE Vyroba")), 0);
  EXPECT_EQ(firstError(master->execute("USE vyroba")), 0);
  EXPECT_EQ(master->database(), "vyroba");
  EXPECT_EQ(away->connect("VYROBA")->database(), "VYROBA");
  EXPECT_TRUE(std::filesystem::exists(awayFolder / "vyroba.sqlite"));
}

// Storage failures are SQL Server's server errors, never a procedure's own 50000: a client logs
// them. Once there is room again the same connection works, and nothing of what failed was kept.
TEST_F(EngineTest, AFullDiskIsErrorElevenOFiveAndTheConnectionRecovers) {
  localdb::testing::FullDisk disk;
  auto c = server_->connect("db");
  c->execute("CREATE TABLE t(a int, s nvarchar(max))");
  disk.setFull(true);
  for (const char* batch :
       {"INSERT t VALUES(1, REPLICATE(N'x', 5000))",
        "BEGIN TRAN INSERT t VALUES(2, N'') UPDATE t SET a = 3 COMMIT", "CREATE TABLE u(a int)",
        "SET XACT_ABORT ON BEGIN TRAN\n"
        "INSERT t VALUES(4, N'') COMMIT"}) {
    auto r = c->execute(batch);
    const localdb::Message* m = firstErrorMessage(r);
    ASSERT_NE(m, nullptr) << batch;
    EXPECT_EQ(m->number, 1105) << batch;
    EXPECT_EQ(m->severity, 17) << batch;
    EXPECT_NE(m->text.find("in database 'db' because the 'PRIMARY' filegroup is full."),
              std::string::npos)
        << m->text;
    EXPECT_EQ(c->execute("SELECT @@TRANCOUNT").resultSets.at(0).rows[0][0].asInt(), 0) << batch;
  }
  EXPECT_EQ(c->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 0);
  disk.setFull(false);
  EXPECT_EQ(firstError(c->execute("CREATE TABLE u(a int) INSERT t VALUES(5, N'')")), 0);
  EXPECT_EQ(c->execute("SELECT count(*), max(a) FROM t").resultSets.at(0).rows[0][1].asInt(), 5);
}

TEST_F(EngineTest, DamagedOrInaccessibleDatabaseFilesAreServerErrors) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    int number, severity;
  };
  const std::vector<Case> cases = {
      {"overwritten",
       [](const std::filesystem::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
       },
       824, 24},
      {"a folder in its place",
       [](const std::filesystem::path& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
       },
       945, 14},
  };
  for (const Case& k : cases) {
    create("bad");
    k.damage(dir_ / "bad.sqlite");
    auto c = server_->connect("db");
    for (const char* batch : {"USE bad", "SELECT * FROM bad.dbo.t"}) {
      auto r = c->execute(batch);
      const localdb::Message* m = firstErrorMessage(r);
      ASSERT_NE(m, nullptr) << k.what << ": " << batch;
      EXPECT_EQ(m->number, k.number) << k.what << ": " << batch << ": " << m->text;
      EXPECT_EQ(m->severity, k.severity) << k.what;
      EXPECT_NE(m->text.find("'bad'"), std::string::npos) << m->text;
    }
    try {
      server_->connect("bad");
      ADD_FAILURE() << k.what << ": connected";
    } catch (const localdb::Error& e) {
      EXPECT_EQ(e.number(), k.number) << k.what << ": " << e.what();
    }
    std::filesystem::remove_all(dir_ / "bad.sqlite");
  }
}

// A data folder moved away under open connections (the disk is unmounted, the folder replaced):
// every batch fails as on an offline database, an open transaction is rolled back, and once the
// folder is back the same connections work again without writes having gone astray meanwhile.
TEST_F(EngineTest, ADataFolderMovedAwayFailsEveryBatchUntilItIsBack) {
  auto c = server_->connect("db");
  auto inTransaction = server_->connect("db");
  c->execute("CREATE TABLE t(a int) INSERT t VALUES(1)");
  inTransaction->execute("BEGIN TRAN INSERT t VALUES(2)");
  std::filesystem::path away = dir_;
  away += ".away";
  std::filesystem::rename(dir_, away);
  for (auto* conn : {inTransaction.get(), c.get()}) {
    for (const char* batch : {"INSERT t VALUES(3)", "SELECT count(*) FROM t", "COMMIT"}) {
      const localdb::BatchResult r = conn->execute(batch);
      const localdb::Message* m = firstErrorMessage(r);
      ASSERT_NE(m, nullptr) << batch;
      EXPECT_EQ(m->number, 945) << batch << ": " << m->text;
      EXPECT_EQ(m->severity, 14);
    }
  }
  std::filesystem::rename(away, dir_);
  for (auto* conn : {c.get(), inTransaction.get()}) {
    auto r = conn->execute("SELECT count(*), max(a), @@TRANCOUNT FROM t");
    ASSERT_FALSE(r.hasError());
    EXPECT_EQ(r.resultSets.at(0).rows[0][0].asInt(), 1);
    EXPECT_EQ(r.resultSets.at(0).rows[0][2].asInt(), 0);
  }
  EXPECT_FALSE(c->execute("INSERT t VALUES(4)").hasError());
  EXPECT_EQ(inTransaction->execute("SELECT max(a) FROM t").resultSets.at(0).rows[0][0].asInt(), 4);
}

// Statements are kept prepared across batches, and dropped temporary tables kept for the next
// table of the same definition. A temporary table dropped and made anew, with the same or other
// columns, as procedures do on every call, is what the same statements see next time, and empty.
TEST_F(EngineTest, KeptStatementsSeeATemporaryTableMadeAnew) {
  auto c = server_->connect("db");
  c->execute("CREATE TABLE p(a int) INSERT p VALUES(5)");
  const char* insert = "INSERT #t(a) VALUES(7)";
  const char* select = "SELECT * FROM #t";
  struct Case {
    const char* create;
    localdb::Type type;
    size_t columns;
  } cases[] = {{"CREATE TABLE #t(a int)", localdb::Type::Int, 1},
               {"CREATE TABLE #t(a int)", localdb::Type::Int, 1},
               {"CREATE TABLE #t(b int, a nvarchar(10))", localdb::Type::NVarChar, 2},
               {"CREATE TABLE #t(a float)", localdb::Type::Float, 1}};
  for (const Case& k : cases) {
    ASSERT_EQ(firstError(c->execute(k.create)), 0) << k.create;
    ASSERT_EQ(firstError(c->execute(insert)), 0) << k.create;
    auto r = c->execute(select);
    ASSERT_EQ(r.resultSets.size(), 1u) << k.create;
    ASSERT_EQ(r.resultSets[0].columns.size(), k.columns) << k.create;
    ASSERT_EQ(r.resultSets[0].rows.size(), 1u) << k.create << ": rows of the table dropped before";
    EXPECT_EQ(r.resultSets[0].rows.at(0).back().type(), k.type) << k.create;
    EXPECT_EQ(r.resultSets[0].rows.at(0).back().asInt(), 7) << k.create;
    EXPECT_EQ(c->execute("SELECT a FROM p").resultSets.at(0).rows[0][0].asInt(), 5);
    ASSERT_EQ(firstError(c->execute("DROP TABLE #t")), 0);
    EXPECT_EQ(firstError(c->execute(select)), 208) << "a dropped table is still seen";
  }
  // Made anew after a rolled-back transaction made, filled and dropped it: empty. With an
  // identity, the identity starts again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(firstError(c->execute("BEGIN TRAN CREATE TABLE #r(a int) INSERT #r VALUES(1) "
                                    "DROP TABLE #r ROLLBACK")),
              0);
    ASSERT_EQ(firstError(c->execute("CREATE TABLE #r(a int)")), 0);
    EXPECT_EQ(c->execute("SELECT count(*) FROM #r").resultSets.at(0).rows[0][0].asInt(), 0);
    ASSERT_EQ(firstError(c->execute("DROP TABLE #r")), 0);
    auto r = c->execute(
        "CREATE TABLE #i(id int IDENTITY(1,1), a int) INSERT #i(a) VALUES(1) SELECT max(id) "
        "FROM #i DROP TABLE #i");
    ASSERT_EQ(r.resultSets.size(), 1u);
    EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), 1);
  }
}

// Procedures make and drop their temporary tables on every call, and two procedures may make
// tables of one name with different definitions: every call works on the table it made.
TEST_F(EngineTest, ProceduresSeeTheTemporaryTableTheyMadeOnEveryCall) {
  auto c = server_->connect("db");
  ASSERT_EQ(firstError(c->execute(
                "CREATE PROCEDURE pi @v int AS CREATE TABLE #m(a int) INSERT #m(a) SELECT @v "
                "UPDATE #m SET a = a * 10 SELECT a FROM #m DROP TABLE #m")),
            0);
  ASSERT_EQ(firstError(c->execute(
                "CREATE PROCEDURE ps @v nvarchar(10) AS CREATE TABLE #m(b int, a nvarchar(10)) "
                "INSERT #m(b, a) SELECT 1, @v UPDATE #m SET a = a + N'!' SELECT a FROM #m DROP "
                "TABLE #m")),
            0);
  ASSERT_EQ(firstError(c->execute(
                "CREATE PROCEDURE pa @v int AS CREATE TABLE #m(a int) ALTER TABLE #m ADD z int "
                "INSERT #m(a, z) SELECT @v, 1 UPDATE #m SET a = a * 10 SELECT a FROM #m DROP "
                "TABLE #m")),
            0);
  const struct {
    const char* call;
    const char* result;
  } calls[] = {{"EXEC pi 1", "10"},    {"EXEC pi 2", "20"}, {"EXEC ps N'x'", "x!"},
               {"EXEC pi 3", "30"},    {"EXEC pa 4", "40"}, {"EXEC pi 5", "50"},
               {"EXEC ps N'y'", "y!"}, {"EXEC pa 6", "60"}, {"EXEC pa 7", "70"}};
  for (const auto& k : calls) {
    auto r = c->execute(k.call);
    ASSERT_EQ(firstError(r), 0) << k.call;
    ASSERT_EQ(r.resultSets.size(), 1u) << k.call;
    ASSERT_EQ(r.resultSets[0].rows.size(), 1u) << k.call;
    EXPECT_EQ(r.resultSets[0].rows[0][0].asText(), k.result) << k.call;
  }
  EXPECT_EQ(firstError(c->execute("SELECT * FROM #m")), 208);
}

// Runs a batch and cancels it if it has not ended after `limit`, so that a batch that would wait
// for ever fails its test instead of hanging it.
localdb::BatchResult executeWithin(localdb::Connection& c, const std::string& batch,
                                   std::chrono::seconds limit) {
  auto result = std::async(std::launch::async, [&] { return c.execute(batch); });
  if (result.wait_for(limit) == std::future_status::timeout) c.cancel();
  return result.get();
}

// Temporary tables belong to one connection: writing them never waits for another connection's
// transaction on the database.
TEST_F(EngineTest, WritesToTemporaryTablesDoNotWaitForOtherTransactions) {
  auto holder = server_->connect("db");
  auto c = server_->connect("db");
  ASSERT_EQ(firstError(holder->execute("CREATE TABLE t(a int) INSERT t VALUES(1), (2)")), 0);
  ASSERT_EQ(firstError(holder->execute("BEGIN TRAN INSERT t VALUES(3)")), 0);
  auto r = executeWithin(*c,
                         "CREATE TABLE #x(a int) INSERT #x SELECT a FROM t UPDATE #x SET a = a + 1 "
                         "DELETE FROM #x WHERE a = 2 SELECT a INTO #y FROM #x DROP TABLE #x "
                         "SELECT sum(a) FROM #y",
                         std::chrono::seconds(30));
  EXPECT_EQ(firstError(r), 0);
  ASSERT_EQ(r.resultSets.size(), 1u) << "waited for the other transaction";
  EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), 3);
  EXPECT_EQ(holder->execute("SELECT @@TRANCOUNT").resultSets.at(0).rows[0][0].asInt(), 1);
  holder->execute("COMMIT");
  EXPECT_EQ(c->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 3);
}

// A parameterised batch sees its parameters as variables of their declared types; output
// parameters come back with the values the batch left in them, also when it ended early.
TEST_F(EngineTest, ParametersAreVariablesOfTheBatch) {
  auto c = server_->connect("db");
  std::vector<localdb::Parameter> params = {
      {"@a", "int", localdb::Value::Text("4"), false},
      {"@n", "numeric(10,2)", localdb::Value::Float(1.005), false},
      {"@o", "nvarchar(max)", {}, true},
  };
  auto r = c->execute(
      "SELECT @a + 1, @n\nSET @o = CONVERT(nvarchar(10), @a * 2) RETURN SET @o = 'x'", params);
  EXPECT_EQ(firstError(r), 0);
  ASSERT_EQ(r.resultSets.size(), 1u);
  EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), 5);
  EXPECT_EQ(r.resultSets[0].rows[0][1].asText(), "1.01");
  EXPECT_EQ(params[2].value.asText(), "8");
  EXPECT_EQ(params[0].value.asText(), "4");  // not an output: left as given
  // Line numbers are those of the batch; a value that does not convert ends it.
  auto e = c->execute("SELECT 1\nSELECT * FROM missing", params);
  ASSERT_NE(firstErrorMessage(e), nullptr);
  EXPECT_EQ(firstErrorMessage(e)->line, 2);
  params[0].value = localdb::Value::Text("four");
  EXPECT_EQ(firstError(c->execute("SELECT @a", params)), 245);
  std::vector<localdb::Parameter> wrong = {{"@a", "int) SELECT 1 --", {}, false}};
  EXPECT_NE(firstError(c->execute("SELECT @a", wrong)), 0);
}

// SET LOCK_TIMEOUT bounds the wait for another connection's write lock with error 1222, which
// ends the statement only; the waiting connection's own transaction stays open.
TEST_F(EngineTest, LockTimeoutEndsAWaitingStatementWith1222) {
  auto holder = server_->connect("db");
  auto c = server_->connect("db");
  ASSERT_EQ(firstError(holder->execute("CREATE TABLE t(a int) BEGIN TRAN INSERT t VALUES(1)")), 0);
  auto r = executeWithin(*c, "SET LOCK_TIMEOUT 100 INSERT t VALUES(2) SELECT @@ERROR",
                         std::chrono::seconds(30));
  const localdb::Message* m = firstErrorMessage(r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->number, 1222);
  EXPECT_EQ(m->text, "Lock request time out period exceeded.");
  ASSERT_EQ(r.resultSets.size(), 1u);
  EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), 1222);
  holder->execute("COMMIT");
  EXPECT_EQ(firstError(c->execute("INSERT t VALUES(3)")), 0);
  EXPECT_EQ(c->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 2);
}

// A transaction that a client driver begins (autocommit off) takes the write lock at its first
// write: a client that only reads holds none, and its reads see what others committed meanwhile.
TEST_F(EngineTest, ADriverTransactionTakesTheWriteLockAtItsFirstWrite) {
  auto reader = server_->connect("db");
  auto writer = server_->connect("db");
  ASSERT_EQ(firstError(writer->execute("CREATE TABLE t(a int)")), 0);
  reader->beginTransaction();
  EXPECT_EQ(reader->transactionCount(), 1);
  EXPECT_EQ(reader->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 0);
  EXPECT_EQ(firstError(executeWithin(*writer, "INSERT t VALUES(1)", std::chrono::seconds(30))), 0);
  EXPECT_EQ(reader->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 1);
  // Its first write takes the lock, and the rollback undoes everything after the begin.
  ASSERT_EQ(firstError(reader->execute("INSERT t VALUES(2) SELECT @@TRANCOUNT")), 0);
  auto waits =
      executeWithin(*writer, "SET LOCK_TIMEOUT 0 INSERT t VALUES(3)", std::chrono::seconds(30));
  EXPECT_EQ(firstError(waits), 1222);
  reader->execute("ROLLBACK");
  EXPECT_EQ(reader->transactionCount(), 0);
  EXPECT_EQ(writer->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 1);
  // Committed, the writes stay.
  reader->beginTransaction();
  reader->execute("INSERT t VALUES(4)");
  reader->execute("COMMIT");
  EXPECT_EQ(writer->execute("SELECT count(*) FROM t").resultSets.at(0).rows[0][0].asInt(), 2);
}

// A transaction takes the write lock of every database the connection has open, also of one it
// opened after its earlier transactions: otherwise a read and then a write of that database
// would fail at once ("database is locked") while another connection writes it.
TEST_F(EngineTest, ATransactionWaitsForTheLockOfADatabaseOpenedLater) {
  create("other");
  auto c = server_->connect("db");
  auto holder = server_->connect("other");
  ASSERT_EQ(firstError(c->execute("CREATE TABLE t(a int) BEGIN TRAN INSERT t VALUES(1) COMMIT")),
            0);
  ASSERT_EQ(firstError(holder->execute("CREATE TABLE u(a int) INSERT u VALUES(1)")), 0);
  ASSERT_EQ(firstError(c->execute("SELECT count(*) FROM other.dbo.u")), 0);
  ASSERT_EQ(firstError(holder->execute("BEGIN TRAN INSERT u VALUES(2)")), 0);
  auto r = std::async(std::launch::async, [&] {
    return c->execute(
        "BEGIN TRAN SELECT count(*) FROM other.dbo.u UPDATE other.dbo.u SET a = a + 10 COMMIT");
  });
  // Lets the transaction start while the holder still writes; the order is all that matters.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  holder->execute("COMMIT");
  localdb::BatchResult result = r.get();
  EXPECT_EQ(firstError(result), 0)
      << (firstErrorMessage(result) ? firstErrorMessage(result)->text : std::string());
  EXPECT_EQ(c->execute("SELECT sum(a) FROM other.dbo.u").resultSets.at(0).rows[0][0].asInt(), 23);
}

// A trigger sees in INSERTED the rows of the statement that fired it and no others, also after a
// transaction that fired it was rolled back.
TEST_F(EngineTest, ATriggerSeesOnlyTheRowsOfItsOwnStatement) {
  auto c = server_->connect("db");
  ASSERT_EQ(firstError(c->execute("CREATE TABLE t(a int) CREATE TABLE log(id int IDENTITY, n int, "
                                  "s int)")),
            0);
  ASSERT_EQ(firstError(c->execute("CREATE TRIGGER tr ON t FOR INSERT AS INSERT log(n, s) SELECT "
                                  "count(*), sum(a) FROM inserted")),
            0);
  for (const char* batch :
       {"INSERT t VALUES(1)", "INSERT t SELECT a + 1 FROM t", "INSERT t SELECT a + 10 FROM t",
        "BEGIN TRAN INSERT t VALUES(4) ROLLBACK", "INSERT t VALUES(5)"}) {
    ASSERT_EQ(firstError(c->execute(batch)), 0) << batch;
  }
  auto r = c->execute("SELECT n, s FROM log ORDER BY id");
  ASSERT_EQ(r.resultSets.size(), 1u);
  std::vector<std::pair<int64_t, int64_t>> logged;
  for (const auto& row : r.resultSets[0].rows) logged.emplace_back(row[0].asInt(), row[1].asInt());
  EXPECT_EQ(logged, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {1, 2}, {2, 23}, {1, 5}}));
}

TEST_F(EngineTest, SchemaChangesReachConnectionsOfAnotherServerOnTheFolder) {
  auto other = localdb::Server::open(dir_);
  auto a = server_->connect("db");
  auto b = other->connect("db");
  EXPECT_EQ(firstError(b->execute("SELECT * FROM t")), 208);
  a->execute("CREATE TABLE t(a int) INSERT t VALUES(1)");
  a->execute("CREATE PROCEDURE p AS RETURN 5");
  EXPECT_EQ(firstError(b->execute("SELECT a FROM t")), 0);
  auto r = b->execute("DECLARE @r int EXEC @r = p SELECT @r");
  ASSERT_EQ(r.resultSets.size(), 1u);
  EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), 5);
}

// Eight connections on eight threads, each running short transactions that read and write the
// same table: no errors, no lost rows, and the counter row saw every increment.
TEST_F(EngineTest, ConcurrentWritersWaitInsteadOfFailing) {
  constexpr int kThreads = 8;
  constexpr int kTransactions = 1000;
  {
    auto c = server_->connect("db");
    c->execute(
        "CREATE TABLE t(ID int IDENTITY, thread int, n int) CREATE TABLE k(v int) INSERT k "
        "VALUES(0)");
  }
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto c = server_->connect("db");
      c->execute("SET NOCOUNT ON SET XACT_ABORT ON");
      for (int i = 0; i < kTransactions; ++i) {
        auto r = c->execute("BEGIN TRAN\nINSERT INTO t(thread, n) VALUES(" + std::to_string(t) +
                            ", " + std::to_string(i) + ")\nUPDATE k SET v = v + 1\nCOMMIT TRAN");
        if (r.hasError()) ++errors;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);
  auto c = server_->connect("db");
  auto r = c->execute("SELECT count(*), count(DISTINCT ID) FROM t SELECT v FROM k");
  EXPECT_EQ(r.resultSets[0].rows[0][0].asInt(), kThreads * kTransactions);
  EXPECT_EQ(r.resultSets[0].rows[0][1].asInt(), kThreads * kTransactions);
  EXPECT_EQ(r.resultSets[1].rows[0][0].asInt(), kThreads * kTransactions);
}

// A file of an older version holds decimals as REAL: it is rewritten once into the exact form, so
// that its values compare, sort and stay unique with those written now.
TEST_F(EngineTest, DecimalsOfOlderFilesAreUpgraded) {
  auto conn = server_->connect("db");
  ASSERT_EQ(firstError(conn->execute("CREATE TABLE t(a decimal(10,2), b int)\n"
                                     "CREATE UNIQUE INDEX ix ON t(a)")),
            0);
  conn.reset();
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "db.sqlite").c_str(), &raw), SQLITE_OK);
    const char* old =
        "DROP TABLE __decimal_keys; INSERT INTO t VALUES(1.25, 1), (-3.5, 2), (0.1, 3)";
    EXPECT_EQ(sqlite3_exec(raw, old, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  auto reopened = localdb::Server::open(dir_)->connect("db");
  localdb::BatchResult r = reopened->execute(
      "INSERT t VALUES(2, 4)\n"
      "SELECT a FROM t WHERE a = 1.25 OR a = 0.10\n"
      "SELECT a FROM t ORDER BY a\n"
      "INSERT t VALUES(1.250, 5)");
  const localdb::Message* e = firstErrorMessage(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 2601);
  ASSERT_EQ(r.resultSets.size(), 2u);
  std::vector<std::string> found, ordered;
  for (const auto& row : r.resultSets[0].rows) found.push_back(row[0].asText());
  for (const auto& row : r.resultSets[1].rows) ordered.push_back(row[0].asText());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"0.10", "1.25"}));
  EXPECT_EQ(ordered, (std::vector<std::string>{"-3.50", "0.10", "1.25", "2.00"}));
}

}  // namespace
