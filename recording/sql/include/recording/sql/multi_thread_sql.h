// The per-database connection pool: each thread borrows a connection of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "counters/counters.h"
#include "recording/sql/sql.h"

namespace vardex {

class TMultiThreadSQL;

// Frees a query made by CreateQueryX and returns its connection to the pool.
struct TReturnQuery {
  TMultiThreadSQL* Pool = nullptr;
  void operator()(TSQLQuery* q) const;
};
using TPooledQuery = std::unique_ptr<TSQLQuery, TReturnQuery>;

class TMultiThreadSQL {
 public:
  // aMaxPocetSQL closed connections, at least one.
  explicit TMultiThreadSQL(int aMaxPocetSQL, TSQLDriverFactory aFactory = {});
  ~TMultiThreadSQL();
  TMultiThreadSQL(const TMultiThreadSQL&) = delete;
  TMultiThreadSQL& operator=(const TMultiThreadSQL&) = delete;

  // Stores the parameters, closes every connection and opens the first one (ApplicationName_1).
  bool OpenSQLServer(const std::string& ApplicationName, std::string& ErrMsg,
                     const std::string& NazevSer, const std::string& NazevDB,
                     const std::string& UserName, const std::string& Heslo, bool NTAutority);
  void CloseSQLServer();

  // Borrows the calling thread's connection (nested borrows get the same one); waits while all
  // are borrowed by other threads, served in the order the waiting threads came. Raises error
  // 10005 when the connection cannot be reopened.
  TSQL& GetSQL(std::string_view aPodpis);
  void ReturnSQL(TSQL& aSQL);

  TPooledQuery CreateQueryX(std::string_view aPodpis);
  void DestroyQuery(TPooledQuery& aQ) { aQ.reset(); }

  void ExecSQL(std::string_view S, std::string_view aPodpis);
  int32_t ExecProcSQL(std::string_view procName, const TSQLValues& Values,
                      std::string_view aPodpis);
  int32_t ExecProcSQL2(std::string_view procName, const std::vector<std::string>& Par,
                       const TSQLValues& Values, std::string_view aPodpis);
  int32_t SELECT(std::string_view aSelect, const TSQLSlots& aValues, std::string_view aPodpis);
  bool IsEmptyTab(std::string_view tabName, std::string_view where, std::string_view aPodpis);
  bool ExistSQLObject(std::string_view What, std::string_view aPodpis);

  int Count() const { return static_cast<int>(FList.size()); }
  TSQL& Item(int i) { return *FList.at(i); }
  int InUse(const TSQL& aSQL) const;  // how many times aSQL is borrowed now
  int Waiting() const;                // threads waiting for a connection now
  const std::string& NazevSer() const { return FNazevSer; }
  const std::string& NazevDB() const { return FNazevDB; }

  // The pool's figures for monitoring, from any thread.
  struct TFigures {
    int Size = 0;
    int Open = 0;   // connections open now, borrowed or not
    int InUse = 0;  // borrowed now
    int Waiting = 0;
    bool LastOpenFailed = false;  // the latest opening of a connection failed
  };
  TFigures Figures() const;
  const THistogram& WaitTimes() const { return FWaitTimes; }   // for a free connection
  uint64_t Reconnects() const { return FReconnects.Value(); }  // opened again after a close

 private:
  friend class TSQL;
  struct TWaiter {
    std::condition_variable Turn;
  };
  std::string PodpisOf(const TSQL& aSQL) const;
  // Under FLock: the connection the thread has borrowed, and a connection nobody has borrowed.
  TSQL* BorrowedBy(std::thread::id aThread) const;
  TSQL* FreeConnection() const;
  // Under FLock: the first waiting thread looks again when a connection is free.
  void WakeNextWaiter();

  std::vector<std::unique_ptr<TSQL>> FList;
  mutable std::mutex FLock;
  std::deque<TWaiter*> FWaiters;  // under FLock: threads waiting for a connection, first come first
  std::vector<bool> FOpenedBefore;  // under FLock: per connection of FList
  THistogram FWaitTimes{kWaitBounds};
  TCounter FReconnects;
  std::atomic<bool> FLastOpenFailed{false};
  // Connection parameters, written by OpenSQLServer under FLock.
  std::string FApplicationName;
  std::string FNazevSer;
  std::string FNazevDB;
  std::string FUserName;
  std::string FHeslo;
  bool FNTAutority = false;
};

// Borrows a connection for a scope and returns it on every way out.
class TSQLLease {
 public:
  TSQLLease(TMultiThreadSQL& pool, std::string_view aPodpis)
      : FPool(pool), FSQL(pool.GetSQL(aPodpis)) {}
  ~TSQLLease() { FPool.ReturnSQL(FSQL); }
  TSQLLease(const TSQLLease&) = delete;
  TSQLLease& operator=(const TSQLLease&) = delete;
  TSQL& operator*() const { return FSQL; }
  TSQL* operator->() const { return &FSQL; }

 private:
  TMultiThreadSQL& FPool;
  TSQL& FSQL;
};

// The server's current time ("SELECT getdate()"); the local time when that fails.
TDateTime ServerNow(TMultiThreadSQL& pool);

}  // namespace vardex
