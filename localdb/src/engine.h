// Internal classes of the engine: the catalogue of a database, the translation of statements
// into SQLite SQL, and the session that interprets batches.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "values.h"
#include "writer_wakeup.h"

namespace localdb {

struct ColumnDef {
  std::string name;
  SqlType type;
  bool nullable = true;
  bool identity = false;
  int64_t seed = 1;
  std::string computed;
  std::string defaultExpr;
};

struct IndexDef {
  std::string name;
  bool unique = false, primary = false, constraint = false;
  std::vector<std::string> columns;
  int64_t objectId = 0;  // constraint object
};

struct TableDef {
  int64_t id = 0;
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
  bool temp = false;
  const ColumnDef* column(std::string_view n) const;
  int identityColumn() const;
};

struct ObjectDef {
  int64_t id = 0;
  std::string name;
  std::string type;  // "U ", "P ", "V ", "TR", "FN", "IF", "PK", "UQ"
  int64_t parent = 0;
  std::string definition;
};

// The objects of one database as stored in its file.
struct Catalog {
  std::map<std::string, TableDef> tables;    // by lower-case name
  std::map<std::string, ObjectDef> objects;  // every object by lower-case name
  std::set<int64_t> tablesWithTriggers;
  const ObjectDef* object(std::string_view name) const;
  const ObjectDef* objectById(int64_t id) const;
  const TableDef* table(std::string_view name) const;
};

class ServerImpl;

// A parsed batch or module together with the literal values of its text.
struct Code {
  std::shared_ptr<Lexed> lexed;
  std::shared_ptr<Unit> unit;
};

struct Param {
  enum Kind { Literal, Var, SysVar, Constant } kind = Constant;
  int index = -1;
  std::string name;
  Value constant;
};

struct Translated {
  std::string sql;
  std::vector<Param> params;
  std::vector<Column> columns;
  std::vector<SqlType> types;
  bool usesConnections = false;
};

class Session;

// Executes one unit: its variables, literal values and module context.
struct Frame {
  Code code;
  std::vector<Value> vars;
  std::string procName;
  std::string triggerName;  // inside a trigger: INSERTED resolves to its rows
  std::string triggerTable;
  std::string triggerDb;
  Value scopeIdentity;
  Value returnValue;
  std::string gotoLabel;
  int depth = 0;
  std::vector<std::string> tempTables;  // created here; dropped when a module ends
  std::vector<std::string> cursors;     // LOCAL cursors declared here
  std::string_view sourceText;
  bool isModule = false;
  const SqlType* returnType = nullptr;  // inside a scalar function: the type RETURN converts to
};

// Translation of expressions and statements into SQLite SQL for one frame.
class Translator {
 public:
  Translator(Session& s, Frame& f) : s_(s), f_(f) {}
  // Expressions evaluate with literal values inlined instead of bound (DDL texts).
  const Lexed* inlineLiterals = nullptr;

  struct ScopeTable {
    std::string alias;     // as written (case kept)
    std::string sqlAlias;  // quoted alias in the SQL
    std::vector<std::pair<std::string, SqlType>> columns;
  };
  struct Scope {
    std::vector<ScopeTable> tables;
    const Scope* parent = nullptr;
    const std::vector<SelectItem>* items = nullptr;  // for ORDER BY aliases
  };
  struct Tx {
    std::string sql;
    SqlType type;
  };

  // Inside an inline table-valued function: its parameters stand for the caller's arguments.
  const std::vector<Tx>* substitutions = nullptr;

  Tx expr(const Expr& e, const Scope* scope);
  Translated select(const Select& s, const Scope* outer, bool forceAliases = false);
  Translated scalar(const Expr& e);  // SELECT expr
  Translated insert(const Stmt& s, const TableDef& t, const std::string& target);
  Translated update(const Stmt& s, const TableDef& t, const std::string& target);
  Translated del(const Stmt& s, const TableDef& t, const std::string& target);
  Tx convertTo(const Tx& x, const SqlType& to, bool store, int style = -1);

  std::vector<Param> params;
  bool usesConnections = false;

 private:
  Session& s_;
  Frame& f_;
  std::string selectSql(const Select& s, const Scope* outer, bool forceAliases,
                        std::vector<Column>& cols, std::vector<SqlType>& types);
  void fromItem(const TableRef& r, Scope& scope, std::string& sql);
  std::string fromList(const std::vector<TableRef>& refs, Scope& scope);
  const ScopeTable* dmlTarget(const Stmt& st, const Scope& scope, const char* verb);
  Tx func(const Expr& e, const Scope* scope);
  Tx column(const Expr& e, const Scope* scope);
  Tx compare(const std::string& op, Tx a, Tx b);
  void alignNumbers(Tx& a, Tx& b);
  std::string literalSql(int index);
  std::string addParam(Param p);
  int aliasCounter_ = 0;
};

struct Prepared {
  std::shared_ptr<Unit> keep;
  std::shared_ptr<Lexed> keepLexed;
  uint64_t generation = 0;
  // A statement that names a temporary table is renewed whenever the session's temporary tables
  // differ from those it was prepared for; the others only when the catalogue changes.
  bool usesTemp = false;
  uint64_t tempGeneration = 0;
  std::string database;
  Translated tx;
  sqlite3_stmt* stmt = nullptr;
  // INSERT targets, resolved with the statement.
  const TableDef* table = nullptr;
  std::string tempTarget;  // the key of a temporary target, looked up on every run
  bool hasTriggers = false;
  std::string targetDb, targetSql;
};

struct Cursor {
  SelectP query;
  std::vector<std::vector<Value>> rows;
  size_t pos = 0;
  bool open = false;
};

struct Settings {
  bool nocount = false;
  bool xactAbort = false;
  bool implicitTransactions = false;
  int lockTimeout = -1;  // milliseconds a writer waits for the write lock; -1 without limit
  DateSettings dates;
};

struct BatchAbort {};

class Session : public Connection {
 public:
  Session(std::shared_ptr<ServerImpl> server, std::string database, int spid);
  ~Session() override;
  using Connection::execute;
  void execute(std::string_view batch, std::vector<Parameter>& params, ResultSink& sink) override;
  void cancel() override;
  int spid() const override { return spid_; }
  std::string database() const override { return database_; }
  int transactionCount() const override { return trancount_; }
  void beginTransaction() override;
  // Takes the write lock for a transaction that has waited for its first write; false when
  // there is no such transaction.
  bool startDeferredTransaction();

  // Used by the translator and the SQL functions.
  const Catalog& catalog(const std::string& db);
  std::string attach(const std::string& db);  // returns the schema name to use
  const TableDef* tempTable(std::string_view name) const;
  const Settings& settings() const { return settings_; }
  const std::string& currentDb() const { return database_; }
  int64_t objectId(const std::string& name, const std::string& type);
  Value columnProperty(int64_t id, const std::string& col, const std::string& prop);
  Value indexProperty(int64_t id, const std::string& index, const std::string& prop);
  std::string objectName(int64_t id);
  Code compile(std::string_view text);
  Code compileModule(const std::string& text);
  // Runs a scalar user-defined function; errors are thrown, not reported as messages.
  Value callFunction(const std::string& db, const std::string& name, std::vector<Value> args);
  sqlite3* db() { return db_; }
  // Called after every commit or rollback: wakes the sessions waiting for the write lock.
  void transactionEnded();
  std::string quotedTable(const std::string& db, const std::string& table);

  // Error text of the last failing SQLite call, mapped to SQL Server's errors.
  [[noreturn]] void sqliteError(int rc, const std::string& context, const TableDef* table = nullptr,
                                bool update = false);
  // Runs one of the engine's own statements that come again and again (COMMIT, the rows of
  // INSERTED), prepared once; `arg` is bound to its one parameter, if any. Never BEGIN: it
  // locks the databases attached when it is prepared.
  // tryRunSimple returns SQLite's result code where runSimple throws.
  int tryRunSimple(const std::string& sql, std::optional<int64_t> arg = std::nullopt);
  void runSimple(const std::string& sql, std::optional<int64_t> arg = std::nullopt);

 private:
  friend class Translator;
  enum class Flow { Next, Break, Continue, Return, Goto };
  std::shared_ptr<ServerImpl> server_;
  std::string database_;
  int spid_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::string> attached_;  // lower name -> schema
  std::map<std::string, std::pair<uint64_t, Catalog>> catalogs_;
  std::map<std::string, TableDef> temps_;
  int64_t nextTempId_ = -1000;
  uint64_t localGeneration_ = 0;
  // Names the set of temporary tables with their definitions, so that a statement that uses
  // temporary tables is prepared anew only when that set differs from the one it was prepared
  // for. Procedures make and drop theirs on every call: a count of changes would translate and
  // prepare their statements anew on every call.
  uint64_t tempGeneration_ = 0;
  std::map<std::string, uint64_t> tempStates_;  // description of a set -> its name
  uint64_t lastTempState_ = 0;
  // Definitions that cannot be described by their statements (made by SELECT INTO, with an
  // identity, or altered) are told apart by a stamp of their own.
  std::map<std::string, uint64_t> tempStamps_;
  uint64_t lastTempStamp_ = 0;
  void tempTableChanged(const std::string& key);
  mutable bool tempLookedUp_ = false;  // a temporary table was looked up since it was cleared
  // Changing SQLite's schema makes SQLite prepare every statement of the connection anew. So a
  // dropped temporary table is kept in SQLite, empty, with the statements that made it (by lower
  // name), and a table made anew by the same statements takes the kept one, as SQL Server keeps
  // the temporary tables of procedures. tempDdl_ holds the statements of the tables in temps_ that
  // may be kept so (made by CREATE TABLE, no identity, not altered since).
  std::map<std::string, std::string> keptTemps_, tempDdl_;
  // The tables that hold the rows of INSERTED for each trigger, with the generation they were made
  // in: made once per trigger and definition of its table, emptied after each firing (for the
  // same reason as the kept temporary tables).
  std::map<std::string, uint64_t> insertedTables_;
  Settings settings_;
  int trancount_ = 0;
  bool ownTransaction_ = false;  // BEGIN TRAN started the SQLite transaction
  // @@TRANCOUNT counts a transaction whose SQLite transaction waits for its first write.
  bool deferredBegin_ = false;
  std::string tranName_;                 // of the outermost BEGIN TRAN, for ROLLBACK TRAN name
  std::vector<std::string> savepoints_;  // SAVE TRAN names, the latest last
  std::chrono::steady_clock::time_point lockWaitStart_;
  bool startsImplicitTransaction(const Stmt& s) const;
  Value identity_;
  int64_t error_ = 0;
  int64_t rowcount_ = 0;
  int64_t fetchStatus_ = -1;
  std::map<std::string, Cursor> cursors_;
  std::unordered_map<const void*, Prepared> prepared_;
  std::map<std::string, sqlite3_stmt*> simple_;
  // Procedures, functions and triggers by their text: a call need not read the text again.
  std::unordered_map<std::string, Code> modules_;
  ResultSink* out_ = nullptr;
  std::atomic<bool> cancelled_{false};
  uint64_t writersSeen_ = 0;  // ended write transactions, as last seen while waiting for the lock
  void checkCancelled() const;
  int depth_ = 0;
  std::map<std::string, int64_t> fileVersions_;  // schema -> user_version last seen
  int64_t lastVersionCheck_ = 0;
  // A database whose file has left its path fails every batch until it is back, as an offline
  // database does on SQL Server; the session's open transaction is rolled back.
  void checkFilesInPlace();
  void checkForeignChanges();

  uint64_t generation() const;
  // The cached statement for `sql`, reset, or SQLite's result code of preparing it.
  int findSimple(const std::string& sql, sqlite3_stmt*& st);
  sqlite3_stmt* simple(const std::string& sql);
  void run(const std::string& sql);
  Prepared& prepare(const void* node, Frame& f, const std::function<Translated(Translator&)>& fn);
  void bind(sqlite3_stmt* st, const Translated& tx, Frame& f);
  Value column(sqlite3_stmt* st, int i, const SqlType& t);
  Value evaluate(const Expr& e, Frame& f);
  bool condition(const Expr& e, Frame& f);
  void assign(Frame& f, int slot, const Value& v);
  void refreshConnections();

  Flow execList(const std::vector<StmtP>& list, Frame& f);
  Flow exec(const Stmt& s, Frame& f);
  void execSelect(const Stmt& s, Frame& f);
  void execInsert(const Stmt& s, Frame& f);
  void execUpdateDelete(const Stmt& s, Frame& f);
  Value execProc(const Stmt& s, Frame& f, std::vector<std::vector<Value>>* capture = nullptr);
  void execDynamic(const std::string& text, Frame& f);
  void execDdl(const Stmt& s, Frame& f);
  void createTable(const Stmt& s, Frame& f);
  void alterTable(const Stmt& s, Frame& f);
  void createModule(const Stmt& s, Frame& f);
  void dropObject(const Stmt& s, Frame& f);
  void createIndex(const Stmt& s, Frame& f);
  void fireTriggers(const std::string& db, const TableDef& t, int64_t firstRowid, Frame& f);
  void raiseError(const Stmt& s, Frame& f);
  void setOption(const Stmt& s);
  void handleError(const SqlError& e, const Stmt& s, Frame& f);
  // procedure: another name than the frame's procedure.
  void message(int number, int severity, int state, const std::string& text, Frame& f, int line,
               const std::string* procedure = nullptr);
  void rowCount(int64_t n);  // unless NOCOUNT
  void dropTempTable(const std::string& name);
  // Drops the kept temporary tables for real: a rollback may have brought back their rows or
  // taken them away.
  void forgetKeptTemps();
  // Ends every level of the open transaction and forgets what the session keeps about the
  // schema, since the rollback may have changed it.
  void rollbackAll();
  void dropKeptTemp(const std::string& key);
  void cleanupFrame(Frame& f);
  void useDatabase(const std::string& name);
  void upgradeStoredDecimals(const std::string& schema);
  void resolveTable(const std::vector<std::string>& parts, std::string& db, std::string& table,
                    bool& temp);
  const TableDef& targetTable(const std::vector<std::string>& parts, std::string& db,
                              std::string& sqlName, Frame& f);
  std::vector<std::string> tableDdl(const std::string& db, const TableDef& t,
                                    const std::string& sqlName);
  void saveCatalogTable(const std::string& db, TableDef& t);
  void invalidate(const std::string& db);
  std::string tempSqlName(const std::string& name) const;
};

// Registers the T-SQL functions and the collation on a SQLite connection.
void registerFunctions(sqlite3* db, Session* session);
Value fromSqlite(sqlite3_value* v);
void toSqlite(sqlite3_context* ctx, const Value& v);
std::string quoteIdent(std::string_view s);
std::string quoteText(std::string_view s);
int typeCode(Type t);
Type typeFromCode(int c);

class ServerImpl : public Server, public std::enable_shared_from_this<ServerImpl> {
 public:
  explicit ServerImpl(std::filesystem::path folder);
  std::unique_ptr<Connection> connect(std::string_view database) override;

  std::filesystem::path folder() const { return folder_; }
  std::filesystem::path databaseFile(const std::string& name) const;
  std::string databaseUri(const std::string& name) const;  // opens the file, never creates it
  bool databaseExists(const std::string& name) const;
  // Whether the database exists. master always does, as on SQL Server: its file is made on first
  // use.
  bool findDatabase(const std::string& name);
  // CREATE DATABASE: the only way a database comes to be (and the data folder, if missing).
  void createDatabase(const std::string& name, bool mustBeNew);
  // One counter for the whole process: several Server objects may open the same folder.
  static uint64_t generation() { return generation_.load(); }
  static void bumpGeneration() { ++generation_; }
  std::shared_ptr<Unit> unit(const Lexed& lx, std::string_view text);
  void registerConnection(int spid, std::string id);
  void unregisterConnection(int spid);
  std::vector<std::pair<int, std::string>> connections();
  int nextSpid() { return spid_.fetch_add(1); }
  WriterWakeup& writers() { return writers_; }

 private:
  std::filesystem::path folder_;
  static inline std::atomic<uint64_t> generation_{1};
  std::atomic<int> spid_{51};
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Unit>> units_;
  std::map<int, std::string> connections_;
  WriterWakeup writers_;
};

std::string validateDatabaseName(std::string_view name);

}  // namespace localdb
