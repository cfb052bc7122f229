/*
 * Tests of TSQL and TMultiThreadSQL against a FakeServer that records every connect and every
 * batch sent and answers each batch through a replaceable Handler. The fixture opens one
 * connection in SetUp, so each TEST_F starts with the session settings batch already recorded and
 * a live link. The tests pin the exact SQL text the helpers produce and how result rows reach
 * callers. They also pin how a dropped link is handled: reading batches are reconnected and run
 * again, writing batches are probed first and never repeated, and a drop inside a transaction or
 * during a commit is raised. BatchesCopy returns everything sent, while WorkBatches, as the
 * expectations show, leaves out the settings batches.
 */
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql.h"

namespace vardex {
namespace {

using Batches = std::vector<std::string>;
using testing::FakeServer;
using testing::Rows;

// The exact batch each new connection sends before any work, one SET per line, each ending in
// \r\n. The drop tests expect it again after every reconnect, so a change to the session settings
// must change this text too.
const char kSettings[] =
    "SET NOCOUNT ON\r\nSET ANSI_NULLS ON\r\nSET ANSI_NULL_DFLT_ON ON\r\nSET ANSI_PADDING ON\r\n"
    "SET ANSI_WARNINGS ON\r\nSET QUOTED_IDENTIFIER ON\r\nSET CURSOR_CLOSE_ON_COMMIT OFF\r\n"
    "SET CONCAT_NULL_YIELDS_NULL ON\r\nSET IMPLICIT_TRANSACTIONS OFF\r\nSET DATEFORMAT dmy\r\n"
    "SET DATEFIRST 1\r\nSET XACT_ABORT ON\r\nSET ARITHABORT ON\r\nSET NUMERIC_ROUNDABORT OFF\r\n"
    "SET LOCK_TIMEOUT -1\r\n";

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(sql.OpenSQLServer("Vardex", err, "srv", "Helios", "sa", "pw", false)) << err;
  }
  // Declared before sql so that it already exists when sql's initializer hands it to FakeFactory;
  // members are built in declaration order.
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  TSQL sql{nullptr, testing::FakeFactory(server)};
};

TEST_F(QueryTest, ConnectSendsTheSessionSettings) {
  ASSERT_EQ(server->Connects.size(), 1u);
  const auto& p = server->Connects[0];
  EXPECT_EQ(p.Server, "srv");
  EXPECT_EQ(p.Database, "Helios");
  EXPECT_EQ(p.UserName, "sa");
  EXPECT_EQ(p.Password, "pw");
  EXPECT_EQ(p.ApplicationName, "Vardex");
  // OpenSQLServer takes no timeout argument, so the five seconds are set by the connection itself.
  EXPECT_EQ(p.ConnectTimeoutSec, 5);
  EXPECT_EQ(server->BatchesCopy(), Batches{kSettings});
  EXPECT_TRUE(sql.IsSQLOpen());
  sql.CloseSQLServer();
  EXPECT_FALSE(sql.IsSQLOpen());
  // A closed connection is not reopened by a call: the call raises instead.
  EXPECT_THROW(sql.ExecSQL("SELECT 1"), ESQLServerError);
}

TEST(OpenSQLServer, FailureGivesTheReasonAndNeverRaises) {
  auto server = std::make_shared<FakeServer>();
  TSQL sql(nullptr, testing::FakeFactory(server));
  // Pre-filled so the test shows that a failure replaces the message rather than appending to it.
  std::string err = "stale";
  server->ConnectError = "Login failed for user 'sa'.";
  EXPECT_FALSE(sql.OpenSQLServer("Vardex", err, "srv", "db", "sa", "x", false));
  EXPECT_EQ(err, "Login failed for user 'sa'.");
  EXPECT_FALSE(sql.IsSQLOpen());
  server->ConnectError.clear();
  server->ClientMissing = true;
  // With no client driver, the reason is a fixed local text, then a bare \r, then the driver's own
  // reason in parentheses.
  EXPECT_FALSE(sql.OpenSQLServer("Vardex", err, "srv", "db", "", "", true));
  EXPECT_EQ(err,
            "Na lokálním počítači není nainstalován SQL Server Native Client.\r(driver not found)");
}

TEST_F(QueryTest, ProcedureCallText) {
  server->Handler = [](std::string_view b) {
    TSQLBatchResult r;
    // The procedure's own rows come first; the return value is the batch's last result.
    if (b.find("UP_Rows") != std::string_view::npos)
      r.ResultSets.push_back(Rows({"x"}, {{TVariant::Integer(99)}}));
    r.ResultSets.push_back(Rows({""}, {{TVariant::Integer(7)}}));
    return r;
  };
  // Values become positional arguments, integers as written and strings as N'...' literals. The
  // answer is the procedure's return value, read from the batch's last result set.
  EXPECT_EQ(sql.ExecProcSQL("UP_ETH_PrirazeniExtKodu", {12, "AB1"}), 7);
  // Names are trimmed and pair with values by position, so " @a " gives @a=1. TVariant::Null()
  // goes out as NULL, and the quote in O'Neil is doubled.
  EXPECT_EQ(sql.ExecProcSQL2("UP_X", {" @a ", "@b"}, {1, TVariant::Null(), "O'Neil"}), 7);
  // An empty name leaves its value positional, a name without a value ("@c") is dropped, and true
  // goes out as 1.
  EXPECT_EQ(sql.ExecProcSQL2("UP_Y", {"", "@b", "@c"}, {true, 2.5}), 7);
  EXPECT_EQ(sql.ExecProcSQL("UP_Rows", {}), 7);
  auto q = sql.CreateQuery();
  // Passing a query sends a bare EXEC without the @ret wrapper, and the call answers -1000. Its
  // text ends with \r\n, unlike the wrapped form.
  EXPECT_EQ(sql.ExecProcSQL("UP_Z", {int64_t{5}}, q.get()), -1000);
  EXPECT_EQ(
      server->WorkBatches(),
      (Batches{"DECLARE @ret integer\r\nEXEC @ret=UP_ETH_PrirazeniExtKodu 12, N'AB1'\r\n"
               "SELECT @ret",
               "DECLARE @ret integer\r\nEXEC @ret=UP_X @a=1, @b=NULL, N'O''Neil'\r\n"
               "SELECT @ret",
               "DECLARE @ret integer\r\nEXEC @ret=UP_Y 1, @b=2.5\r\nSELECT @ret",
               "DECLARE @ret integer\r\nEXEC @ret=UP_Rows \r\nSELECT @ret", "EXEC UP_Z 5\r\n"}));
}

TEST_F(QueryTest, SelectFillsSlotsFromTheFirstRow) {
  TSQLResultSet set = Rows({"a", "b"}, {{TVariant::Double(1.25), TVariant::String("x  ")},
                                        {TVariant::Double(9), TVariant::Null()}});
  server->Handler = [&set](std::string_view b) {
    TSQLBatchResult r;
    if (b.find("EMPTY") != std::string_view::npos)
      r.ResultSets.push_back(Rows({"a", "b"}, {}));
    else
      r.ResultSets.push_back(set);
    return r;
  };
  double d = -1;
  TVariant v = TVariant::Integer(3);
  int64_t i = -1;
  // SELECT answers the row count (2) but fills the slots from the first row only, in column order,
  // so the second row's 9 is never read.
  EXPECT_EQ(sql.SELECT("SELECT a, b FROM t", {&d, &v, &i}), 2);
  EXPECT_EQ(d, 1.25);
  EXPECT_EQ(v, TVariant::String("x"));  // trailing blanks trimmed
  EXPECT_EQ(i, 0);                      // beyond the columns: cleared

  TCurrency c{5};
  d = -1;
  v = TVariant::Integer(3);
  // An empty result clears every slot: numbers to 0, the variant to NULL and the currency to zero.
  EXPECT_EQ(sql.SELECT("SELECT EMPTY", {&d, &v, &c}), 0);
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(c, TCurrency{0});
}

TEST_F(QueryTest, CatalogueHelpersText) {
  server->Handler = [](std::string_view b) {
    TSQLBatchResult r;
    r.ResultSets.push_back(
        Rows({""}, {{TVariant::Integer(b.find("Norvik") != std::string_view::npos ? 1 : 0)}}));
    return r;
  };
  // A blank condition adds no WHERE and is kept verbatim, which gives the three blanks expected
  // below. The answer is true when the server returns 0.
  EXPECT_TRUE(sql.IsEmptyTab("TabVardexSezTerm", "  "));
  EXPECT_FALSE(sql.IsEmptyTab("Norvik_TermETH", "ID=1"));
  EXPECT_TRUE(sql.ExistSQLObject("Helios.dbo.Norvik_TermETH"));
  // The name goes inside N'...' with its quote doubled, so a quote in the name cannot end the
  // literal.
  EXPECT_FALSE(sql.ExistSQLObject("dbo.X'"));
  // The drop is guarded by OBJECT_ID in tempdb, so a temporary table that does not exist causes no
  // error.
  sql.DropTempTab("#TabRozpisZavad");
  EXPECT_EQ(server->WorkBatches(),
            (Batches{"IF EXISTS(SELECT * FROM TabVardexSezTerm   ) SELECT 1 ELSE SELECT 0",
                     "IF EXISTS(SELECT * FROM Norvik_TermETH WHERE ID=1) SELECT 1 ELSE SELECT 0",
                     "IF (OBJECT_ID(N'Helios.dbo.Norvik_TermETH')IS NOT NULL) SELECT 1 ELSE "
                     "SELECT 0",
                     "IF (OBJECT_ID(N'dbo.X''')IS NOT NULL) SELECT 1 ELSE SELECT 0",
                     "IF OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NOT NULL BEGIN DROP TABLE "
                     "#TabRozpisZavad END\r\n"}));
}

TEST_F(QueryTest, QueryWalksAllRowsByName) {
  server->Handler = [](std::string_view) {
    TSQLBatchResult r;
    r.ResultSets.push_back(Rows({"ID", "Jmeno"}, {{TVariant::Integer(1), TVariant::String("A")},
                                                  {TVariant::Integer(2), TVariant::Null()}}));
    return r;
  };
  auto q = sql.CreateQuery();
  q->SetSQL("SELECT ID, Jmeno FROM t");
  q->Open();
  // The row count is known right after Open: 2 for the two rows here.
  EXPECT_EQ(q->RecordCount(), 2);
  std::vector<std::string> seen;
  for (; !q->Eof(); q->Next())
    seen.push_back(q->FieldByName("id").AsString() + ":" + q->FieldByName("JMENO").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"1:A", "2:"}));
  EXPECT_TRUE(q->Fields(1).IsNull());  // at the end every field reads as NULL
  // An unknown field name throws rather than answering NULL.
  EXPECT_THROW(q->FieldByName("nope"), std::runtime_error);
  q->Close();
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->FieldCount(), 0);
}

TEST_F(QueryTest, ServerErrorReachesTheCallerWithAllMessages) {
  server->Handler = [](std::string_view) -> TSQLBatchResult {
    TSQLServerMessage a{50000, 16, 1, "srv", "UP_X", 12, "2500131|Počet kusů"};
    TSQLServerMessage b{3609, 16, 1, "srv", "", 1, "The transaction ended in the trigger."};
    // The first message is the main one, and Errors() carries all the messages, including it, in
    // order.
    throw ESQLServerError(a, {a, b});
  };
  try {
    sql.ExecProcSQL("UP_X", {});
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 50000);
    EXPECT_EQ(e.Main().ProcName, "UP_X");
    ASSERT_EQ(e.Errors().size(), 2u);
    EXPECT_EQ(e.Errors()[1].Number, 3609);
  }
  // A server error is not a dropped link, so the connection stays open.
  EXPECT_TRUE(sql.IsSQLOpen());
}

// ---- the dropped connection ----

TEST(IsReadingBatch, OnlyBatchesThatNeitherWriteNorCallNorEndATransaction) {
  const struct {
    const char* Batch;
    bool Reading;
  } cases[] = {
      {"SELECT a FROM t WHERE b=N'INSERT; DELETE'", true},
      {"/* UkonceniOper_Save */\r\nSELECT [Update], \"Exec\" FROM t -- DROP it", true},
      {"DECLARE @Insert int \rSET @Insert=1 \rIF @Insert=1 SELECT @Insert", true},
      {"BEGIN TRAN", true},
      {"SELECT getdate()", true},
      {"", true},
      {"UPDATE t SET a=1", false},
      {"DECLARE @ret integer\r\nEXEC @ret=UP_X 1\r\nSELECT @ret", false},
      {"SELECT a INTO #t FROM t", false},
      {"IF @@trancount>0 ROLLBACK TRAN", false},
      {"COMMIT TRAN", false},
      {"dbo.UP_ETH_ZruseniMrtvychZaznamu 5", false},  // a batch that begins with a name calls it
      {"SELECT 1 /* nested /* DELETE */ */ ; delete t", false},
      {"SELECT dbo.f(1) \r CREATE TABLE #x(a int)", false},
  };
  // Keywords inside literals, bracketed or quoted names, and comments do not count. Declaring,
  // setting and testing variables, BEGIN TRAN and an empty batch all read. EXEC, SELECT INTO,
  // CREATE, COMMIT, ROLLBACK, and a statement after a closed nested comment all count as writing.
  for (const auto& c : cases) EXPECT_EQ(IsReadingBatch(c.Batch), c.Reading) << c.Batch;
}

TEST_F(QueryTest, AReadingBatchIsAnsweredOnceWithReconnectAndReExecute) {
  // One injected drop: the next batch fails as a link failure, and the re-execution after it
  // succeeds.
  server->DropsToInject = 1;
  sql.ExecSQL("SELECT a FROM t");
  // Dropped call, the session settings on the new connection, the call again.
  EXPECT_EQ(server->BatchesCopy(),
            (Batches{kSettings, "SELECT a FROM t\r\n", kSettings, "SELECT a FROM t\r\n"}));
  EXPECT_EQ(server->Connects.size(), 2u);
  // The reconnect cleared the detection: a later drop is answered again.
  server->DropsToInject = 1;
  sql.ExecSQL("SELECT b FROM t");
  auto work = server->WorkBatches();
  // Counted twice: once for the dropped call and once for its re-execution.
  EXPECT_EQ(std::count(work.begin(), work.end(), "SELECT b FROM t\r\n"), 2);
  EXPECT_TRUE(sql.IsSQLOpen());
}

TEST_F(QueryTest, ADropDuringTheReExecuteIsRaised) {
  server->DropsToInject = 1;
  server->DropAtCall = 3;  // settings, call, settings, call again
  // A reading batch is re-executed only once. A second drop is raised as an ordinary
  // ESQLServerError and leaves the connection closed.
  EXPECT_THROW(sql.ExecSQL("SELECT a FROM t"), ESQLServerError);
  EXPECT_EQ(server->WorkBatches(), (Batches{"SELECT a FROM t\r\n", "SELECT a FROM t\r\n"}));
  EXPECT_FALSE(sql.IsSQLOpen());
}

// A writing batch outside a transaction goes out only after the link answered a probe; once it
// has gone out, a drop leaves unknown whether the server kept it, so it is never sent again.
TEST_F(QueryTest, AWritingBatchIsSentOnceOnALinkThatAnswered) {
  sql.ExecSQL("UPDATE t SET a=1");
  // The probe "SELECT 1" goes out just before the write, after the settings batch.
  EXPECT_EQ(server->BatchesCopy(), (Batches{kSettings, "SELECT 1", "UPDATE t SET a=1\r\n"}));

  // A stale link fails the probe: a new connection, and the batch goes out once.
  server->DropsToInject = 1;
  sql.ExecSQL("UPDATE t SET a=2");
  EXPECT_EQ(server->Connects.size(), 2u);
  auto work = server->WorkBatches();
  EXPECT_EQ(std::count(work.begin(), work.end(), "UPDATE t SET a=2\r\n"), 1);

  // The link breaks while the batch runs.
  server->Batches.clear();
  server->DropAtCall = 1;  // probe, batch
  // The write had already gone out, so its outcome is unknown. The connection is closed and not
  // reopened, since Connects stays at 2.
  EXPECT_THROW(sql.ExecSQL("UPDATE t SET a=3"), ESQLOutcomeUnknown);
  EXPECT_EQ(server->BatchesCopy(), (Batches{"SELECT 1", "UPDATE t SET a=3\r\n"}));
  EXPECT_FALSE(sql.IsSQLOpen());
  EXPECT_EQ(server->Connects.size(), 2u);

  // The caller may ask on a new connection what happened.
  ASSERT_TRUE(sql.Reconnect());
  server->DropsToInject = 1;
  // rrAlways permits re-execution after a drop. ExecuteBatch sends the text as given, without the
  // \r\n that ExecSQL appends.
  sql.ExecuteBatch("INSERT k VALUES (1)", TRerun::rrAlways);  // known to do no harm twice
  work = server->WorkBatches();
  EXPECT_EQ(std::count(work.begin(), work.end(), "INSERT k VALUES (1)"), 2);
}

TEST_F(QueryTest, ADropInsideATransactionIsRaisedAndNotRepeated) {
  sql.ExecSQL("BEGIN TRAN");
  server->DropsToInject = 1;
  try {
    // Inside a transaction, no probe precedes the write (the batches below show none), and the
    // drop is not retried.
    sql.ExecSQL("INSERT t VALUES (1)");
    FAIL() << "no error";
  } catch (const ESQLOutcomeUnknown&) {
    FAIL() << "a transaction that the drop rolled back is no unknown outcome";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Message(), "Communication link failure");
  }
  EXPECT_EQ(server->WorkBatches(), (Batches{"BEGIN TRAN\r\n", "INSERT t VALUES (1)\r\n"}));
  EXPECT_FALSE(sql.IsSQLOpen());

  // A drop while the commit runs: the server may have committed.
  ASSERT_TRUE(sql.Reconnect());
  sql.ExecSQL("BEGIN TRAN");
  sql.ExecSQL("INSERT t VALUES (2)");
  server->DropsToInject = 1;
  EXPECT_THROW(sql.ExecSQL("COMMIT TRAN"), ESQLOutcomeUnknown);
  auto work = server->WorkBatches();
  EXPECT_EQ(std::count(work.begin(), work.end(), "COMMIT TRAN\r\n"), 1);
}

TEST_F(QueryTest, AFailedReconnectRaisesTheDrop) {
  server->DropsToInject = 1;
  server->ConnectError = "Server unreachable";
  try {
    sql.ExecSQL("SELECT a FROM t");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    // The caller gets the original link failure, not the reconnect's own error.
    EXPECT_EQ(e.Message(), "Communication link failure");
  }
  EXPECT_FALSE(sql.IsSQLOpen());
  // ConnectError is still set, so a later explicit reconnect fails too.
  EXPECT_FALSE(sql.Reconnect());
}

TEST(LocalDBFolder, ServerNames) {
  ::setenv("VARDEX_LOCALDB", "/tmp/vardex-env", 1);
  // When the variable is set, it answers for a bare (localdb) name in any letter case, with
  // leading blanks or a trailing backslash.
  EXPECT_EQ(LocalDBFolder("(localdb)"), "/tmp/vardex-env");
  EXPECT_EQ(LocalDBFolder(" (LocalDB)\\"), "/tmp/vardex-env");
  ::unsetenv("VARDEX_LOCALDB");
  // The variable is process-wide, so it is removed first. Without it, a bare name gives the fixed
  // default folder.
  EXPECT_EQ(LocalDBFolder("(localdb)"), "/var/lib/vardex/localdb");
  // A path after the backslash is returned as given, even a relative one.
  EXPECT_EQ(LocalDBFolder("(localdb)\\/var/lib/vardex/demo"), "/var/lib/vardex/demo");
  EXPECT_EQ(LocalDBFolder("(localdb)\\data"), "data");
  // Any other server name, text glued to (localdb) without a backslash, or an empty name gives an
  // empty folder.
  EXPECT_EQ(LocalDBFolder("db1\\HELIOS"), "");
  EXPECT_EQ(LocalDBFolder("(localdb)x"), "");
  EXPECT_EQ(LocalDBFolder(""), "");
}

// ---- the tag line ----

TEST(TagLine, TravelsWithTheStatementOfABorrowedConnection) {
  auto server = std::make_shared<FakeServer>();
  // A pool of one connection, backed by the same FakeServer.
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  std::string err;
  ASSERT_TRUE(pool.OpenSQLServer("Vardex", err, "srv", "db", "", "", true));
  // The tag goes as a comment line in front of each batch that GO splits off, so both A and B
  // carry it.
  pool.ExecSQL("A\nGO\nB", "TMainUsrData.Zahajeni");
  pool.ExecSQL("C", "bad */ DROP TABLE x /*");
  {
    auto q = pool.CreateQueryX("Cteni");
    q->SetSQL("SELECT 1");
    q->Open();
    // The tag is added only when sending. SQL() answers the text as set, and the query's text goes
    // out without a trailing \r\n.
    EXPECT_EQ(q->SQL(), "SELECT 1");  // the stored text stays without the tag
  }
  // With an empty tag, the lent connection sends no tag line, and ReturnSQL gives it back to the
  // pool.
  TSQL& sql = pool.GetSQL("");
  sql.ExecSQL("D");
  pool.ReturnSQL(sql);
  EXPECT_EQ(
      server->WorkBatches(),
      (Batches{"/* TMainUsrData.Zahajeni */\r\nA\r\n", "/* TMainUsrData.Zahajeni */\r\nB\r\n",
               "/* bad * / DROP TABLE x / * */\r\nC\r\n", "/* Cteni */\r\nSELECT 1", "D\r\n"}));
}

}  // namespace
}  // namespace vardex
