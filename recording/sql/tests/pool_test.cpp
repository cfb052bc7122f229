/*
 * Exercises TMultiThreadSQL, a fixed-size pool of TSQL connections, against a FakeServer that
 * records each connect and batch and can refuse connects or drop links. A thread borrows with
 * GetSQL or a TSQLLease and gives back with ReturnSQL. A second borrow by the same thread gets the
 * same connection and raises its use count. Threads that find every connection busy queue and are
 * served in arrival order. Only the first connection opens with OpenSQLServer; the others open on
 * first borrow, and a closed or lost connection is reopened on the next borrow. The tests check
 * these rules together with the Figures, WaitTimes and Reconnects counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_driver.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"

namespace vardex {
namespace {

using testing::FakeServer;
using testing::Rows;

// Each test gets a FakeServer, shared with the factory, so it can inspect connects and batches and
// inject failures.
class PoolTest : public ::testing::Test {
 protected:
  void Open(TMultiThreadSQL& pool) {
    std::string err;
    ASSERT_TRUE(pool.OpenSQLServer("Vardex", err, "srv", "Helios", "sa", "pw", false)) << err;
  }
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
};

// Even a size of 0 gives a pool of one connection.
TEST_F(PoolTest, OpensTheFirstConnectionAtOnceAndTheOthersOnFirstBorrow) {
  TMultiThreadSQL empty(0, testing::FakeFactory(server));
  EXPECT_EQ(empty.Count(), 1);

  TMultiThreadSQL pool(3, testing::FakeFactory(server));
  Open(pool);
  ASSERT_EQ(server->Connects.size(), 1u);
  EXPECT_EQ(server->Connects[0].ApplicationName, "Vardex_1");
  EXPECT_TRUE(pool.Item(0).IsSQLOpen());
  EXPECT_FALSE(pool.Item(1).IsSQLOpen());

  // The main thread keeps item 0, so the other thread must be given item 1, which opens only then
  // with the next name suffix.
  TSQL* other = nullptr;
  TSQL& mine = pool.GetSQL("a");
  std::thread([&] {
    other = &pool.GetSQL("b");
    pool.ReturnSQL(*other);
  }).join();
  EXPECT_EQ(&mine, &pool.Item(0));
  EXPECT_EQ(other, &pool.Item(1));
  ASSERT_EQ(server->Connects.size(), 2u);
  EXPECT_EQ(server->Connects[1].ApplicationName, "Vardex_2");
  EXPECT_EQ(server->Connects[1].Database, "Helios");
  pool.ReturnSQL(mine);
}

// Podpis takes the label of the latest borrow and keeps it until the use count reaches zero, when
// it is cleared.
TEST_F(PoolTest, NestedBorrowOfOneThreadGetsTheSameConnection) {
  TMultiThreadSQL pool(2, testing::FakeFactory(server));
  Open(pool);
  TSQL& a = pool.GetSQL("outer");
  TSQL& b = pool.GetSQL("inner");
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(pool.InUse(a), 2);
  EXPECT_EQ(a.Podpis(), "inner");
  pool.ReturnSQL(b);
  EXPECT_EQ(pool.InUse(a), 1);
  EXPECT_EQ(a.Podpis(), "inner");
  // Still held: another thread gets the second connection.
  TSQL* other = nullptr;
  std::thread([&] {
    TSQLLease lease(pool, "t");
    other = &*lease;
  }).join();
  EXPECT_EQ(other, &pool.Item(1));
  pool.ReturnSQL(a);
  EXPECT_EQ(pool.InUse(a), 0);
  EXPECT_EQ(a.Podpis(), "");
  pool.ReturnSQL(a);  // one return too many does not go below zero
  EXPECT_EQ(pool.InUse(a), 0);
}

// Eight threads make 30 borrows each over three connections. holders counts, for each connection,
// how many threads currently hold it, and is filled before the threads start so that at() never
// inserts concurrently. A fetch_add that does not return 0 means two threads share a connection.
TEST_F(PoolTest, ManyThreadsNeverShareAConnection) {
  TMultiThreadSQL pool(3, testing::FakeFactory(server));
  Open(pool);
  std::map<const TSQL*, std::atomic<int>> holders;
  for (int i = 0; i < pool.Count(); ++i) holders[&pool.Item(i)] = 0;
  std::atomic<int> shared{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 30; ++k) {
        try {
          TSQLLease outer(pool, "t" + std::to_string(t));
          if (holders.at(&*outer).fetch_add(1) != 0) ++shared;
          {
            TSQLLease inner(pool, "nested");  // nesting keeps the same connection
            if (&*inner != &*outer) ++shared;
            inner->ExecSQL("UPDATE t SET n = n + 1");
          }
          outer->SELECT("SELECT 1", {});
          holders.at(&*outer).fetch_sub(1);
        } catch (const std::exception&) {
          ++failures;  // the fake raises when two threads are inside one connection
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(failures, 0);
  for (int i = 0; i < pool.Count(); ++i) EXPECT_EQ(pool.InUse(pool.Item(i)), 0);
}

// The spin on Waiting makes sure the waiter is queued before the return. sawReturn then proves it
// got the connection only after ReturnSQL.
TEST_F(PoolTest, AThreadWaitsUntilAConnectionIsReturned) {
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  std::atomic<bool> returned{false}, gotIt{false}, sawReturn{false};
  TSQL& held = pool.GetSQL("holder");
  std::thread waiter([&] {
    TSQLLease lease(pool, "waiter");
    sawReturn = returned.load();
    gotIt = true;
  });
  while (pool.Waiting() < 1) std::this_thread::yield();
  EXPECT_FALSE(gotIt);
  returned = true;
  pool.ReturnSQL(held);
  waiter.join();
  EXPECT_TRUE(gotIt);
  EXPECT_TRUE(sawReturn);
}

// Each waiter is started only after the one before it is queued, so arrival order is exactly 1 to
// 4.
TEST_F(PoolTest, WaitingThreadsGetTheReturnedConnectionInTheOrderTheyCame) {
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  TSQL& held = pool.GetSQL("holder");
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int k = 1; k <= 4; ++k) {
    waiters.emplace_back([&, k] {
      TSQLLease lease(pool, "waiter");
      std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(k);
    });
    while (pool.Waiting() < k) std::this_thread::yield();
  }
  pool.ReturnSQL(held);
  for (auto& th : waiters) th.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(pool.Waiting(), 0);
}

// After a close, a borrow whose reopen fails throws 10005 with state 255, severity 16 and a fixed
// text, and the failed borrow leaves no use count behind.
TEST_F(PoolTest, AConnectionThatCannotBeReopenedRaises10005) {
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  pool.CloseSQLServer();
  server->ConnectError = "Server unreachable";
  try {
    pool.GetSQL("x");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 10005);
    EXPECT_EQ(e.State(), 255);
    EXPECT_EQ(e.Severity(), 16);
    EXPECT_EQ(e.Message(), "Connection to database lost (MultiThreadSQL).");
    EXPECT_EQ(e.Main().Line, 0);
    EXPECT_TRUE(e.Main().Server.empty());
  }
  EXPECT_EQ(pool.InUse(pool.Item(0)), 0);
  server->ConnectError.clear();
  TSQLLease lease(pool, "x");  // reopened on the next borrow
  EXPECT_TRUE(lease->IsSQLOpen());
  // The reopened connection keeps the name suffix of its slot.
  EXPECT_EQ(server->Connects.back().ApplicationName, "Vardex_1");
}

// The figures are Size, Open, InUse, Waiting and LastOpenFailed, in that order.
TEST_F(PoolTest, FiguresFollowBorrowsWaitsAndReopenings) {
  TMultiThreadSQL pool(2, testing::FakeFactory(server));
  auto figures = [&] {
    const TMultiThreadSQL::TFigures f = pool.Figures();
    return std::vector<int>{f.Size, f.Open, f.InUse, f.Waiting, f.LastOpenFailed};
  };
  EXPECT_EQ(figures(), (std::vector<int>{2, 0, 0, 0, 0}));
  Open(pool);
  EXPECT_EQ(figures(), (std::vector<int>{2, 1, 0, 0, 0}));
  std::thread third;
  {
    TSQLLease a(pool, "a");
    TSQLLease nested(pool, "a");  // no second borrow, no second wait
    std::thread([&] {
      TSQLLease b(pool, "b");
      EXPECT_EQ(figures(), (std::vector<int>{2, 2, 2, 0, 0}));
      // Both connections are held here, so c has to wait. It gets a connection once b's thread
      // ends; a's lease is released only after the join below, at the end of the block.
      third = std::thread([&] { TSQLLease c(pool, "c"); });
      while (pool.Waiting() < 1) std::this_thread::yield();
      EXPECT_EQ(figures(), (std::vector<int>{2, 2, 2, 1, 0}));
    }).join();
  }
  third.join();
  // The nested lease adds no wait record, so three borrows means three records.
  EXPECT_EQ(pool.WaitTimes().Snapshot().Count, 3u);  // a, b and c
  // Neither the first opening nor the lazy opening of the second connection counts as a reconnect.
  EXPECT_EQ(pool.Reconnects(), 0u);

  // Closed and unreachable: the failed opening shows; reached again, the reopening counts.
  pool.CloseSQLServer();
  EXPECT_EQ(figures(), (std::vector<int>{2, 0, 0, 0, 0}));
  server->ConnectError = "Server unreachable";
  EXPECT_THROW(pool.GetSQL("x"), ESQLServerError);
  EXPECT_EQ(figures(), (std::vector<int>{2, 0, 0, 0, 1}));
  server->ConnectError.clear();
  { TSQLLease again(pool, "x"); }
  // Only the borrowed connection is reopened, and the success clears LastOpenFailed.
  EXPECT_EQ(figures(), (std::vector<int>{2, 1, 0, 0, 0}));
  EXPECT_EQ(pool.Reconnects(), 1u);
}

// A drop inside a transaction closes the outer lease's connection. The nested borrow reopens the
// same slot, and the batch is sent with the borrower's label as a leading comment.
TEST_F(PoolTest, ANestedBorrowReopensAConnectionLostDuringTheOuterOne) {
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  TSQLLease outer(pool, "outer");
  outer->ExecSQL("BEGIN TRAN");
  server->DropsToInject = 1;
  EXPECT_THROW(outer->ExecSQL("INSERT t VALUES (1)"), ESQLServerError);
  EXPECT_FALSE(outer->IsSQLOpen());
  {
    TSQLLease inner(pool, "inner");
    EXPECT_EQ(&*inner, &*outer);
    EXPECT_TRUE(inner->IsSQLOpen());
    EXPECT_EQ(pool.InUse(*inner), 2);
    inner->ExecSQL("SELECT 1");
  }
  EXPECT_EQ(server->Connects.back().ApplicationName, "Vardex_1");
  EXPECT_EQ(server->BatchesCopy().back(), "/* inner */\r\nSELECT 1\r\n");
}

// The handler rejects any batch containing BAD and answers every other batch with a single row
// holding 1. Each pool wrapper must give back its connection even when it throws, which the InUse
// check then shows.
TEST_F(PoolTest, OperationsReturnTheConnectionAlsoWhenTheyFail) {
  server->Handler = [](std::string_view b) -> TSQLBatchResult {
    if (b.find("BAD") != std::string_view::npos) {
      TSQLServerMessage m{208, 16, 1, "", "", 1, "Invalid object name 'BAD'."};
      throw ESQLServerError(m);
    }
    TSQLBatchResult r;
    r.ResultSets.push_back(Rows({""}, {{TVariant::Integer(1)}}));
    return r;
  };
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  EXPECT_THROW(pool.ExecSQL("BAD", "a"), ESQLServerError);
  EXPECT_THROW(pool.ExecProcSQL("BAD", {1}, "a"), ESQLServerError);
  EXPECT_THROW(pool.ExecProcSQL2("BAD", {"@a"}, {1}, "a"), ESQLServerError);
  EXPECT_THROW(pool.SELECT("BAD", {}, "a"), ESQLServerError);
  EXPECT_THROW(pool.IsEmptyTab("BAD", "", "a"), ESQLServerError);
  EXPECT_THROW(pool.ExistSQLObject("BAD", "a"), ESQLServerError);
  EXPECT_EQ(pool.InUse(pool.Item(0)), 0);
  EXPECT_EQ(pool.ExecProcSQL("UP_OK", {}, "a"), 1);
  EXPECT_TRUE(pool.ExistSQLObject("dbo.X", "a"));
  // A query keeps its connection borrowed until DestroyQuery, which also sets the pointer to null.
  auto q = pool.CreateQueryX("q");
  EXPECT_EQ(pool.InUse(pool.Item(0)), 1);
  pool.DestroyQuery(q);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(pool.InUse(pool.Item(0)), 0);
}

// ServerNow asks the server with getdate() and, when no connection can be opened, falls back to
// LocalNow. `before` is read first, so the fallback can only be later.
TEST_F(PoolTest, ServerNowReadsTheServerClockOrFallsBackToTheLocalOne) {
  const TDateTime serverTime = EncodeSQLDateTime(2020, 5, 6, 7, 8, 9);
  server->Handler = [&](std::string_view b) -> TSQLBatchResult {
    if (b.find("getdate()") == std::string_view::npos) return {};
    TSQLBatchResult r;
    r.ResultSets.push_back(Rows({""}, {{TVariant::Date(serverTime)}}));
    return r;
  };
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  EXPECT_EQ(ServerNow(pool), serverTime);
  pool.CloseSQLServer();
  server->ConnectError = "down";
  const TDateTime before = LocalNow();
  const TDateTime now = ServerNow(pool);
  EXPECT_GE(now, before);
  EXPECT_GT(now, EncodeSQLDateTime(2024, 1, 1));
}

// Closing the pool leaves a borrowed connection open for its holder and closes it when it is
// returned.
TEST_F(PoolTest, ClosingWhileBorrowedClosesTheConnectionWhenItComesBack) {
  TMultiThreadSQL pool(1, testing::FakeFactory(server));
  Open(pool);
  TSQL& sql = pool.GetSQL("busy");
  pool.CloseSQLServer();
  EXPECT_TRUE(sql.IsSQLOpen());  // the borrower's statement is not cut off
  sql.ExecSQL("SELECT 1");
  pool.ReturnSQL(sql);
  EXPECT_FALSE(sql.IsSQLOpen());
}

}  // namespace
}  // namespace vardex
