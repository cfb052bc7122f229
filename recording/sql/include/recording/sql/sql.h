// One database connection (TSQL) and a query bound to it (TSQLQuery). Statements are plain T-SQL
// text composed with the literal functions; no client-side parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recording/sql/sql_driver.h"
#include "recording/sql/sql_error.h"
#include "recording/sql/sql_value.h"

namespace vardex {

class TMultiThreadSQL;
class TSQLQuery;

// The batches of a script: a line that is "GO" (any case, blanks around) separates them, unless it
// stands inside a string literal, a quoted name or a block comment. Each line of a batch is
// followed by CR LF; a separator with nothing before it gives an empty batch.
std::vector<std::string> SplitSQLScript(std::string_view S);

// A batch that only reads: it begins with a statement that reads, declares or sets, and no word
// of it writes, calls a procedure or ends a transaction. Only such a batch may be sent again
// after the link broke while it ran; any other counts as writing.
bool IsReadingBatch(std::string_view batch);

// When a batch may be sent again after the link broke while it ran.
enum class TRerun {
  rrIfReading,  // when IsReadingBatch
  rrAlways,     // the caller knows that running it twice does no harm
};

class TSQLField {
 public:
  TSQLField(std::string name, const TVariant* value) : FName(std::move(name)), FValue(value) {}
  const std::string& Name() const { return FName; }
  const TVariant& Value() const { return *FValue; }
  bool IsNull() const { return FValue->IsNull(); }
  int32_t AsInteger() const { return static_cast<int32_t>(FValue->AsInt64()); }
  int64_t AsInt64() const { return FValue->AsInt64(); }
  double AsFloat() const { return FValue->AsFloat(); }
  TCurrency AsCurrency() const { return FValue->AsCurrency(); }
  bool AsBoolean() const { return FValue->AsBoolean(); }
  TDateTime AsDateTime() const { return FValue->AsDateTime(); }
  std::string AsString() const { return FValue->AsString(); }

 private:
  std::string FName;
  const TVariant* FValue;
};

class TSQL {
 public:
  // A closed connection; aMultiThreadSQL is the pool that owns it (nullptr for a stand-alone one).
  explicit TSQL(TMultiThreadSQL* aMultiThreadSQL = nullptr, TSQLDriverFactory aFactory = {});
  ~TSQL();
  TSQL(const TSQL&) = delete;
  TSQL& operator=(const TSQL&) = delete;

  // True when connected; false with the reason in aErrMsg. Never raises.
  bool OpenSQLServer(const std::string& aApplicationName, std::string& aErrMsg,
                     const std::string& aNazevSer, const std::string& aNazevDB,
                     const std::string& aUserName, const std::string& aHeslo, bool aNTAutority);
  void CloseSQLServer();
  bool IsSQLOpen() const;

  std::unique_ptr<TSQLQuery> CreateQuery();

  // Runs the script batch by batch (lines "GO" separate batches), on aSQLQuery when given.
  void ExecSQL(std::string_view S, TSQLQuery* aSQLQuery = nullptr);
  // Calls a stored procedure with positional arguments; see ExecProcSQL2.
  int32_t ExecProcSQL(std::string_view procName, const TSQLValues& Values,
                      TSQLQuery* aSQLQuery = nullptr);
  // Calls a stored procedure; Par names the first arguments (blank = by position). Without a
  // query returns the procedure's return value, with a query runs the call on it and returns -1000.
  int32_t ExecProcSQL2(std::string_view procName, const std::vector<std::string>& Par,
                       const TSQLValues& Values, TSQLQuery* aSQLQuery = nullptr);
  // Fills the slots from the first row of ASelect and returns the number of rows.
  int32_t SELECT(std::string_view ASelect, const TSQLSlots& AValues);
  bool IsEmptyTab(std::string_view tabName, std::string_view where);
  bool ExistSQLObject(std::string_view What);
  void DropTempTab(std::string_view tabName);

  // Caller tag of the current borrower; empty when free or stand-alone.
  std::string Podpis() const;

  // Runs one batch on the connection. When the link breaks, a batch that may run again (see
  // TRerun) outside a transaction is sent once more on a new connection, once per connect; any
  // other raises the drop, as ESQLOutcomeUnknown when the server may have kept what it wrote.
  // A writing batch outside a transaction goes out only on a link that has just answered.
  TSQLBatchResult ExecuteBatch(std::string_view batch, TRerun aRerun = TRerun::rrIfReading);

  // Connects again with the parameters of the last open; false when the server cannot be reached.
  bool Reconnect();

 private:
  friend class TMultiThreadSQL;

  void SQLServerAfterConnect(const std::string& podpis);
  void CheckLink();

  std::unique_ptr<ISQLDriverConnection> FSQLServer;
  bool FBylaDetekceZtratySpojeni = false;
  // Borrow state, guarded by the owning pool's lock.
  int32_t FInUse = 0;
  std::thread::id FThreadIDInUse;
  TMultiThreadSQL* FMultiThreadSQL;
  std::string FPodpis;
  bool FCloseOnReturn = false;

  TSQLDriverFactory FFactory;
  TSQLConnectParams FParams;  // of the last successful open, for the reconnect
  // True while a transaction may be open on the server; a dropped call is then not repeated,
  // because the work before the drop is already rolled back.
  bool FMozneTransakce = false;
};

// A query on one connection. Open keeps the first result set and stands on its first row.
class TSQLQuery {
 public:
  explicit TSQLQuery(TSQL& aSQL) : FSQL(aSQL) {}
  TSQLQuery(const TSQLQuery&) = delete;
  TSQLQuery& operator=(const TSQLQuery&) = delete;

  TSQL& SQLConnection() const { return FSQL; }
  const std::string& SQL() const { return FText; }
  void SetSQL(std::string text) { FText = std::move(text); }

  void Open();
  void Close();
  void Execute();  // runs the statement, keeps no rows

  bool Active() const { return FActive; }
  bool Eof() const;
  void First() { FRow = 0; }
  void Next();
  int32_t RecordCount() const;
  int32_t FieldCount() const;
  TSQLField Fields(int i) const;
  TSQLField FieldByName(std::string_view name) const;  // raises when there is no such column
  bool HasField(std::string_view name) const;

  // The result sets of the last Open or Execute, for callers that read more than the first.
  const std::vector<TSQLResultSet>& ResultSets() const { return FResult.ResultSets; }

 private:
  TSQLBatchResult Run();
  std::string TaggedText() const;

  TSQL& FSQL;
  std::string FText;
  TSQLBatchResult FResult;
  bool FActive = false;
  size_t FRow = 0;
};

}  // namespace vardex
