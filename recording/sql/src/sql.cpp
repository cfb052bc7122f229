/*
 * Runs SQL text against a server through a driver connection that the factory creates.
 * SplitSQLScript cuts scripts into batches at GO lines. IsReadingBatch decides from the keywords
 * whether a batch may be sent twice. TSQL opens the connection, sends the session settings after
 * every connect, and executes batches with at most one automatic reconnect and re-execute,
 * tracking whether a transaction may be open. TSQLQuery adds the tag comment, runs its text
 * through TSQL, right-trims strings and exposes the first result set as a cursor, so OpenSQLServer
 * must succeed before any query runs.
 */
#include "recording/sql/sql.h"

#include <algorithm>
#include <cctype>

#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "text_util.h"

namespace vardex {

namespace {

// Sent as one batch after every connect and reconnect, so each new session starts with the same
// options whatever the server's defaults are. XACT_ABORT ON makes a runtime error roll back the
// whole transaction.
const char* const kSessionSettings[] = {"SET NOCOUNT ON",
                                        "SET ANSI_NULLS ON",
                                        "SET ANSI_NULL_DFLT_ON ON",
                                        "SET ANSI_PADDING ON",
                                        "SET ANSI_WARNINGS ON",
                                        "SET QUOTED_IDENTIFIER ON",
                                        "SET CURSOR_CLOSE_ON_COMMIT OFF",
                                        "SET CONCAT_NULL_YIELDS_NULL ON",
                                        "SET IMPLICIT_TRANSACTIONS OFF",
                                        "SET DATEFORMAT dmy",
                                        "SET DATEFIRST 1",
                                        "SET XACT_ABORT ON",
                                        "SET ARITHABORT ON",
                                        "SET NUMERIC_ROUNDABORT OFF",
                                        "SET LOCK_TIMEOUT -1"};

// Opens a parenthesis that OpenSQLServer closes after the driver's own reason.
const char kMissingClient[] = "Na lokálním počítači není nainstalován SQL Server Native Client.\r(";

// Treats \r, \n and \r\n each as one break, and a final break adds no empty line: "a\n\nb" gives
// {"a", "", "b"}.
std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      lines.emplace_back(s.substr(start, i - start));
      // Skips the \n of a \r\n pair so that it does not produce an extra empty line.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

// Where a line ends lexically: outside anything, or inside a literal, a quoted name or a comment.
struct TLexState {
  // Holds the closing character, so a bracketed name waits for ']'.
  char Quote = 0;  // '\'', ']' or '"' while inside; 0 outside
  // Counts nested block comments; the state is outside only at zero.
  int CommentDepth = 0;
  bool Outside() const { return Quote == 0 && CommentDepth == 0; }
};

// Carries the state from line to line, so a GO inside a multi-line literal or block comment does
// not split the script.
void ScanLine(std::string_view line, TLexState& st) {
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (st.CommentDepth > 0) {
      if (c == '/' && next == '*')
        ++st.CommentDepth, ++i;
      else if (c == '*' && next == '/')
        --st.CommentDepth, ++i;
    } else if (st.Quote != 0) {
      if (c == st.Quote) {
        // For example 'it''s' or [a]]b] stays inside.
        if (next == st.Quote)
          ++i;  // doubled closing character stands for itself
        else
          st.Quote = 0;
      }
    } else if (c == '-' && next == '-') {
      // A line comment ends at the end of the line, so it leaves no state for the next line.
      return;
    } else if (c == '/' && next == '*') {
      st.CommentDepth = 1, ++i;
    } else if (c == '\'' || c == '"') {
      st.Quote = c;
    } else if (c == '[') {
      st.Quote = ']';
    }
  }
}

std::string TagLine(const std::string& podpis) {
  // The tag comes from the caller; a "*/" in it must not end the comment early.
  std::string tag = podpis;
  for (size_t p = tag.find("*/"); p != std::string::npos; p = tag.find("*/", p))
    tag.insert(p + 1, " ");
  for (size_t p = tag.find("/*"); p != std::string::npos; p = tag.find("/*", p))
    tag.insert(p + 1, " ");
  for (char& c : tag) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "/* " + tag + " */";
}

// The words of a batch outside literals, quoted names and comments, upper-cased; a variable
// (@name) or a temporary table (#name) is one word with its sign.
std::vector<std::string> BatchWords(std::string_view b) {
  // Bytes at 0x80 and above count as word characters, so UTF-8 letters stay inside a word.
  auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::vector<std::string> words;
  const size_t n = b.size();
  size_t i = 0;
  while (i < n) {
    const char c = b[i];
    const char next = i + 1 < n ? b[i + 1] : '\0';
    if (c == '-' && next == '-') {
      while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
    } else if (c == '/' && next == '*') {
      // Nested comments are counted; an unterminated comment runs to the end of the batch.
      int depth = 1;
      for (i += 2; i < n && depth > 0;) {
        if (b[i] == '/' && i + 1 < n && b[i + 1] == '*')
          ++depth, i += 2;
        else if (b[i] == '*' && i + 1 < n && b[i + 1] == '/')
          --depth, i += 2;
        else
          ++i;
      }
    } else if (c == '\'' || c == '"' || c == '[') {
      // Literals and quoted names are skipped whole, so 'DELETE' or [Update] yields no word.
      const char close = c == '[' ? ']' : c;
      for (++i; i < n;) {
        if (b[i] != close) {
          ++i;
        } else if (i + 1 < n && b[i + 1] == close) {
          i += 2;  // doubled closing character stands for itself
        } else {
          ++i;
          break;
        }
      }
    } else if (wordChar(c)) {
      const size_t start = i;
      while (i < n && wordChar(b[i])) ++i;
      words.push_back(detail::Upper(b.substr(start, i - start)));
    } else {
      ++i;
    }
  }
  return words;
}

// Exact match on whole words; the words are upper-case, so the word must be upper-case too.
bool Mentions(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Plain substring search over the whole text, literals and comments included, so a name such as
// TRANSPORT also counts. A match only costs a SELECT @@TRANCOUNT after the batch.
bool MentionsTransaction(std::string_view batch) {
  std::string up = detail::Upper(batch);
  return up.find("TRAN") != std::string::npos || up.find("COMMIT") != std::string::npos ||
         up.find("ROLLBACK") != std::string::npos;
}

}  // namespace

// Reading means the first word is in kStarts and no word anywhere is in kWrites. "SET @a = 1
// SELECT @a" is reading; "SELECT * INTO #t FROM x" is not, because of INTO. "dbo.p" is not
// reading, because its first word is DBO.
bool IsReadingBatch(std::string_view batch) {
  // Statements a reading batch may begin with; a batch that begins with a name calls that
  // procedure.
  static const char* const kStarts[] = {"SELECT", "DECLARE", "SET",     "IF",        "BEGIN",
                                        "WHILE",  "PRINT",   "WAITFOR", "WITH",      "USE",
                                        "OPEN",   "FETCH",   "CLOSE",   "DEALLOCATE"};
  static const char* const kWrites[] = {
      "INSERT", "UPDATE",   "DELETE",      "MERGE",      "EXEC",          "EXECUTE", "CREATE",
      "DROP",   "ALTER",    "TRUNCATE",    "COMMIT",     "ROLLBACK",      "SAVE",    "INTO",
      "GRANT",  "REVOKE",   "DENY",        "DBCC",       "BULK",          "BACKUP",  "RESTORE",
      "KILL",   "SHUTDOWN", "RECONFIGURE", "WRITETEXT",  "UPDATETEXT",    "SEND",    "RECEIVE",
      "ENABLE", "DISABLE",  "OPENQUERY",   "OPENROWSET", "OPENDATASOURCE"};
  const std::vector<std::string> words = BatchWords(batch);
  // A batch made only of comments cannot write anything.
  if (words.empty()) return true;
  if (std::none_of(std::begin(kStarts), std::end(kStarts),
                   [&](const char* w) { return words.front() == w; }))
    return false;
  return std::none_of(std::begin(kWrites), std::end(kWrites),
                      [&](const char* w) { return Mentions(words, w); });
}

// Each line goes into the batch followed by \r\n. A GO at the start, or two GO lines in a row,
// gives an empty batch. "A\rGO\rB" gives {"A\r\n", "B\r\n"}.
std::vector<std::string> SplitSQLScript(std::string_view S) {
  std::vector<std::string> batches;
  std::vector<std::string> lines = SplitLines(S);
  std::string batch;
  TLexState st;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The trimmed line must be exactly GO, case aside; "GO -- x" stays in the batch.
    if (st.Outside() && detail::Upper(Trim(line)) == "GO") {
      batches.push_back(std::move(batch));
      batch.clear();
      continue;
    }
    batch += line;
    batch += "\r\n";
    ScanLine(line, st);
    // Flushes the text after the last GO, which would otherwise be lost.
    if (i + 1 == lines.size()) {
      batches.push_back(std::move(batch));
      batch.clear();
    }
  }
  return batches;
}

// ---------------------------------------------------------------------------------------------
// TSQL

TSQL::TSQL(TMultiThreadSQL* aMultiThreadSQL, TSQLDriverFactory aFactory)
    : FMultiThreadSQL(aMultiThreadSQL), FFactory(std::move(aFactory)) {
  if (!FFactory) FFactory = CreateSQLDriverConnection;
}

TSQL::~TSQL() { CloseSQLServer(); }

// Any previous connection is closed first. The password is passed only for a SQL login. FParams is
// kept only after a successful connect, because Reconnect reuses it. On failure the reason is in
// aErrMsg and the connection is closed again.
bool TSQL::OpenSQLServer(const std::string& aApplicationName, std::string& aErrMsg,
                         const std::string& aNazevSer, const std::string& aNazevDB,
                         const std::string& aUserName, const std::string& aHeslo,
                         bool aNTAutority) {
  aErrMsg.clear();
  CloseSQLServer();
  TSQLConnectParams p;
  p.Server = aNazevSer;
  p.Database = aNazevDB;
  p.NTAuthority = aNTAutority;
  if (!aNTAutority) {
    p.UserName = aUserName;
    p.Password = aHeslo;
  }
  p.ApplicationName = aApplicationName;
  p.ConnectTimeoutSec = 5;
  try {
    FSQLServer = FFactory(aNazevSer);
    FSQLServer->Connect(p);
    FParams = p;
    // Called by the pool under its lock, so the tag is read directly.
    SQLServerAfterConnect(FPodpis);
    return true;
  } catch (const ESQLClientMissing& e) {
    aErrMsg = std::string(kMissingClient) + e.what() + ")";
  } catch (const std::exception& e) {
    aErrMsg = e.what();
  }
  CloseSQLServer();
  return false;
}

// Keeps the driver object so that Reconnect can reuse it, and swallows any error from Disconnect.
// FMozneTransakce is reset because a closed session holds no transaction.
void TSQL::CloseSQLServer() {
  if (FSQLServer) {
    try {
      FSQLServer->Disconnect();
    } catch (...) {
      // A connection that is already gone is closed.
    }
  }
  FMozneTransakce = false;
}

bool TSQL::IsSQLOpen() const { return FSQLServer && FSQLServer->Connected(); }

std::unique_ptr<TSQLQuery> TSQL::CreateQuery() { return std::make_unique<TSQLQuery>(*this); }

// Empty when the TSQL belongs to no TMultiThreadSQL.
std::string TSQL::Podpis() const {
  return FMultiThreadSQL ? FMultiThreadSQL->PodpisOf(*this) : std::string();
}

// Clearing FBylaDetekceZtratySpojeni gives the new connection its automatic retry again. The
// settings go out after the tag comment, when there is a tag.
void TSQL::SQLServerAfterConnect(const std::string& podpis) {
  FBylaDetekceZtratySpojeni = false;
  FMozneTransakce = false;
  std::string batch;
  if (!podpis.empty()) batch = TagLine(podpis) + "\r\n";
  for (const char* line : kSessionSettings) {
    batch += line;
    batch += "\r\n";
  }
  // Straight to the client: a drop while the settings are sent fails this connect.
  FSQLServer->Execute(batch);
}

// Reconnects with the saved FParams; any failure leaves the connection closed.
bool TSQL::Reconnect() {
  if (!FSQLServer) return false;
  try {
    FSQLServer->Disconnect();
    FSQLServer->Connect(FParams);
    SQLServerAfterConnect(Podpis());
    return true;
  } catch (const std::exception&) {
    CloseSQLServer();
    return false;
  }
}

// Errors other than a drop reach the caller. A failed reconnect throws the original drop's error.
void TSQL::CheckLink() {
  try {
    FSQLServer->Execute("SELECT 1");
  } catch (const ESQLConnectionDropped& dropped) {
    // Nothing of the caller's batch has gone out yet: a new connection is safe.
    if (!Reconnect()) throw dropped.Error();
  }
}

// A batch is re-run on a drop only when aRerun is rrAlways or the batch is reading.
TSQLBatchResult TSQL::ExecuteBatch(std::string_view batch, TRerun aRerun) {
  if (!IsSQLOpen()) throw CreateConnectionLostError();
  const bool rerun = aRerun == TRerun::rrAlways || IsReadingBatch(batch);
  // A stale link (the server restarted since the last call) fails the probe, which may be
  // repeated, and not the batch, which may not.
  if (!rerun && !FMozneTransakce) CheckLink();
  const bool tran = MentionsTransaction(batch);
  // Only batches that mention a transaction word pay for the query. BEGIN TRAN leaves @@TRANCOUNT
  // at 1 and sets FMozneTransakce; a COMMIT bringing it to 0 clears it. An unreadable answer or a
  // failed query counts as possibly inside a transaction.
  auto refreshTransaction = [&] {
    if (!tran) return;
    try {
      TSQLBatchResult r = FSQLServer->Execute("SELECT @@TRANCOUNT");
      FMozneTransakce = r.ResultSets.empty() || r.ResultSets[0].Rows.empty() ||
                        r.ResultSets[0].Rows[0].empty() || r.ResultSets[0].Rows[0][0].AsInt64() > 0;
    } catch (...) {
      FMozneTransakce = true;
    }
  };
  try {
    TSQLBatchResult r;
    try {
      r = FSQLServer->Execute(batch);
    } catch (const ESQLConnectionDropped& dropped) {
      // One automatic reconnect-and-re-execute per drop since the last connect, only for a batch
      // that may run twice and never within a transaction: the server rolled back the work
      // before the drop, so repeating only this call would commit half of it.
      const bool inTransaction = FMozneTransakce;
      // The retry also needs FBylaDetekceZtratySpojeni clear; a successful Reconnect clears it
      // again through SQLServerAfterConnect.
      const bool retry = rerun && !FBylaDetekceZtratySpojeni && !inTransaction;
      FBylaDetekceZtratySpojeni = true;
      FMozneTransakce = false;
      if (!retry || !Reconnect()) {
        CloseSQLServer();
        // A writing batch outside a transaction, or one that commits it, may have been kept.
        if (!rerun && (!inTransaction || Mentions(BatchWords(batch), "COMMIT")))
          throw ESQLOutcomeUnknown(dropped.Error());
        throw dropped.Error();
      }
      try {
        // A second drop on the re-executed batch is final.
        r = FSQLServer->Execute(batch);
      } catch (const ESQLConnectionDropped& again) {
        FBylaDetekceZtratySpojeni = true;
        CloseSQLServer();
        throw again.Error();
      }
    }
    refreshTransaction();
    return r;
  } catch (const ESQLServerError&) {
    // A server error may have changed the transaction, for example through XACT_ABORT, so the
    // count is read again while the link is up.
    if (IsSQLOpen()) refreshTransaction();
    throw;
  }
}

// Uses the caller's query, or a temporary one, and runs the batches in order. An exception stops
// the remaining batches, and the query keeps the last batch's result.
void TSQL::ExecSQL(std::string_view S, TSQLQuery* aSQLQuery) {
  std::unique_ptr<TSQLQuery> own;
  if (!aSQLQuery) {
    own = CreateQuery();
    aSQLQuery = own.get();
  }
  for (std::string& batch : SplitSQLScript(S)) {
    aSQLQuery->SetSQL(std::move(batch));
    aSQLQuery->Execute();
  }
}

int32_t TSQL::ExecProcSQL(std::string_view procName, const TSQLValues& Values,
                          TSQLQuery* aSQLQuery) {
  return ExecProcSQL2(procName, {}, Values, aSQLQuery);
}

// Values pair with Par by position, and a blank or missing name passes the value by position. With
// aSQLQuery the call runs there, its results stay in that query and no return value is read, hence
// -1000.
int32_t TSQL::ExecProcSQL2(std::string_view procName, const std::vector<std::string>& Par,
                           const TSQLValues& Values, TSQLQuery* aSQLQuery) {
  std::string call = aSQLQuery ? "EXEC " : "EXEC @ret=";
  call += procName;
  call += ' ';
  for (size_t j = 0; j < Values.size(); ++j) {
    if (j > 0) call += ", ";
    if (j < Par.size()) {
      std::string name(Trim(Par[j]));
      if (!name.empty()) call += name + "=";
    }
    call += Values[j].ToSQL();
  }
  if (aSQLQuery) {
    ExecSQL(call, aSQLQuery);
    return -1000;
  }
  TSQLQuery q(*this);
  // @ret collects the procedure's return value, and the final SELECT returns it as the batch's
  // last result set.
  q.SetSQL("DECLARE @ret integer\r\n" + call + "\r\nSELECT @ret");
  q.Open();
  // The return value is the batch's last result: rows the procedure itself selects come before.
  const auto& sets = q.ResultSets();
  // 0 when no return value row came back.
  if (sets.empty() || sets.back().Rows.empty() || sets.back().Rows[0].empty()) return 0;
  return static_cast<int32_t>(sets.back().Rows[0][0].AsInt64());
}

// Reads the first row of the first result set into the slots in order. A slot beyond the column
// count, or any slot of an empty result, gets Null converted to the slot's type. The return value
// is the number of rows in the first set.
int32_t TSQL::SELECT(std::string_view ASelect, const TSQLSlots& AValues) {
  TSQLQuery q(*this);
  q.SetSQL(std::string(ASelect));
  q.Open();
  const size_t n = std::min<size_t>(static_cast<size_t>(q.FieldCount()), AValues.size());
  for (size_t i = 0; i < AValues.size(); ++i) {
    TVariant v;  // Null: a cleared slot, or a column of an empty result
    if (i < n && !q.Eof()) v = q.Fields(static_cast<int>(i)).Value();
    std::visit(
        [&v](auto* slot) {
          using T = std::remove_pointer_t<decltype(slot)>;
          if constexpr (std::is_same_v<T, double>)
            *slot = v.AsFloat();
          else if constexpr (std::is_same_v<T, TCurrency>)
            *slot = v.AsCurrency();
          else if constexpr (std::is_same_v<T, TVariant>)
            *slot = v;
          else
            *slot = v.AsInt64();
        },
        AValues[i]);
  }
  return q.RecordCount();
}

// A blank where clause tests the whole table; the result is true when no row exists.
bool TSQL::IsEmptyTab(std::string_view tabName, std::string_view where) {
  std::string w(where);
  if (!Trim(w).empty()) w = "WHERE " + w;
  int64_t r = 0;
  SELECT("IF EXISTS(SELECT * FROM " + std::string(tabName) + " " + w + ") SELECT 1 ELSE SELECT 0",
         {&r});
  return r == 0;
}

bool TSQL::ExistSQLObject(std::string_view What) {
  int64_t r = 0;
  // The name goes in as a string literal through SQLStr, so OBJECT_ID resolves it in the current
  // database.
  SELECT("IF (OBJECT_ID(" + SQLStr(What) + ")IS NOT NULL) SELECT 1 ELSE SELECT 0", {&r});
  return r == 1;
}

void TSQL::DropTempTab(std::string_view tabName) {
  std::string t(tabName);
  // Looks the name up in tempdb, where temporary tables live: "#t" becomes
  // OBJECT_ID(N'tempdb..#t').
  ExecSQL("IF OBJECT_ID(N'tempdb.." + t + "') IS NOT NULL BEGIN DROP TABLE " + t + " END");
}

// ---------------------------------------------------------------------------------------------
// TSQLQuery

std::string TSQLQuery::TaggedText() const {
  std::string podpis = FSQL.Podpis();
  // Without a tag the text is sent unchanged.
  if (podpis.empty()) return FText;
  return TagLine(podpis) + "\r\n" + FText;
}

// Right-trimming removes the padding of fixed-width character columns, but also any trailing
// spaces stored in variable-width strings.
TSQLBatchResult TSQLQuery::Run() {
  TSQLBatchResult r = FSQL.ExecuteBatch(TaggedText());
  for (auto& set : r.ResultSets) {
    for (auto& row : set.Rows) {
      for (auto& v : row) {
        if (v.Type() == TVarType::vtString) v = TVariant::String(detail::TrimRight(v.AsString()));
      }
    }
  }
  return r;
}

void TSQLQuery::Open() {
  Close();
  FResult = Run();
  FActive = true;
  FRow = 0;
}

void TSQLQuery::Close() {
  FActive = false;
  FResult = TSQLBatchResult();
  FRow = 0;
}

// FActive stays false, so Eof is true and Fields return Null; RecordCount and FieldCount still
// read the result.
void TSQLQuery::Execute() {
  Close();
  FResult = Run();
}

namespace {
// Only the first result set is navigated; later ones stay reachable through ResultSets.
const TSQLResultSet* FirstSet(const TSQLBatchResult& r) {
  return r.ResultSets.empty() ? nullptr : &r.ResultSets.front();
}
// Gives Fields a Null to point at once the cursor is past the last row.
const TVariant kNull;
}  // namespace

bool TSQLQuery::Eof() const {
  const TSQLResultSet* set = FirstSet(FResult);
  return !FActive || !set || FRow >= set->Rows.size();
}

void TSQLQuery::Next() {
  if (!Eof()) ++FRow;
}

int32_t TSQLQuery::RecordCount() const {
  const TSQLResultSet* set = FirstSet(FResult);
  return set ? static_cast<int32_t>(set->Rows.size()) : 0;
}

int32_t TSQLQuery::FieldCount() const {
  const TSQLResultSet* set = FirstSet(FResult);
  return set ? static_cast<int32_t>(set->Columns.size()) : 0;
}

TSQLField TSQLQuery::Fields(int i) const {
  const TSQLResultSet* set = FirstSet(FResult);
  if (!set || i < 0 || static_cast<size_t>(i) >= set->Columns.size())
    throw std::out_of_range("Field index out of range");
  // Past the end a field reads as Null instead of throwing; only the column index is checked.
  const TVariant* v = Eof() ? &kNull : &set->Rows[FRow][static_cast<size_t>(i)];
  return TSQLField(set->Columns[static_cast<size_t>(i)], v);
}

namespace {
// The match ignores case, and the first of any duplicate column names wins.
int FindColumn(const TSQLResultSet* set, std::string_view name) {
  if (!set) return -1;
  std::string up = detail::Upper(name);
  for (size_t i = 0; i < set->Columns.size(); ++i) {
    if (detail::Upper(set->Columns[i]) == up) return static_cast<int>(i);
  }
  return -1;
}
}  // namespace

bool TSQLQuery::HasField(std::string_view name) const {
  return FindColumn(FirstSet(FResult), name) >= 0;
}

TSQLField TSQLQuery::FieldByName(std::string_view name) const {
  int i = FindColumn(FirstSet(FResult), name);
  // HasField tests for the column without throwing.
  if (i < 0) throw std::runtime_error("Field '" + std::string(name) + "' not found");
  return Fields(i);
}

}  // namespace vardex
