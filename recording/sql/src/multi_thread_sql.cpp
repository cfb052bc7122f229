/*
 * Lends a fixed set of TSQL connections to threads, one thread per connection, with the borrow
 * state guarded by FLock. GetSQL gives a thread the connection it already holds. Otherwise the
 * thread queues until it is at the front and a connection is free, and that connection is opened
 * first if it is closed. ReturnSQL undoes one borrow and wakes the next waiter. Opening or closing
 * the pool closes free connections at once and marks borrowed ones to close when they come back.
 */
#include "recording/sql/multi_thread_sql.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "recording/sql/sql_literals.h"

namespace vardex {

// The connection is read from the query before the query is deleted; with no Pool the query is
// only deleted.
void TReturnQuery::operator()(TSQLQuery* q) const {
  if (!q) return;
  TSQL& sql = q->SQLConnection();
  delete q;
  if (Pool) Pool->ReturnSQL(sql);
}

TMultiThreadSQL::TMultiThreadSQL(int aMaxPocetSQL, TSQLDriverFactory aFactory) {
  // The pool always has at least one connection: 0 or a negative count gives a pool of one.
  const int n = aMaxPocetSQL < 1 ? 1 : aMaxPocetSQL;
  FList.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) FList.push_back(std::make_unique<TSQL>(this, aFactory));
  FOpenedBefore.assign(FList.size(), false);
}

TMultiThreadSQL::~TMultiThreadSQL() = default;

bool TMultiThreadSQL::OpenSQLServer(const std::string& ApplicationName, std::string& ErrMsg,
                                    const std::string& NazevSer, const std::string& NazevDB,
                                    const std::string& UserName, const std::string& Heslo,
                                    bool NTAutority) {
  std::lock_guard<std::mutex> lock(FLock);
  FApplicationName = ApplicationName;
  FNazevSer = NazevSer;
  FNazevDB = NazevDB;
  FUserName = UserName;
  FHeslo = Heslo;
  FNTAutority = NTAutority;
  // A connection another thread still works on is closed when it comes back.
  for (auto& sql : FList) {
    if (sql->FInUse == 0)
      sql->CloseSQLServer();
    else
      sql->FCloseOnReturn = true;
  }
  ErrMsg.clear();
  if (FList.empty()) return false;
  TSQL& first = *FList.front();
  // When another thread holds the first connection, the call returns false with ErrMsg empty. The
  // other connections open later, in GetSQL.
  if (first.FInUse != 0) return false;
  first.FCloseOnReturn = false;
  // Each connection is named after its place in the pool: for "App" the first is "App_1", and the
  // third, when GetSQL opens it, is "App_3".
  const bool opened = first.OpenSQLServer(ApplicationName + "_1", ErrMsg, NazevSer, NazevDB,
                                          UserName, Heslo, NTAutority);
  FLastOpenFailed = !opened;
  if (opened) FOpenedBefore.front() = true;
  return opened;
}

void TMultiThreadSQL::CloseSQLServer() {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto& sql : FList) {
    if (sql->FInUse == 0)
      sql->CloseSQLServer();
    else
      sql->FCloseOnReturn = true;
  }
}

TSQL* TMultiThreadSQL::BorrowedBy(std::thread::id aThread) const {
  for (const auto& sql : FList) {
    if (sql->FInUse > 0 && sql->FThreadIDInUse == aThread) return sql.get();
  }
  return nullptr;
}

// The lowest free index wins, so connections early in the list are lent first.
TSQL* TMultiThreadSQL::FreeConnection() const {
  for (const auto& sql : FList) {
    if (sql->FInUse == 0) return sql.get();
  }
  return nullptr;
}

TSQL& TMultiThreadSQL::GetSQL(std::string_view aPodpis) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(FLock);
  // A nested borrow only raises FInUse: two leases on one thread leave FInUse at 2 and need two
  // ReturnSQL calls.
  TSQL* taken = BorrowedBy(me);
  if (!taken) {
    // Threads that find every connection borrowed wait in the order they came and are woken when
    // one comes back: looking again at intervals would let a newcomer take it before a thread
    // that has waited long, and would leave it unused until the next look.
    TWaiter self;
    // A thread that holds no connection always joins the queue. With an empty queue and a free
    // connection it passes at once, and a near-zero wait is recorded.
    FWaiters.push_back(&self);
    const auto since = std::chrono::steady_clock::now();
    // Only the front waiter may leave, and only when a connection is free; a wakeup that finds
    // neither sleeps again.
    self.Turn.wait(lock, [&] { return FWaiters.front() == &self && FreeConnection(); });
    FWaitTimes.Observe(std::chrono::steady_clock::now() - since);
    FWaiters.pop_front();
    taken = FreeConnection();
  }
  // A free connection still marked to close is closed, so it reopens below with the current
  // parameters.
  if (taken->FCloseOnReturn && taken->FInUse == 0) {
    taken->CloseSQLServer();
    taken->FCloseOnReturn = false;
  }
  // The connect runs while FLock is held, so other borrows and returns wait until it ends.
  if (!taken->IsSQLOpen()) {
    const size_t pos =
        static_cast<size_t>(std::find_if(FList.begin(), FList.end(),
                                         [taken](const auto& p) { return p.get() == taken; }) -
                            FList.begin());
    std::string err;
    if (!taken->OpenSQLServer(FApplicationName + "_" + std::to_string(pos + 1), err, FNazevSer,
                              FNazevDB, FUserName, FHeslo, FNTAutority)) {
      // taken stays unborrowed, so the next waiter may try to open it.
      FLastOpenFailed = true;
      WakeNextWaiter();  // the connection stays free for the next
      throw CreateConnectionLostError();
    }
    FLastOpenFailed = false;
    // Only reopening a connection that was open before counts; the first open of each connection
    // does not.
    if (FOpenedBefore[pos]) FReconnects.Add();
    FOpenedBefore[pos] = true;
  }
  ++taken->FInUse;
  taken->FThreadIDInUse = me;
  taken->FPodpis = std::string(aPodpis);
  // This borrow may leave another connection free for the next waiter.
  WakeNextWaiter();  // another connection may be free as well
  return *taken;
}

void TMultiThreadSQL::WakeNextWaiter() {
  if (!FWaiters.empty() && FreeConnection()) FWaiters.front()->Turn.notify_one();
}

void TMultiThreadSQL::ReturnSQL(TSQL& aSQL) {
  std::lock_guard<std::mutex> lock(FLock);
  // An extra return never takes the count below zero; only the last of the nested returns frees
  // the connection.
  if (aSQL.FInUse > 0) --aSQL.FInUse;
  if (aSQL.FInUse == 0) {
    aSQL.FThreadIDInUse = std::thread::id();
    aSQL.FPodpis.clear();
    if (aSQL.FCloseOnReturn) {
      aSQL.CloseSQLServer();
      aSQL.FCloseOnReturn = false;
    }
    WakeNextWaiter();
  }
}

int TMultiThreadSQL::InUse(const TSQL& aSQL) const {
  std::lock_guard<std::mutex> lock(FLock);
  return aSQL.FInUse;
}

int TMultiThreadSQL::Waiting() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FWaiters.size());
}

TMultiThreadSQL::TFigures TMultiThreadSQL::Figures() const {
  std::lock_guard<std::mutex> lock(FLock);
  TFigures f;
  f.Size = Count();
  for (const auto& sql : FList) {
    // A borrowed connection counts as open: only its borrower may look at it.
    if (sql->FInUse > 0) {
      ++f.InUse;
      ++f.Open;
    } else if (sql->IsSQLOpen()) {
      ++f.Open;
    }
  }
  f.Waiting = static_cast<int>(FWaiters.size());
  f.LastOpenFailed = FLastOpenFailed;
  return f;
}

std::string TMultiThreadSQL::PodpisOf(const TSQL& aSQL) const {
  std::lock_guard<std::mutex> lock(FLock);
  return aSQL.FPodpis;
}

TPooledQuery TMultiThreadSQL::CreateQueryX(std::string_view aPodpis) {
  TSQL& sql = GetSQL(aPodpis);
  try {
    // The connection stays borrowed for the query's lifetime and goes back when TReturnQuery
    // deletes the query. If CreateQuery raises, the connection is returned here.
    return TPooledQuery(sql.CreateQuery().release(), TReturnQuery{this});
  } catch (...) {
    ReturnSQL(sql);
    throw;
  }
}

void TMultiThreadSQL::ExecSQL(std::string_view S, std::string_view aPodpis) {
  // Each helper borrows for one call; on a thread that already holds a connection, it runs on that
  // one.
  TSQLLease sql(*this, aPodpis);
  sql->ExecSQL(S);
}

int32_t TMultiThreadSQL::ExecProcSQL(std::string_view procName, const TSQLValues& Values,
                                     std::string_view aPodpis) {
  TSQLLease sql(*this, aPodpis);
  return sql->ExecProcSQL(procName, Values);
}

int32_t TMultiThreadSQL::ExecProcSQL2(std::string_view procName,
                                      const std::vector<std::string>& Par, const TSQLValues& Values,
                                      std::string_view aPodpis) {
  TSQLLease sql(*this, aPodpis);
  return sql->ExecProcSQL2(procName, Par, Values);
}

int32_t TMultiThreadSQL::SELECT(std::string_view aSelect, const TSQLSlots& aValues,
                                std::string_view aPodpis) {
  TSQLLease sql(*this, aPodpis);
  return sql->SELECT(aSelect, aValues);
}

bool TMultiThreadSQL::IsEmptyTab(std::string_view tabName, std::string_view where,
                                 std::string_view aPodpis) {
  TSQLLease sql(*this, aPodpis);
  return sql->IsEmptyTab(tabName, where);
}

bool TMultiThreadSQL::ExistSQLObject(std::string_view What, std::string_view aPodpis) {
  TSQLLease sql(*this, aPodpis);
  return sql->ExistSQLObject(What);
}

TDateTime ServerNow(TMultiThreadSQL& pool) {
  try {
    TVariant v;
    // Zero rows, a Null value or any std::exception on the way gives the local clock.
    if (pool.SELECT("SELECT getdate()", {&v}, "ServerNow") > 0 && !v.IsNull())
      return v.AsDateTime();
  } catch (const std::exception&) {
    // The server's clock is a nicety; the local one serves when it cannot be read.
  }
  return LocalNow();
}

}  // namespace vardex
