// The session: interprets batches statement by statement; statements that touch tables run as
// prepared SQLite statements, cached per syntax node.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine.h"
#include "storage_error.h"
#include "write_tx.h"

namespace localdb {

namespace {

// A catalogue column's text; NULL reads as empty.
std::string textAt(sqlite3_stmt* st, int i) {
  const unsigned char* p = sqlite3_column_text(st, i);
  return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

// Joins parts with dots, keeping empty parts, so {"db", "", "t"} gives "db..t".
std::string joinName(const std::vector<std::string>& parts) {
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) r += (i ? "." : "") + parts[i];
  return r;
}

// All catalogue name matching in this file goes through this comparison, so it is as
// case-insensitive as lowerName makes it.
bool eq(std::string_view a, std::string_view b) { return lowerName(a) == lowerName(b); }

// Binds a value in the storage form this engine writes. Numerics are bound as the decimalKey blob,
// which is the exact form kept in files. Datetimes are bound as the same double that asFloat
// returns.
void bindValue(sqlite3_stmt* st, int i, const Value& v) {
  switch (v.type()) {
    case Type::Null:
      sqlite3_bind_null(st, i);
      break;
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      sqlite3_bind_int64(st, i, v.asInt());
      break;
    case Type::Numeric: {
      std::string key = decimalKey(v.asDecimal());
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since key is a local string that dies at the
      // end of this case.
      sqlite3_bind_blob(st, i, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      break;
    }
    case Type::Float:
    case Type::DateTime:
      sqlite3_bind_double(st, i, v.asFloat());
      break;
    case Type::NVarChar:
      // The value outlives the step: it is a literal of the running code or a variable.
      sqlite3_bind_text(st, i, v.text().data(), static_cast<int>(v.text().size()), SQLITE_STATIC);
      break;
  }
}

// Resets a statement however its use ends, so that no read snapshot stays open after an error.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() { sqlite3_reset(stmt); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue

const ColumnDef* TableDef::column(std::string_view n) const {
  // Finds the first column whose name matches case-insensitively, or nullptr when none does.
  for (const ColumnDef& c : columns)
    if (eq(c.name, n)) return &c;
  return nullptr;
}

// Position of the first identity column in the columns vector, or -1 when the table has none.
int TableDef::identityColumn() const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].identity) return static_cast<int>(i);
  return -1;
}

const ObjectDef* Catalog::object(std::string_view name) const {
  auto it = objects.find(lowerName(name));
  return it == objects.end() ? nullptr : &it->second;
}

// A linear scan over all objects, since the map is keyed by lowered name, not by id.
const ObjectDef* Catalog::objectById(int64_t id) const {
  for (const auto& [k, o] : objects)
    if (o.id == id) return &o;
  return nullptr;
}

const TableDef* Catalog::table(std::string_view name) const {
  auto it = tables.find(lowerName(name));
  return it == tables.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------

Session::Session(std::shared_ptr<ServerImpl> server, std::string database, int spid)
    : server_(std::move(server)), spid_(spid) {
  // URI file names let ATTACH open a database file without ever creating one.
  if (sqlite3_open_v2(
          ":memory:", &db_,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
          nullptr) != SQLITE_OK)
    throw Error("localdb: cannot open a SQLite connection");
  // SQLite calls this while a lock is held elsewhere, with n counting earlier calls for the same
  // wait; returning 0 gives up with SQLITE_BUSY, which sqliteError turns into 1222. The clock
  // starts at n == 0. With a lockTimeout of 500 the wait ends about half a second later, with -1
  // it never ends, and a cancelled session stops at once.
  sqlite3_busy_handler(
      db_,
      [](void* self, int n) {
        Session& s = *static_cast<Session*>(self);
        if (s.cancelled_) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (n == 0) s.lockWaitStart_ = now;
        const int limit = s.settings_.lockTimeout;  // milliseconds; -1 waits without limit
        // With lockTimeout 0 the first call already gives up, since an elapsed time of zero is not
        // below zero milliseconds.
        if (limit >= 0 && now - s.lockWaitStart_ >= std::chrono::milliseconds(limit)) return 0;
        // The pause between retries is at most 200 microseconds for the first ten calls and 2
        // milliseconds after that, so the timeout and the cancel flag are checked often.
        s.server_->writers().wait(s.writersSeen_, std::chrono::microseconds(n < 10 ? 200 : 2000));
        return 1;
      },
      this);
  // Registers this session's SQL functions on the connection, passing the session as their
  // context.
  registerFunctions(db_, this);
  try {
    // Each session keeps its own copy of the connection list, refilled by refreshConnections. The
    // TSQL collation named here must already be known to the connection when the table is created,
    // so this step comes after the function registration.
    run("CREATE TEMP TABLE __dm_exec_connections(session_id INTEGER, connection_id TEXT COLLATE "
        "TSQL)");
    useDatabase(database);
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
  // The connection id text depends on the spid alone, so the same spid always yields the same id.
  // The buffer holds the 36 characters of this shape plus the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-4000-8000-%012X",
                static_cast<unsigned>(spid * 2654435761u), static_cast<unsigned>(spid & 0xFFFF),
                static_cast<unsigned>(spid));
  // Registered last, after every step that can throw, so a failed construction leaves no entry in
  // the server's list.
  server_->registerConnection(spid_, buf);
}

// Rolls back a transaction still open either by count or in SQLite, and signals its end to the
// server. Statements are finalized before the handle is closed, and the spid is unregistered last.
Session::~Session() {
  if (trancount_ > 0 || !sqlite3_get_autocommit(db_)) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    transactionEnded();
  }
  for (auto& [k, p] : prepared_) sqlite3_finalize(p.stmt);
  for (auto& [k, st] : simple_) sqlite3_finalize(st);
  sqlite3_close_v2(db_);
  server_->unregisterConnection(spid_);
}

void Session::transactionEnded() { server_->writers().ended(); }

// Catalogues and prepared statements are stamped with this sum. invalidate in any session of the
// server raises the first part, and local rollbacks or foreign file changes raise the second, so
// either kind of change makes both caches stale.
uint64_t Session::generation() const { return server_->generation() + localGeneration_; }

// Statements keyed by their SQL text, kept for the session's life. A cached one is reset and its
// bindings cleared before reuse, so no earlier argument leaks into the next run.
int Session::findSimple(const std::string& sql, sqlite3_stmt*& st) {
  auto it = simple_.find(sql);
  if (it != simple_.end()) {
    st = it->second;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return SQLITE_OK;
  }
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc == SQLITE_OK) simple_[sql] = st;
  return rc;
}

// Like findSimple, but a failed prepare raises through sqliteError instead of returning a code.
sqlite3_stmt* Session::simple(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int rc = findSimple(sql, st);
  if (rc != SQLITE_OK) sqliteError(rc, sql);
  return st;
}

// Runs a cached statement once, binding an optional integer to ?1. Only the first row is stepped,
// and SQLITE_ROW counts as success.
int Session::tryRunSimple(const std::string& sql, std::optional<int64_t> arg) {
  sqlite3_stmt* st = nullptr;
  int rc = findSimple(sql, st);
  if (rc != SQLITE_OK) return rc;
  if (arg) sqlite3_bind_int64(st, 1, *arg);
  rc = sqlite3_step(st);
  // Resetting keeps the failure's message for sqliteError and ends the statement, so that it
  // holds no lock and never stands in the way of a COMMIT.
  sqlite3_reset(st);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

void Session::runSimple(const std::string& sql, std::optional<int64_t> arg) {
  int rc = tryRunSimple(sql, arg);
  if (rc != SQLITE_OK) sqliteError(rc, sql);
}

// sqlite3_exec runs text holding several statements. Its own message is freed, and sqliteError
// reads the error again from the connection.
void Session::run(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) sqliteError(rc, sql);
}

// Always raises. Messages written as "#number#n#text" by this engine's functions are raised as
// given: "#50001#16#text" raises 50001 with text "text" and 16 as the third argument. SQLite's NOT
// NULL and UNIQUE failures become 515, 2627 or 2601, busy errors 1222, and storage errors whatever
// raiseStorageError decides. Anything else becomes 50000 with SQLite's message.
void Session::sqliteError(int rc, const std::string& context, const TableDef* table, bool update) {
  std::string msg = sqlite3_errmsg(db_);
  int ext = sqlite3_extended_errcode(db_);
  (void)rc;
  if (!msg.empty() && msg[0] == '#') {
    auto a = msg.find('#', 1), b = msg.find('#', a + 1);
    if (a != std::string::npos && b != std::string::npos)
      raise(std::stoi(msg.substr(1, a - 1)), msg.substr(b + 1),
            std::stoi(msg.substr(a + 1, b - a - 1)));
  }
  std::string tname = table ? table->name : std::string();
  // SQLite words this failure as "NOT NULL constraint failed: items.name", so the text after the
  // last dot is the column, here "name".
  if (ext == SQLITE_CONSTRAINT_NOTNULL) {
    std::string col = msg.substr(msg.rfind('.') + 1);
    raise(515,
          "Cannot insert the value NULL into column '" + col + "', table '" + database_ + ".dbo." +
              tname + "'; column does not allow nulls. " + (update ? "UPDATE" : "INSERT") +
              " fails.",
          16, 2);
  }
  // A UNIQUE failure lists "t.a, t.b". The bare names a and b are matched against the table's
  // indexes with the same columns in the same order. A constraint index gives 2627, a plain unique
  // index gives 2601, and no match or no table gives a generic 2627.
  if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
    std::vector<std::string> cols;
    auto p = msg.find(": ");
    std::string rest = p == std::string::npos ? "" : msg.substr(p + 2);
    size_t i = 0;
    while (i < rest.size()) {
      auto c = rest.find(", ", i);
      std::string part = rest.substr(i, c == std::string::npos ? std::string::npos : c - i);
      cols.push_back(part.substr(part.rfind('.') + 1));
      if (c == std::string::npos) break;
      i = c + 2;
    }
    if (table) {
      for (const IndexDef& ix : table->indexes) {
        if (ix.columns.size() != cols.size()) continue;
        bool same = true;
        for (size_t k = 0; k < cols.size(); ++k) same = same && eq(ix.columns[k], cols[k]);
        if (!same) continue;
        if (ix.constraint)
          raise(2627,
                std::string("Violation of ") + (ix.primary ? "PRIMARY KEY" : "UNIQUE KEY") +
                    " constraint '" + ix.name + "'. Cannot insert duplicate key in object 'dbo." +
                    tname + "'.",
                14, 1);
        raise(2601,
              "Cannot insert duplicate key row in object 'dbo." + tname + "' with unique index '" +
                  ix.name + "'.",
              14, 1);
      }
    }
    raise(2627,
          "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object 'dbo." +
              tname + "'.",
          14, 1);
  }
  (void)context;
  // Extended codes keep the primary code in the low byte, so every busy variant maps to the lock
  // timeout error.
  if ((ext & 0xFF) == SQLITE_BUSY) raise(1222, "Lock request time out period exceeded.", 16, 51);
  raiseStorageError(db_, database_, tname);
  raise(50000, "localdb: " + msg, 16);
}

// Returns the schema name a database is attached under. For "Sales" that is d_sales, made once per
// session and reused. The URI opens with mode=rw, so a deleted file fails here instead of being
// made anew empty.
std::string Session::attach(const std::string& dbName) {
  std::string key = lowerName(dbName);
  auto it = attached_.find(key);
  if (it != attached_.end()) return it->second;
  std::string name = validateDatabaseName(dbName);
  if (!server_->findDatabase(name))
    raise(911,
          "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
          16);
  // SQLite cannot ATTACH inside a transaction, so this raises a clearer error before trying.
  if (!sqlite3_get_autocommit(db_))
    raise(40000, "localdb cannot open database '" + name +
                     "' inside a transaction; name it before BEGIN TRAN.");
  std::string schema = "d_" + key;
  std::string sql =
      "ATTACH DATABASE " + quoteText(server_->databaseUri(name)) + " AS " + quoteIdent(schema);
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    raiseStorageError(db_, name);
    sqliteError(rc, sql);
  }
  run("PRAGMA " + quoteIdent(schema) + ".synchronous=NORMAL");
  // The upgrade runs before the schema is recorded, so every later catalogue read of this session
  // sees an upgraded or at least readable file.
  upgradeStoredDecimals(schema);
  attached_[key] = schema;
  return schema;
}

// Older files hold decimals as REAL, which neither compares nor sorts with the exact form
// (decimalKey). They are rewritten once, before a session uses the file; the table
// __decimal_keys marks a file that holds the exact form only. A file that cannot be written now
// (read-only, another writer) is tried again by the next session: its REAL values still read
// correctly.
void Session::upgradeStoredDecimals(const std::string& schema) {
  const std::string s = quoteIdent(schema);
  const std::string marked =
      "SELECT count(*) FROM " + s + ".sqlite_master WHERE name = '__decimal_keys'";
  auto isMarked = [&] {
    sqlite3_stmt* st = simple(marked);
    ResetOnExit reset{st};
    // A read that yields no row counts as marked, so the upgrade is skipped rather than attempted.
    return sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) > 0;
  };
  if (isMarked()) return;
  // BEGIN IMMEDIATE takes the write lock up front. When another writer holds it the upgrade simply
  // waits for a later session. The mark is checked again under the lock because another session
  // may have finished in between.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  int rc = SQLITE_OK;
  if (!isMarked()) {
    std::vector<std::string> updates;
    // Only stored numeric columns are rewritten; computed columns hold no values of their own.
    sqlite3_stmt* st =
        simple("SELECT o.name, c.name, c.precision, c.scale FROM " + s + ".__columns c JOIN " + s +
               ".__objects o ON o.object_id = c.object_id WHERE c.type = " +
               std::to_string(typeCode(Type::Numeric)) + " AND ifnull(c.computed, '') = ''");
    {
      ResetOnExit reset{st};
      while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string column = quoteIdent(textAt(st, 1));
        Frame frame;
        Translator tr(*this, frame);
        // The conversion SQL turns the column, read as float, into numeric with the column's own
        // precision and scale. The WHERE clause limits the rewrite to values still stored as REAL.
        const std::string exact =
            tr.convertTo({column, SqlType::of(Type::Float)},
                         makeType("numeric", sqlite3_column_int(st, 2), sqlite3_column_int(st, 3)),
                         true)
                .sql;
        updates.push_back("UPDATE " + s + "." + quoteIdent(textAt(st, 0)) + " SET " + column +
                          " = " + exact + " WHERE typeof(" + column + ") = 'real'");
      }
    }
    // The marker is created in the same transaction as the rewrites, so it commits only together
    // with them.
    updates.push_back("CREATE TABLE " + s + ".__decimal_keys(upgraded INTEGER)");
    // Statements stop at the first failure, and the rollback below then undoes every earlier
    // rewrite and the marker.
    for (const std::string& u : updates)
      if (rc == SQLITE_OK) rc = sqlite3_exec(db_, u.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db_, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) transactionEnded();
}

// Reads the three catalogue tables of a database into a Catalog, cached per lowered name until the
// generation changes. The returned reference stays valid until invalidate, rollbackAll, a foreign
// change or a newer generation replaces or erases the entry.
const Catalog& Session::catalog(const std::string& dbName) {
  std::string key = lowerName(dbName);
  uint64_t gen = generation();
  auto it = catalogs_.find(key);
  if (it != catalogs_.end() && it->second.first == gen) return it->second.second;
  std::string schema = quoteIdent(attach(dbName));
  // Any end other than SQLITE_DONE is raised, first as a storage error when it is one.
  auto checkDone = [&](int rc) {
    if (rc == SQLITE_DONE) return;
    raiseStorageError(db_, dbName);
    sqliteError(rc, "catalogue");
  };
  Catalog c;
  std::map<int64_t, std::string> tableById;
  {
    // The SQL text includes the schema, so each attached database gets its own cached statement.
    sqlite3_stmt* st = simple("SELECT object_id, name, type, parent_object_id, definition FROM " +
                              schema + ".__objects");
    ResetOnExit guard{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ObjectDef o;
      o.id = sqlite3_column_int64(st, 0);
      o.name = textAt(st, 1);
      o.type = textAt(st, 2);
      o.parent = sqlite3_column_int64(st, 3);
      o.definition = textAt(st, 4);
      // Object types are stored padded, so tables carry "U " with a trailing space; a trigger's
      // parent is the table it belongs to.
      if (o.type == "U ") {
        TableDef t;
        t.id = o.id;
        t.name = o.name;
        c.tables[lowerName(o.name)] = t;
        tableById[o.id] = lowerName(o.name);
      }
      if (o.type == "TR") c.tablesWithTriggers.insert(o.parent);
      c.objects[lowerName(o.name)] = o;
    }
    checkDone(rc);
  }
  {
    // The ORDER BY makes vector position follow column_id, which columnProperty reports as the
    // column id. Rows of objects that are not tables are skipped.
    sqlite3_stmt* st = simple(
        "SELECT object_id, name, type, length, precision, scale, fixed, nullable, is_identity, "
        "seed, "
        "computed, default_expr, type_name FROM " +
        schema + ".__columns ORDER BY object_id, column_id");
    ResetOnExit guard{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto t = tableById.find(sqlite3_column_int64(st, 0));
      if (t == tableById.end()) continue;
      ColumnDef col;
      col.name = textAt(st, 1);
      col.type.base = typeFromCode(sqlite3_column_int(st, 2));
      col.type.length = sqlite3_column_int(st, 3);
      col.type.precision = sqlite3_column_int(st, 4);
      col.type.scale = sqlite3_column_int(st, 5);
      col.type.fixed = sqlite3_column_int(st, 6) != 0;
      col.nullable = sqlite3_column_int(st, 7) != 0;
      col.identity = sqlite3_column_int(st, 8) != 0;
      col.seed = sqlite3_column_int64(st, 9);
      col.computed = textAt(st, 10);
      col.defaultExpr = textAt(st, 11);
      col.type.name = textAt(st, 12);
      c.tables[t->second].columns.push_back(col);
    }
    checkDone(rc);
  }
  {
    sqlite3_stmt* st = simple(
        "SELECT object_id, name, is_unique, is_primary, is_constraint, columns, constraint_id "
        "FROM " +
        schema + ".__indexes ORDER BY object_id, index_id");
    ResetOnExit guard{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto t = tableById.find(sqlite3_column_int64(st, 0));
      if (t == tableById.end()) continue;
      IndexDef ix;
      ix.name = textAt(st, 1);
      ix.unique = sqlite3_column_int(st, 2) != 0;
      ix.primary = sqlite3_column_int(st, 3) != 0;
      ix.constraint = sqlite3_column_int(st, 4) != 0;
      // The columns text is comma-separated: "a,b" gives {"a", "b"}, and "a," gives {"a", ""}
      // because the loop runs once more at the end of the text. An empty text gives one empty
      // name.
      std::string cols = textAt(st, 5);
      size_t i = 0;
      while (i <= cols.size()) {
        auto k = cols.find(',', i);
        ix.columns.push_back(cols.substr(i, k == std::string::npos ? std::string::npos : k - i));
        if (k == std::string::npos) break;
        i = k + 1;
      }
      // constraint_id is what fills objectId.
      ix.objectId = sqlite3_column_int64(st, 6);
      c.tables[t->second].indexes.push_back(ix);
    }
    checkDone(rc);
  }
  auto& slot = catalogs_[key];
  slot.first = gen;
  slot.second = std::move(c);
  return slot.second;
}

// Records that a temp table was looked up, even when it is not found, so prepare marks the
// statement as depending on temp tables.
const TableDef* Session::tempTable(std::string_view name) const {
  tempLookedUp_ = true;
  auto it = temps_.find(lowerName(name));
  return it == temps_.end() ? nullptr : &it->second;
}

// Temp tables live in SQLite's temp schema under their lowered name, so "#Work" and "#work" are
// one table.
std::string Session::tempSqlName(const std::string& name) const {
  return "temp." + quoteIdent(lowerName(name));
}

std::string Session::quotedTable(const std::string& dbName, const std::string& table) {
  return quoteIdent(attach(dbName)) + "." + quoteIdent(table);
}

// Raises the file's user_version so other processes notice the change, and records the new value
// so this session's own check does not count it as foreign. bumpGeneration makes every session of
// this server rebuild catalogues and statements.
void Session::invalidate(const std::string& dbName) {
  // Other processes on the same folder notice the change by the file's user_version.
  std::string schema = quoteIdent(attach(dbName));
  sqlite3_stmt* st = simple("PRAGMA " + schema + ".user_version");
  int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  sqlite3_exec(db_, ("PRAGMA " + schema + ".user_version=" + std::to_string(v + 1)).c_str(),
               nullptr, nullptr, nullptr);
  fileVersions_[attach(dbName)] = v + 1;
  server_->bumpGeneration();
  catalogs_.erase(lowerName(dbName));
}

// Checks at most once a second and only outside a transaction, so the catalogue stays fixed while
// one is open. A user_version that differs from the last one seen drops this session's catalogues
// and, through localGeneration_, its prepared statements. A schema seen for the first time is only
// recorded.
void Session::checkForeignChanges() {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
  if (now - lastVersionCheck_ < 1000 || !sqlite3_get_autocommit(db_)) return;
  lastVersionCheck_ = now;
  for (const auto& [key, schema] : attached_) {
    sqlite3_stmt* st = simple("PRAGMA " + quoteIdent(schema) + ".user_version");
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    auto it = fileVersions_.find(schema);
    if (it != fileVersions_.end() && it->second != v) {
      ++localGeneration_;
      catalogs_.clear();
    }
    fileVersions_[schema] = v;
  }
}

// Undoes everything and resets every piece of transaction state. Catalogue changes made in the
// transaction are gone too, so cached catalogues and prepared statements are dropped.
void Session::rollbackAll() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  transactionEnded();
  trancount_ = 0;
  ownTransaction_ = false;
  deferredBegin_ = false;
  savepoints_.clear();
  ++localGeneration_;
  catalogs_.clear();
  forgetKeptTemps();
}

// Before each batch, checks that every attached file still exists. When one is gone, an open
// transaction is rolled back before the error goes on.
void Session::checkFilesInPlace() {
  for (const auto& [name, schema] : attached_) {
    try {
      raiseIfFileGone(db_, schema, name);
    } catch (const SqlError&) {
      if (trancount_ > 0 || !sqlite3_get_autocommit(db_)) rollbackAll();
      throw;
    }
  }
}

// Splits on dots outside brackets and drops the brackets: "[a.b].c" gives {"a.b", "c"}. Each part
// is trimmed of spaces, and "db..t" keeps its empty middle part.
static std::vector<std::string> splitObjectName(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  bool bracket = false;
  for (char c : s) {
    if (c == '[')
      bracket = true;
    else if (c == ']')
      bracket = false;
    else if (c == '.' && !bracket) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  for (auto& p : parts) {
    while (!p.empty() && p.back() == ' ') p.pop_back();
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
  }
  return parts;
}

// Drops trailing spaces and upper-cases, so a stored "U " and a requested "u" both become "U".
static std::string trimType(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return upperCase(t);
}

// Returns 0 for anything not found: more than three parts, an empty last part, tempdb or master, a
// type mismatch, or any catalogue error. A '#' name is looked up among this session's temp tables
// and matches only with no type or "U". For "dbo.T" the database is the current one.
int64_t Session::objectId(const std::string& name, const std::string& type) {
  std::vector<std::string> parts = splitObjectName(name);
  if (parts.size() > 3 || parts.back().empty()) return 0;
  const std::string& last = parts.back();
  std::string want = trimType(type);
  if (last[0] == '#') {
    const TableDef* t = tempTable(last);
    return t && (want.empty() || want == "U") ? t->id : 0;
  }
  std::string dbName = parts.size() == 3 && !parts[0].empty() ? parts[0] : database_;
  if (eq(dbName, "tempdb") || eq(dbName, "master")) return 0;
  try {
    const Catalog& c = catalog(dbName);
    const ObjectDef* o = c.object(last);
    if (!o || (!want.empty() && trimType(o->type) != want)) return 0;
    return o->id;
  } catch (const SqlError&) {
    return 0;
  }
}

// Temp tables are searched first, then the current database. An unknown id gives the empty string.
std::string Session::objectName(int64_t id) {
  for (const auto& [k, t] : temps_)
    if (t.id == id) return t.name;
  const ObjectDef* o = catalog(database_).objectById(id);
  return o ? o->name : std::string();
}

static const TableDef* tableById(const Catalog& c, const std::map<std::string, TableDef>& temps,
                                 int64_t id) {
  for (const auto& [k, t] : temps)
    if (t.id == id) return &t;
  for (const auto& [k, t] : c.tables)
    if (t.id == id) return &t;
  return nullptr;
}

// Reads a property of a column found by table id and name; an unknown table, column or property
// gives NULL. columnid is the vector position plus one, so the third column in column_id order
// reports 3.
Value Session::columnProperty(int64_t id, const std::string& col, const std::string& prop) {
  const TableDef* t = tableById(catalog(database_), temps_, id);
  if (!t) return Value();
  const ColumnDef* c = t->column(col);
  if (!c) return Value();
  std::string p = lowerName(prop);
  if (p == "allowsnull") return Value::Int(c->nullable ? 1 : 0);
  if (p == "isidentity") return Value::Int(c->identity ? 1 : 0);
  if (p == "iscomputed") return Value::Int(c->computed.empty() ? 0 : 1);
  if (p == "columnid") return Value::Int(static_cast<int64_t>(c - &t->columns[0]) + 1);
  if (p == "precision") return Value::Int(c->type.precision);
  if (p == "scale") return Value::Int(c->type.scale);
  return Value();
}

// indexid is the position plus one in index_id order, and isclustered reports the primary flag. An
// unknown table, index or property gives NULL.
Value Session::indexProperty(int64_t id, const std::string& index, const std::string& prop) {
  const TableDef* t = tableById(catalog(database_), temps_, id);
  if (!t) return Value();
  for (size_t i = 0; i < t->indexes.size(); ++i) {
    const IndexDef& ix = t->indexes[i];
    if (!eq(ix.name, index)) continue;
    std::string p = lowerName(prop);
    if (p == "indexid") return Value::Int(static_cast<int64_t>(i) + 1);
    if (p == "isunique") return Value::Int(ix.unique ? 1 : 0);
    if (p == "isclustered") return Value::Int(ix.primary ? 1 : 0);
    return Value();
  }
  return Value();
}

// The lexed literals are shared between the code and the statements prepared from it, since
// literals are bound straight from them.
Code Session::compile(std::string_view text) {
  auto lx = std::make_shared<Lexed>(lex(text));
  Code c;
  c.unit = server_->unit(*lx, text);
  c.lexed = std::move(lx);
  return c;
}

// Module definitions are cached by their full text, so a procedure run again is neither lexed nor
// looked up. Past 256 entries the cache is emptied at once.
Code Session::compileModule(const std::string& text) {
  auto it = modules_.find(text);
  if (it != modules_.end()) return it->second;
  Code code = compile(text);
  if (modules_.size() >= 256) modules_.clear();
  modules_.emplace(text, code);
  return code;
}

// ---------------------------------------------------------------------------------------------
// Statements as prepared SQLite statements

Prepared& Session::prepare(const void* node, Frame& f,
                           const std::function<Translated(Translator&)>& fn) {
  uint64_t gen = generation();
  // A statement already running further up (recursion) gets a copy under a nearby key: keys are
  // node addresses plus a small offset, which never meets another node's address.
  for (int offset = 0; offset < 8; offset += (offset == 0 ? 2 : 1)) {
    const void* key = static_cast<const char*>(node) + offset;
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
      node = key;
      break;
    }
    Prepared& p = it->second;
    if (sqlite3_stmt_busy(p.stmt)) continue;
    if (p.generation == gen && p.database == database_ &&
        (!p.usesTemp || p.tempGeneration == tempGeneration_)) {
      sqlite3_reset(p.stmt);
      return p;
    }
    sqlite3_finalize(p.stmt);
    prepared_.erase(it);
    node = key;
    break;
  }
  // Cleared before translating, so only this translation's temp lookups mark the statement. SQL
  // that names "temp." counts as well.
  tempLookedUp_ = false;
  Translator t(*this, f);
  Translated tx = fn(t);
  const bool usesTemp = tempLookedUp_ || tx.sql.find("temp.") != std::string::npos;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, tx.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  // A message in the "#number#" form is raised through sqliteError, then storage errors; anything
  // else becomes 50000 with the SQL that failed.
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db_);
    if (!msg.empty() && msg[0] == '#') sqliteError(rc, tx.sql);
    raiseStorageError(db_, database_);
    raise(50000, "localdb: cannot prepare \"" + tx.sql + "\": " + msg);
  }
  Prepared& p = prepared_[node];
  if (p.stmt) sqlite3_finalize(p.stmt);
  // Holding the unit keeps the nodes whose addresses are the keys alive, so no other node can take
  // such an address while the entry exists. Holding the lexed text keeps the literals bound
  // without copying alive.
  p.keep = f.code.unit;
  p.keepLexed = f.code.lexed;
  p.generation = gen;
  p.usesTemp = usesTemp;
  p.tempGeneration = tempGeneration_;
  p.database = database_;
  p.tx = std::move(tx);
  p.stmt = st;
  return p;
}

// Binds each parameter at its 1-based position. Literals come from the lexed text, variables from
// the frame, and system variables from the session state at this moment. An unlisted system
// variable name binds NULL, and @@procid always binds 0.
void Session::bind(sqlite3_stmt* st, const Translated& tx, Frame& f) {
  for (size_t i = 0; i < tx.params.size(); ++i) {
    const Param& p = tx.params[i];
    int idx = static_cast<int>(i + 1);
    switch (p.kind) {
      case Param::Literal:
        bindValue(st, idx, f.code.lexed->literals[static_cast<size_t>(p.index)]);
        break;
      case Param::Var:
        bindValue(st, idx, f.vars[static_cast<size_t>(p.index)]);
        break;
      case Param::Constant:
        bindValue(st, idx, p.constant);
        break;
      case Param::SysVar: {
        const std::string& n = p.name;
        Value v;
        if (n == "@@rowcount")
          v = Value::Int(rowcount_);
        else if (n == "@@error")
          v = Value::Int(error_);
        else if (n == "@@trancount")
          v = Value::Int(trancount_);
        else if (n == "@@spid")
          v = Value::Int(spid_);
        else if (n == "@@fetch_status")
          v = Value::Int(fetchStatus_);
        else if (n == "@@identity")
          v = identity_;
        else if (n == "scope_identity")
          v = f.scopeIdentity;
        else if (n == "@@datefirst")
          v = Value::Int(settings_.dates.dateFirst);
        else if (n == "@@lock_timeout")
          v = Value::Int(settings_.lockTimeout);
        else if (n == "@@nestlevel")
          v = Value::Int(f.depth);
        else if (n == "@@procid")
          v = Value::Int(0);
        else if (n == "@@version")
          v = Value::Text("localdb T-SQL engine over SQLite " SQLITE_VERSION);
        else if (n == "@@servername")
          v = Value::Text("(localdb)");
        else if (n == "@@language")
          v = Value::Text("us_english");
        bindValue(st, idx, v);
        break;
      }
    }
  }
}

// Turns a result cell into a value of the declared type, whatever storage class SQLite used. An
// int column holding REAL 3.7 reads as 3, and -3.7 as -3. A numeric holding REAL, as older files
// do, takes the column's scale. A decimal that cannot be rescaled is returned unscaled. An
// NVarChar column holding an integer reads as its decimal text.
Value Session::column(sqlite3_stmt* st, int i, const SqlType& t) {
  int ct = sqlite3_column_type(st, i);
  if (ct == SQLITE_NULL) return Value();
  auto text = [&] {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<size_t>(sqlite3_column_bytes(st, i)));
  };
  if (ct == SQLITE_BLOB && t.base != Type::Numeric && t.base != Type::Null)  // a decimal
    return convertValue(fromSqlite(sqlite3_column_value(st, i)), t, settings_.dates);
  switch (t.base) {
    case Type::Bit:
      return Value::Bit(sqlite3_column_double(st, i) != 0);
    case Type::Int:
    case Type::BigInt:
      if (ct == SQLITE_INTEGER) return Value::Int(sqlite3_column_int64(st, i), t.base);
      if (ct == SQLITE_FLOAT)
        return Value::Int(static_cast<int64_t>(std::trunc(sqlite3_column_double(st, i))), t.base);
      return convertValue(Value::Text(text()), t, settings_.dates);
    case Type::Float:
      if (ct == SQLITE_TEXT) return convertValue(Value::Text(text()), t, settings_.dates);
      return Value::Float(sqlite3_column_double(st, i));
    case Type::Numeric: {
      if (ct == SQLITE_TEXT) return convertValue(Value::Text(text()), t, settings_.dates);
      if (ct == SQLITE_FLOAT)  // as older files hold it
        return Value::Numeric(sqlite3_column_double(st, i), t.scale);
      Value v = fromSqlite(sqlite3_column_value(st, i));
      std::optional<Decimal> d = v.asDecimal().rescaled(t.scale);
      return d ? Value::Numeric(*d) : v;
    }
    case Type::DateTime:
      if (ct == SQLITE_TEXT) return Value::DateTime(parseDateTime(text(), settings_.dates));
      return Value::DateTime(sqlite3_column_double(st, i));
    case Type::NVarChar:
      if (ct == SQLITE_INTEGER) return Value::Text(std::to_string(sqlite3_column_int64(st, i)));
      if (ct == SQLITE_FLOAT) return Value::Text(formatFloat(sqlite3_column_double(st, i)));
      return Value::Text(text());
    case Type::Null:
      break;
  }
  // Untyped results keep their SQLite storage class.
  if (ct == SQLITE_INTEGER) return Value::Int(sqlite3_column_int64(st, i));
  if (ct == SQLITE_FLOAT) return Value::Float(sqlite3_column_double(st, i));
  if (ct == SQLITE_BLOB) return fromSqlite(sqlite3_column_value(st, i));
  return Value::Text(text());
}

// Refills this session's copy of the connection list right before a statement that reads it, so
// the list is current at that statement.
void Session::refreshConnections() {
  run("DELETE FROM temp.__dm_exec_connections");
  sqlite3_stmt* st = simple("INSERT INTO temp.__dm_exec_connections VALUES(?1, ?2)");
  for (const auto& [spid, id] : server_->connections()) {
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, spid);
    sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
  }
  sqlite3_reset(st);
}

// Literals without an operator, variables and NULL are answered without SQLite. Every other
// expression runs as a one-row SELECT prepared under the node's address, and a statement that
// returns no row is raised as an error.
Value Session::evaluate(const Expr& e, Frame& f) {
  switch (e.kind) {
    case Expr::Literal:
      if (e.op.empty()) return f.code.lexed->literals[static_cast<size_t>(e.literal)];
      break;
    case Expr::Var:
      return f.vars[static_cast<size_t>(e.slot)];
    case Expr::Null:
      return Value();
    default:
      break;
  }
  Prepared& p = prepare(&e, f, [&](Translator& t) { return t.scalar(e); });
  if (p.tx.usesConnections) refreshConnections();
  bind(p.stmt, p.tx, f);
  ResetOnExit guard{p.stmt};
  int rc = sqlite3_step(p.stmt);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(p.stmt);
    sqliteError(rc, p.tx.sql);
  }
  Value v = column(p.stmt, 0, p.tx.types[0]);
  sqlite3_reset(p.stmt);
  return v;
}

// A NULL condition falls to the ELSE branch, so an unknown result counts as false, as in an IF or
// WHILE.
bool Session::condition(const Expr& e, Frame& f) {
  const void* key = reinterpret_cast<const char*>(&e) + 1;
  Prepared& p = prepare(key, f, [&](Translator& t) {
    Translated r;
    Translator::Tx x = t.expr(e, nullptr);
    r.sql = "SELECT CASE WHEN " + x.sql + " THEN 1 ELSE 0 END";
    r.types.push_back(SqlType::of(Type::Int));
    r.columns.push_back({"", Type::Int});
    r.params = t.params;
    r.usesConnections = t.usesConnections;
    return r;
  });
  if (p.tx.usesConnections) refreshConnections();
  bind(p.stmt, p.tx, f);
  ResetOnExit guard{p.stmt};
  int rc = sqlite3_step(p.stmt);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(p.stmt);
    sqliteError(rc, p.tx.sql);
  }
  bool r = sqlite3_column_int(p.stmt, 0) != 0;
  sqlite3_reset(p.stmt);
  return r;
}

// Converts the value to the variable's declared type, so SET @i = 2.7 stores whatever that
// conversion yields for an int variable.
void Session::assign(Frame& f, int slot, const Value& v) {
  f.vars[static_cast<size_t>(slot)] =
      storeValue(v, f.code.unit->vars[static_cast<size_t>(slot)].type, settings_.dates, false);
}

// ---------------------------------------------------------------------------------------------
// Batches

// A batch that its client cancelled ends where it stands: the statement running is interrupted,
// the transaction rolled back, and nothing more is reported.
struct BatchCancelled {};

// The flag is set first, so the busy handler and the statement loops see it once SQLite stops.
void Session::cancel() {
  cancelled_ = true;
  sqlite3_interrupt(db_);  // may be called from any thread while the connection is open
}

void Session::checkCancelled() const {
  if (cancelled_) throw BatchCancelled{};
}

// Runs a batch: refreshes state from other processes, compiles, binds parameters, runs the
// statements and copies output parameters back. Compile errors end the batch as a single message.
// The prepared cache is emptied past 5000 statements.
void Session::execute(std::string_view batch, std::vector<Parameter>& params, ResultSink& sink) {
  out_ = &sink;
  if (prepared_.size() > 5000) {
    for (auto& [k, p] : prepared_) sqlite3_finalize(p.stmt);
    prepared_.clear();
  }
  // The parameters are the variables of a DECLARE in front of the batch, on its first line so
  // that the batch's line numbers stay. The DECLARE itself does not run: it would set them NULL.
  std::string text;
  if (!params.empty()) {
    // For @a int and @b nvarchar(10) this gives "DECLARE @a int, @b nvarchar(10);" followed
    // directly by the batch, with no line break.
    text = "DECLARE ";
    for (size_t i = 0; i < params.size(); ++i)
      text += (i ? ", " : "") + params[i].name + " " + params[i].type;
    text += ";";
  }
  text += batch;
  Frame f;
  f.sourceText = text;
  std::vector<StmtP> body;
  std::vector<size_t> slots;  // of the parameters
  try {
    checkForeignChanges();
    checkFilesInPlace();
    f.code = compile(text);
    body = f.code.unit->stmts;
    f.vars.resize(f.code.unit->vars.size());
    if (!params.empty()) {
      const Stmt& declare = *body.front();
      // The first statement must be exactly that DECLARE; a batch whose text runs into the
      // declaration changes it and gets error 102.
      if (declare.kind != Stmt::Declare || declare.decls.size() != params.size())
        raise(102, "Incorrect syntax near the declaration of the parameters.", 15);
      body.erase(body.begin());
      for (size_t i = 0; i < params.size(); ++i) {
        const DeclItem& d = declare.decls[i];
        slots.push_back(static_cast<size_t>(d.slot));
        // Each client value is converted to its declared type, as a SET would do.
        f.vars[slots.back()] = storeValue(params[i].value, d.type, settings_.dates, false);
      }
    }
  } catch (const SqlError& e) {
    message(e.number, e.severity, e.state, e.text, f, e.line ? e.line : 1);
    out_ = nullptr;
    cancelled_ = false;
    return;
  }
  try {
    // handleError and cancellation throw past every statement; their message, if any, is already
    // out.
    Flow fl = execList(body, f);
    if (fl == Flow::Goto) {
      message(133, 15, 1,
              "A GOTO statement references the label '" + f.gotoLabel +
                  "' but the label has not been declared.",
              f, 1);
    }
  } catch (const BatchAbort&) {
  } catch (const BatchCancelled&) {
  }
  // Also when the interrupted statement was the batch's last one. As on SQL Server the
  // transaction stays open, unless XACT_ABORT is on; a write statement that SQLite interrupted
  // has rolled back the transaction itself.
  if (cancelled_) {
    // gone means SQLite itself ended the transaction this session began. An open T-SQL transaction
    // is rolled back under XACT_ABORT or when gone. An SQLite transaction with no T-SQL count,
    // such as a statement's own, is always rolled back. Otherwise a BEGIN TRAN survives the
    // cancel.
    const bool gone = ownTransaction_ && sqlite3_get_autocommit(db_);
    if ((trancount_ > 0 && (settings_.xactAbort || gone)) ||
        (trancount_ == 0 && !sqlite3_get_autocommit(db_)))
      rollbackAll();
    cancelled_ = false;
  }
  cleanupFrame(f);
  // Output parameters read the DECLARE slots after the batch, so the last value assigned is
  // returned.
  for (size_t i = 0; i < slots.size(); ++i)
    if (params[i].output) params[i].value = f.vars[slots[i]];
  out_ = nullptr;
}

// Outside execute there is no sink and messages are dropped. The procedure defaults to the
// frame's.
void Session::message(int number, int severity, int state, const std::string& text, Frame& f,
                      int line, const std::string* procedure) {
  if (!out_) return;
  Message m;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.procedure = procedure ? *procedure : f.procName;
  m.line = line;
  m.text = text;
  out_->message(std::move(m));
}

void Session::rowCount(int64_t n) {
  if (!out_ || settings_.nocount) return;
  out_->rowCount(n);
}

// Reports the error and sets @@error. When SQLite has already ended the session's transaction, the
// transaction state is cleared to match. The batch is aborted for errors that abortsBatch names,
// under XACT_ABORT, and inside triggers; the last two also roll back.
void Session::handleError(const SqlError& e, const Stmt& s, Frame& f) {
  message(e.number, e.severity, e.state, e.text, f, e.line ? e.line : s.line);
  error_ = e.number;
  if (ownTransaction_ && sqlite3_get_autocommit(db_)) {
    // SQLite rolled the transaction back itself (a full disk, an I/O error): it is gone.
    trancount_ = 0;
    ownTransaction_ = false;
    ++localGeneration_;
    catalogs_.clear();
    forgetKeptTemps();
  }
  bool abort = abortsBatch(e.number) || settings_.xactAbort || !f.triggerName.empty();
  if ((settings_.xactAbort || !f.triggerName.empty()) && trancount_ > 0) rollbackAll();
  if (abort) throw BatchAbort{};
}

// Temp tables a module made are dropped even when one drop fails, and the frame's cursors are
// removed.
void Session::cleanupFrame(Frame& f) {
  for (const std::string& t : f.tempTables) {
    try {
      dropTempTable(t);
    } catch (const SqlError&) {
    }
  }
  f.tempTables.clear();
  for (const std::string& c : f.cursors) cursors_.erase(c);
  f.cursors.clear();
}

// Checks for cancel before each statement. An error ends only its statement and the list goes on,
// except inside a function. A GOTO is looked up among this list's labels; when found, execution
// resumes after the label, otherwise Goto goes up to the enclosing list. A GOTO inside an IF block
// thus reaches a label in the batch body.
Session::Flow Session::execList(const std::vector<StmtP>& list, Frame& f) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Stmt& s = *list[i];
    Flow fl = Flow::Next;
    checkCancelled();
    try {
      fl = exec(s, f);
    } catch (const SqlError& e) {
      if (f.returnType) throw;  // a function's error ends the statement that called it
      handleError(e, s, f);
      continue;
    }
    if (fl == Flow::Goto) {
      bool found = false;
      for (size_t k = 0; k < list.size(); ++k) {
        if (list[k]->kind == Stmt::Label && list[k]->name == f.gotoLabel) {
          i = k;  // continues after the label
          found = true;
          break;
        }
      }
      if (found) continue;
      return fl;
    }
    if (fl != Flow::Next) return fl;
  }
  return Flow::Next;
}

// Only counts. The SQLite transaction starts later in startDeferredTransaction, which is how
// implicit transactions begin without locking at once.
void Session::beginTransaction() {
  if (trancount_++ == 0) {
    deferredBegin_ = true;
    tranName_.clear();
  }
}

// Returns true only when it actually began the SQLite transaction.
bool Session::startDeferredTransaction() {
  if (!deferredBegin_) return false;
  run("BEGIN IMMEDIATE");
  deferredBegin_ = false;
  ownTransaction_ = true;
  return true;
}

// Statements that start a transaction under IMPLICIT_TRANSACTIONS; a SELECT counts only when it
// reads from tables.
bool Session::startsImplicitTransaction(const Stmt& s) const {
  switch (s.kind) {
    case Stmt::Select:
      return s.select && !s.select->from.empty();
    case Stmt::Insert:
    case Stmt::Update:
    case Stmt::Delete:
    case Stmt::Truncate:
    case Stmt::BeginTran:
    case Stmt::CreateTable:
    case Stmt::AlterTable:
    case Stmt::Drop:
    case Stmt::CreateIndex:
    case Stmt::CreateProc:
    case Stmt::CreateView:
    case Stmt::CreateTrigger:
    case Stmt::CreateFunction:
    case Stmt::OpenCursor:
    case Stmt::FetchCursor:
      return true;
    default:
      return false;
  }
}

Session::Flow Session::exec(const Stmt& s, Frame& f) {
  if (settings_.implicitTransactions && trancount_ == 0 && startsImplicitTransaction(s))
    beginTransaction();
  switch (s.kind) {
    case Stmt::Empty:
    case Stmt::Label:
      return Flow::Next;
    case Stmt::Block:
      return execList(s.body, f);
    case Stmt::If:
      // body[0] is the THEN branch and body[1], when present, the ELSE branch.
      if (condition(*s.expr, f)) return exec(*s.body[0], f);
      if (s.body.size() > 1) return exec(*s.body[1], f);
      return Flow::Next;
    case Stmt::While:
      // BREAK ends the loop, CONTINUE goes back to the condition, and RETURN or GOTO leave the
      // loop upward.
      while (condition(*s.expr, f)) {
        checkCancelled();
        Flow fl = exec(*s.body[0], f);
        if (fl == Flow::Break) break;
        if (fl == Flow::Continue) continue;
        if (fl != Flow::Next) return fl;
      }
      return Flow::Next;
    case Stmt::Break:
      return Flow::Break;
    case Stmt::Continue:
      return Flow::Continue;
    case Stmt::Goto:
      f.gotoLabel = s.name;
      return Flow::Goto;
    case Stmt::Return:
      // In a function the value takes the function's return type. Elsewhere NULL becomes 0 and the
      // value is converted to int, so RETURN NULL returns 0.
      f.returnValue = s.expr ? evaluate(*s.expr, f) : Value::Int(0);
      if (f.returnType) {
        f.returnValue = storeValue(f.returnValue, *f.returnType, settings_.dates, false);
        return Flow::Return;
      }
      if (f.returnValue.isNull()) f.returnValue = Value::Int(0);
      f.returnValue = convertValue(f.returnValue, SqlType::of(Type::Int), settings_.dates);
      return Flow::Return;
    case Stmt::Declare:
      for (const DeclItem& d : s.decls) {
        // A cursor declaration keeps only the query; rows are read at OPEN. The name goes on the
        // frame so cleanupFrame removes it when a module ends.
        if (d.cursor) {
          if (cursors_.count(d.name))
            raise(16915, "A cursor with the name '" + d.name + "' already exists.");
          Cursor c;
          c.query = d.cursorQuery;
          cursors_[d.name] = c;
          f.cursors.push_back(d.name);
          continue;
        }
        // A DECLARE without an initial value sets NULL, so a DECLARE inside a loop clears the
        // variable on every pass.
        if (d.init)
          assign(f, d.slot, evaluate(*d.init, f));
        else
          f.vars[static_cast<size_t>(d.slot)] = Value();
      }
      return Flow::Next;
    case Stmt::SetVar:
      assign(f, s.slot, evaluate(*s.expr, f));
      // A SET counts as one row for @@rowcount.
      rowcount_ = 1;
      error_ = 0;
      return Flow::Next;
    case Stmt::SetOption:
      setOption(s);
      error_ = 0;
      return Flow::Next;
    case Stmt::Select:
      execSelect(s, f);
      error_ = 0;
      return Flow::Next;
    case Stmt::Insert:
      execInsert(s, f);
      error_ = 0;
      return Flow::Next;
    case Stmt::Update:
    case Stmt::Delete:
    case Stmt::Truncate:
      execUpdateDelete(s, f);
      error_ = 0;
      return Flow::Next;
    case Stmt::Exec: {
      Value rv = execProc(s, f);
      // EXEC @r = p assigns the return value; the client gets the return status only for calls
      // made directly by its batch.
      if (s.slot >= 0) assign(f, s.slot, rv);
      // The client sees the return status of a procedure its batch called itself.
      if (f.depth == 0 && !f.isModule && out_) out_->returnStatus(rv.asInt());
      return Flow::Next;
    }
    case Stmt::ExecDynamic: {
      Value text = evaluate(*s.expr, f);
      execDynamic(text.asText(), f);
      return Flow::Next;
    }
    case Stmt::BeginTran:
      // Inside a statement's own transaction (a trigger) BEGIN only counts: the statement's
      // transaction keeps everything atomic.
      if (trancount_ == 0 && sqlite3_get_autocommit(db_)) {
        run("BEGIN IMMEDIATE");  // prepared anew: it locks the databases attached by now
        ownTransaction_ = true;
      }
      if (trancount_++ == 0) tranName_ = s.name;
      error_ = 0;
      return Flow::Next;
    case Stmt::Commit:
      if (trancount_ == 0)
        raise(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
      // Only the outermost COMMIT writes. After BEGIN, BEGIN, COMMIT the count is 1 and nothing is
      // committed yet.
      if (--trancount_ == 0) {
        savepoints_.clear();
        deferredBegin_ = false;
      }
      if (trancount_ == 0 && ownTransaction_) {
        ownTransaction_ = false;
        // ownTransaction_ is cleared before committing, so a failure that ends in rollbackAll
        // starts from settled flags.
        int rc = tryRunSimple("COMMIT");
        if (rc != SQLITE_OK) {
          try {
            sqliteError(rc, "COMMIT");  // reads the failure before the rollback replaces it
          } catch (...) {
            rollbackAll();
            throw;
          }
        }
        transactionEnded();
      }
      error_ = 0;
      return Flow::Next;
    case Stmt::Rollback: {
      if (trancount_ == 0)
        raise(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
      // The newest savepoint of that name is found first.
      auto savepoint = std::find_if(savepoints_.rbegin(), savepoints_.rend(),
                                    [&](const std::string& n) { return eq(n, s.name); });
      // A bare ROLLBACK, or the transaction's own name with no savepoint of that name, rolls back
      // everything. A savepoint of the same name takes precedence over the transaction's name.
      if (s.name.empty() || (savepoint == savepoints_.rend() && eq(s.name, tranName_))) {
        rollbackAll();
      } else if (savepoint == savepoints_.rend()) {
        raise(6401, "Cannot roll back " + s.name +
                        ". No transaction or savepoint of that name was found.");
      } else {
        // The savepoint stays, as on SQL Server; the later ones go.
        runSimple("ROLLBACK TO \"sp" + std::to_string(savepoints_.rend() - savepoint) + "\"");
        savepoints_.erase(savepoint.base(), savepoints_.end());
        // The part rolled back may have held DDL or temp table changes, so catalogues and kept
        // temps are dropped.
        ++localGeneration_;
        catalogs_.clear();
        forgetKeptTemps();
      }
      error_ = 0;
      return Flow::Next;
    }
    case Stmt::SaveTran:
      if (trancount_ == 0)
        raise(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
      // Starts a deferred SQLite transaction first, so the savepoint nests inside it instead of
      // opening a transaction of its own.
      startDeferredTransaction();
      // SQLite's savepoints are named by their depth: a client's name never reaches SQL.
      savepoints_.push_back(s.name);
      // The second SAVE TRAN of a transaction becomes "sp2", matching the depth ROLLBACK computes.
      runSimple("SAVEPOINT \"sp" + std::to_string(savepoints_.size()) + "\"");
      error_ = 0;
      return Flow::Next;
    case Stmt::RaisError:
      raiseError(s, f);
      return Flow::Next;
    case Stmt::Print: {
      // PRINT is a message with number 0 and severity 0, holding the value as nvarchar.
      Value v = evaluate(*s.expr, f);
      message(0, 0, 1, convertValue(v, SqlType::of(Type::NVarChar), settings_.dates).asText(), f,
              s.line);
      return Flow::Next;
    }
    case Stmt::WaitFor: {
      Value v = evaluate(*s.expr, f);
      // Only the fraction of a day is used as the delay: "00:00:02" waits two seconds and 1.5
      // waits twelve hours. The sleep runs in steps of at most 10 ms, so a cancel is noticed
      // within about that time.
      double days =
          v.type() == Type::NVarChar ? parseDateTime(v.asText(), settings_.dates) : v.asFloat();
      double secs = (days - std::floor(days)) * 86400.0;
      auto until = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(secs * 1000));
      while (std::chrono::steady_clock::now() < until) {
        checkCancelled();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
      }
      return Flow::Next;
    }
    case Stmt::Use:
      // The client is told of the new database before the 5701 message goes out.
      useDatabase(s.name);
      if (out_) out_->databaseChange(database_);
      message(5701, 0, 2, "Changed database context to '" + database_ + "'.", f, s.line);
      return Flow::Next;
    case Stmt::OpenCursor: {
      auto it = cursors_.find(s.name);
      if (it == cursors_.end())
        raise(16916, "A cursor with the name '" + s.name + "' does not exist.");
      Cursor& c = it->second;
      if (c.open) raise(16905, "The cursor is already open.");
      // The whole result is read and buffered at OPEN, so later FETCHes see the rows as they were
      // then.
      Prepared& p =
          prepare(c.query.get(), f, [&](Translator& t) { return t.select(*c.query, nullptr); });
      if (p.tx.usesConnections) refreshConnections();
      bind(p.stmt, p.tx, f);
      c.rows.clear();
      ResetOnExit guard{p.stmt};
      int rc;
      while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        for (size_t i = 0; i < p.tx.types.size(); ++i)
          row.push_back(column(p.stmt, static_cast<int>(i), p.tx.types[i]));
        c.rows.push_back(std::move(row));
      }
      sqlite3_reset(p.stmt);
      if (rc != SQLITE_DONE) sqliteError(rc, p.tx.sql);
      c.pos = 0;
      c.open = true;
      return Flow::Next;
    }
    case Stmt::FetchCursor: {
      auto it = cursors_.find(s.name);
      if (it == cursors_.end())
        raise(16916, "A cursor with the name '" + s.name + "' does not exist.");
      Cursor& c = it->second;
      if (!c.open) raise(16917, "Cursor is not open.");
      // Fetching past the last row is no error: it only sets @@FETCH_STATUS to -1.
      if (c.pos >= c.rows.size()) {
        fetchStatus_ = -1;
        return Flow::Next;
      }
      const auto& row = c.rows[c.pos++];
      // A FETCH without INTO only moves the cursor; one with INTO needs exactly one variable per
      // column.
      if (!s.fetchSlots.empty() && s.fetchSlots.size() != row.size())
        raise(16924,
              "Cursorfetch: The number of variables declared in the INTO list must match that of "
              "selected columns.");
      for (size_t i = 0; i < s.fetchSlots.size(); ++i) assign(f, s.fetchSlots[i], row[i]);
      fetchStatus_ = 0;
      return Flow::Next;
    }
    case Stmt::CloseCursor: {
      auto it = cursors_.find(s.name);
      if (it == cursors_.end())
        raise(16916, "A cursor with the name '" + s.name + "' does not exist.");
      if (!it->second.open) raise(16917, "Cursor is not open.");
      // CLOSE keeps the cursor declared for another OPEN; DEALLOCATE removes it whether open or
      // not.
      it->second.open = false;
      it->second.rows.clear();
      return Flow::Next;
    }
    case Stmt::DeallocateCursor: {
      if (!cursors_.erase(s.name))
        raise(16916, "A cursor with the name '" + s.name + "' does not exist.");
      return Flow::Next;
    }
    default:
      // Every remaining statement kind is DDL.
      execDdl(s, f);
      error_ = 0;
      return Flow::Next;
  }
}

void Session::setOption(const Stmt& s) {
  const std::string& n = s.name;
  // Any value other than "on" switches a flag off.
  bool on = s.value == "on";
  if (n == "nocount")
    settings_.nocount = on;
  else if (n == "xact_abort")
    settings_.xactAbort = on;
  else if (n == "dateformat") {
    static const char* formats[] = {"dmy", "mdy", "ymd", "ydm", "myd", "dym"};
    bool ok = false;
    for (const char* fm : formats) ok = ok || s.value == fm;
    if (!ok) raise(2741, "SET DATEFORMAT date order '" + s.value + "' is invalid.");
    settings_.dates.dateFormat = s.value;
  } else if (n == "datefirst") {
    int v = std::stoi(s.value);
    // DATEFIRST must lie in 1 to 7, and LOCK_TIMEOUT in -1 to INT32_MAX; SET ROWCOUNT is accepted
    // only as 0.
    if (v < 1 || v > 7)
      raise(2739, "The DATEFIRST value " + s.value + " is outside the range allowed (1-7).");
    settings_.dates.dateFirst = v;
  } else if (n == "implicit_transactions") {
    settings_.implicitTransactions = on;
  } else if (n == "lock_timeout") {
    const int64_t v = std::stoll(s.value);
    if (v < -1 || v > INT32_MAX) raise(1079, "The value of LOCK_TIMEOUT is out of range.");
    settings_.lockTimeout = static_cast<int>(v);
  } else if (n == "rowcount") {
    if (s.value != "0") raise(40000, "localdb does not support SET ROWCOUNT.");
  } else if (n == "ansi_nulls" || n == "ansi_null_dflt_on" || n == "ansi_padding" ||
             n == "ansi_warnings" || n == "quoted_identifier" || n == "cursor_close_on_commit" ||
             n == "concat_null_yields_null" || n == "arithabort" || n == "numeric_roundabort" ||
             n == "deadlock_priority" || n == "textsize" || n == "language" || n == "arithignore" ||
             n == "ansi_defaults" || n == "statistics" || n == "no_browsetable" ||
             n == "transaction isolation level") {
  } else {
    raise(40000, "localdb does not support SET " + upperCase(n) + ".");
  }
}

// A printf-like formatter for RAISERROR. "%%" is a literal percent, flags and width pad with
// spaces, precision and length letters are skipped. d, i and u print integers, x and X hex, and
// everything else text. NULLs and missing arguments print "(null)". "%5d|" with 42 gives "   42|",
// and "%-4s!" with "ab" gives "ab  !".
static std::string formatMessage(const std::string& fmt, const std::vector<Value>& args) {
  std::string out;
  size_t a = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string flags;
    while (j < fmt.size() && std::strchr("-+ #0", fmt[j])) flags += fmt[j++];
    int width = 0;
    while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j])))
      width = width * 10 + (fmt[j++] - '0');
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) ++j;
    }
    while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'h' || fmt[j] == 'I')) ++j;
    // A specifier cut off by the end of the text ends the output there.
    if (j >= fmt.size()) break;
    char conv = fmt[j];
    std::string piece;
    if (a < args.size()) {
      const Value& v = args[a++];
      if (v.isNull())
        piece = "(null)";
      else if (conv == 'd' || conv == 'i' || conv == 'u')
        piece = std::to_string(v.asInt());
      else if (conv == 'x' || conv == 'X') {
        char buf[32];
        std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%llX",
                      static_cast<unsigned long long>(v.asInt()));
        piece = buf;
      } else
        piece = v.asText();
    } else {
      piece = "(null)";
    }
    if (static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = flags.find('-') != std::string::npos ? piece + pad : pad + piece;
    }
    out += piece;
    i = j;
  }
  return out;
}

// Needs message, severity and state. A numeric message id raises 18054, since no message table is
// kept. Severity is held to 0..25 and a negative state becomes 1. The text goes out as a message,
// so the batch goes on. RAISERROR('x', 16, 1) sends 50000 at severity 16 and sets @@error to
// 50000; severity 10 or less leaves it 0.
void Session::raiseError(const Stmt& s, Frame& f) {
  if (s.args.size() < 3) raise(102, "Incorrect syntax near ')'.", 15);
  Value msg = evaluate(*s.args[0], f);
  int severity = static_cast<int>(evaluate(*s.args[1], f).asInt());
  int state = static_cast<int>(evaluate(*s.args[2], f).asInt());
  std::vector<Value> args;
  for (size_t i = 3; i < s.args.size(); ++i) args.push_back(evaluate(*s.args[i], f));
  int number = 50000;
  std::string text;
  if (msg.type() == Type::NVarChar) {
    text = formatMessage(msg.asText(), args);
  } else {
    raise(18054, "Error " + std::to_string(msg.asInt()) + ", severity " + std::to_string(severity) +
                     ", state " + std::to_string(state) +
                     " was raised, but no message with that error number was found in "
                     "sys.messages. If error is larger than 50000, make sure the user-defined "
                     "message is added using sp_addmessage.");
  }
  if (severity < 0) severity = 0;
  if (severity > 25) severity = 25;
  if (state < 0) state = 1;
  message(number, severity, state, text, f, s.line);
  error_ = severity > 10 ? number : 0;
}

// Attaching first makes a missing database fail before database_ changes.
void Session::useDatabase(const std::string& name) {
  std::string valid = validateDatabaseName(name);
  attach(valid);
  database_ = valid;
}

// Dynamic SQL gets a frame of its own, so the caller's variables are not visible in it. Procedure
// and trigger context carry over, and the depth grows by one. Its temp tables and cursors are
// cleaned up on both paths.
void Session::execDynamic(const std::string& text, Frame& f) {
  Frame df;
  df.code = compile(text);
  df.vars.resize(df.code.unit->vars.size());
  df.depth = f.depth + 1;
  df.procName = f.procName;
  df.triggerName = f.triggerName;
  df.triggerTable = f.triggerTable;
  df.triggerDb = f.triggerDb;
  df.sourceText = text;
  try {
    execList(df.code.unit->stmts, df);
  } catch (...) {
    cleanupFrame(df);
    throw;
  }
  cleanupFrame(df);
}

// ---------------------------------------------------------------------------------------------
// Queries and data changes

void Session::resolveTable(const std::vector<std::string>& parts, std::string& dbName,
                           std::string& table, bool& temp) {
  // The last part is the table, and '#' marks a temp table; a database is taken only from the
  // first of three parts. The outputs are set even when 117 is raised.
  table = parts.back();
  temp = !table.empty() && table[0] == '#';
  dbName = parts.size() >= 3 && !parts[0].empty() ? parts[0] : database_;
  if (parts.size() > 3)
    raise(117, "The object name '" + joinName(parts) +
                   "' contains more than the maximum number of prefixes. The maximum is 2.");
}

// The result points into temps_ or the cached catalogue, so it lasts only until those are rebuilt.
// sqlName is the quoted name the SQL should use.
const TableDef& Session::targetTable(const std::vector<std::string>& parts, std::string& dbName,
                                     std::string& sqlName, Frame& f) {
  (void)f;
  std::string table;
  bool temp;
  resolveTable(parts, dbName, table, temp);
  if (temp) {
    const TableDef* t = tempTable(table);
    if (!t) raise(208, "Invalid object name '" + table + "'.");
    sqlName = tempSqlName(table);
    return *t;
  }
  std::string schema = attach(dbName);
  const TableDef* t = catalog(dbName).table(table);
  if (!t) raise(208, "Invalid object name '" + joinName(parts) + "'.");
  sqlName = quoteIdent(schema) + "." + quoteIdent(t->name);
  return *t;
}

void Session::execSelect(const Stmt& s, Frame& f) {
  const Select& q = *s.select;
  // SELECT ... INTO is supported only for temp tables. The table is made from the translated
  // result's column names and types, then filled by a statement that is prepared anew and not
  // cached.
  if (!q.into.empty()) {
    std::string table = q.into.back();
    if (table.empty() || table[0] != '#')
      raise(40000, "localdb supports SELECT ... INTO only for temporary tables.");
    if (tempTable(table))
      raise(2714, "There is already an object named '" + table + "' in the database.");
    dropKeptTemp(lowerName(table));
    Translator t(*this, f);
    Translated tx = t.select(q, nullptr);
    TableDef def;
    def.name = table;
    def.temp = true;
    // Temp table ids count down from nextTempId_, apart from the ids in the catalogue.
    def.id = nextTempId_--;
    std::string cols;
    for (size_t i = 0; i < tx.columns.size(); ++i) {
      // Every result column needs a name to become a table column, so an unnamed expression gets
      // 1038.
      if (tx.columns[i].name.empty()) raise(1038, "An object or column name is missing or empty.");
      ColumnDef c;
      c.name = tx.columns[i].name;
      c.type = tx.types[i];
      def.columns.push_back(c);
      cols += (i ? ", " : "") + quoteIdent(c.name) + " " + sqliteType(c.type);
    }
    WriteTx w(*this, WriteTx::Writes::TempTablesOnly);
    run("CREATE TABLE " + tempSqlName(table) + "(" + cols + ")");
    sqlite3_stmt* st = nullptr;
    std::string sql = "INSERT INTO " + tempSqlName(table) + " " + tx.sql;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      sqliteError(SQLITE_ERROR, sql);
    bind(st, tx, f);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) sqliteError(rc, sql);
    w.commit();
    // The table is registered only after the write commits, so a failure leaves no entry.
    temps_[lowerName(table)] = def;
    tempTableChanged(lowerName(table));
    // Temp tables made inside a module are dropped when the module's frame is cleaned up.
    if (f.isModule) f.tempTables.push_back(table);
    rowcount_ = sqlite3_changes64(db_);
    rowCount(rowcount_);
    return;
  }
  Prepared& p = prepare(&s, f, [&](Translator& t) { return t.select(q, nullptr); });
  if (p.tx.usesConnections) refreshConnections();
  sqlite3_stmt* st = p.stmt;
  bind(st, p.tx, f);
  ResetOnExit guard{st};
  int64_t n = 0;
  int rc;
  // Assigning SELECTs set the variables from every row, so they end with the last row's values;
  // with no rows they keep their old values.
  if (q.hasAssign()) {
    std::vector<Value> last;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++n;
      for (size_t i = 0; i < q.items.size(); ++i)
        assign(f, q.items[i].assignSlot, column(st, static_cast<int>(i), p.tx.types[i]));
    }
  } else {
    std::vector<Column> columns = p.tx.columns;
    for (size_t i = 0; i < columns.size(); ++i) {
      const SqlType& t = p.tx.types[i];
      Column& c = columns[i];
      c.type = t.base;
      c.typeName = t.name.empty() ? SqlType::of(t.base).name : t.name;
      c.length = t.length;
      c.precision = t.precision;
      c.scale = t.scale;
    }
    // Rows go out as they are read; a statement that fails or is cancelled on the way leaves its
    // result set incomplete.
    struct Rows {
      ResultSink* sink;
      bool complete = false;
      ~Rows() {
        if (sink) sink->endResultSet(complete);
      }
    } rows{out_};
    if (out_) out_->beginResultSet(columns);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<Value> row;
      row.reserve(p.tx.types.size());
      for (size_t i = 0; i < p.tx.types.size(); ++i)
        row.push_back(column(st, static_cast<int>(i), p.tx.types[i]));
      if (out_) out_->row(std::move(row));
      ++n;
      // A client that stopped reading, or cancelled while its rows waited, ends here.
      checkCancelled();
    }
    rows.complete = rc == SQLITE_DONE;
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) sqliteError(rc, p.tx.sql);
  rowcount_ = n;
  rowCount(n);
}

void Session::execInsert(const Stmt& s, Frame& f) {
  if (s.insertExec) raise(40000, "localdb does not support INSERT ... EXEC.");
  // The target's definition is resolved once per prepared statement; it stays valid as long as
  // the statement does (both are renewed when the catalogue changes). A temporary table is looked
  // up again: a table made anew with the same definition keeps the statement, not the object.
  Prepared* p = nullptr;
  const TableDef* tp = nullptr;
  auto it = prepared_.find(&s);
  // The cached statement is reused only when it carries a target, is current in generation, temp
  // generation and database, and is not busy.
  if (it != prepared_.end() && it->second.table && it->second.generation == generation() &&
      (!it->second.usesTemp || it->second.tempGeneration == tempGeneration_) &&
      it->second.database == database_ && !sqlite3_stmt_busy(it->second.stmt)) {
    // A temp target is looked up again by name, since the table object may have been replaced.
    tp = it->second.tempTarget.empty() ? it->second.table : tempTable(it->second.tempTarget);
    if (tp) {
      p = &it->second;
      sqlite3_reset(p->stmt);
    }
  }
  std::string dbName, sqlName;
  bool hasTriggers;
  if (p) {
    hasTriggers = p->hasTriggers;
    dbName = p->targetDb;
    sqlName = p->targetSql;
  } else {
    tp = &targetTable(s.object, dbName, sqlName, f);
    hasTriggers = !tp->temp && catalog(dbName).tablesWithTriggers.count(tp->id) > 0;
  }
  // Triggers may change the catalogue; they get a copy of the definition.
  std::optional<TableDef> copy;
  if (hasTriggers) copy = *tp;
  const TableDef& table = hasTriggers ? *copy : *tp;
  WriteTx w(*this, table);
  int64_t before = 0;
  if (hasTriggers) {
    // New rows are the ones with a rowid above this maximum: with a maximum of 10 and three rows
    // inserted, the triggers read rowids 11 to 13.
    sqlite3_stmt* mx = simple("SELECT ifnull(max(rowid), 0) FROM " + sqlName);
    if (sqlite3_step(mx) == SQLITE_ROW) before = sqlite3_column_int64(mx, 0);
    sqlite3_reset(mx);
  }
  if (!p) {
    p = &prepare(&s, f, [&](Translator& tr) { return tr.insert(s, table, sqlName); });
    p->usesTemp = p->usesTemp || tp->temp;
    p->table = tp;
    p->tempTarget = tp->temp ? lowerName(tp->name) : std::string();
    p->hasTriggers = hasTriggers;
    p->targetDb = dbName;
    p->targetSql = sqlName;
  }
  if (p->tx.usesConnections) refreshConnections();
  bind(p->stmt, p->tx, f);
  int rc = sqlite3_step(p->stmt);
  sqlite3_reset(p->stmt);
  if (rc != SQLITE_DONE) sqliteError(rc, p->tx.sql, &table, false);
  int64_t changes = sqlite3_changes64(db_);
  // The identity comes from the last inserted rowid as a numeric, so a multi-row insert reports
  // its last row. @@IDENTITY and SCOPE_IDENTITY are set together.
  if (changes > 0 && table.identityColumn() >= 0) {
    identity_ = Value::Numeric(Decimal::fromInt(sqlite3_last_insert_rowid(db_)));
    f.scopeIdentity = identity_;
  }
  // Triggers run inside the same write transaction, before it commits.
  if (hasTriggers && changes > 0) fireTriggers(dbName, table, before, f);
  w.commit();
  rowcount_ = changes;
  rowCount(changes);
}

// The table an UPDATE or DELETE writes: "UPDATE A SET ... FROM T A" names it by its alias in the
// FROM clause, which wins over a table of that name, as on SQL Server.
static const std::vector<std::string>& writtenTable(const Stmt& s) {
  if (s.object.size() == 1 && s.select) {
    for (const TableRef& r : s.select->from)
      if (r.kind == TableRef::Named && !r.alias.empty() && eq(r.alias, s.object[0])) return r.name;
  }
  return s.object;
}

// UPDATE and DELETE run as one prepared statement each. TRUNCATE runs as an unprepared DELETE,
// sets @@rowcount to 0 and reports no row count.
void Session::execUpdateDelete(const Stmt& s, Frame& f) {
  std::string dbName, sqlName;
  const TableDef& table = targetTable(writtenTable(s), dbName, sqlName, f);
  WriteTx w(*this, table);
  if (s.kind == Stmt::Truncate) {
    run("DELETE FROM " + sqlName);
    w.commit();
    rowcount_ = 0;
    return;
  }
  Prepared& p = prepare(&s, f, [&](Translator& tr) {
    return s.kind == Stmt::Update ? tr.update(s, table, sqlName) : tr.del(s, table, sqlName);
  });
  if (p.tx.usesConnections) refreshConnections();
  bind(p.stmt, p.tx, f);
  int rc = sqlite3_step(p.stmt);
  sqlite3_reset(p.stmt);
  if (rc != SQLITE_DONE) sqliteError(rc, p.tx.sql, &table, s.kind == Stmt::Update);
  w.commit();
  rowcount_ = sqlite3_changes64(db_);
  rowCount(rowcount_);
}

// Runs each trigger of the table after an insert. The new rows are copied into a per-trigger temp
// table named inserted$ plus the trigger name, and the body runs in a frame of its own with
// settings and @@rowcount restored afterwards. A trigger that ends an open transaction raises
// 3609.
void Session::fireTriggers(const std::string& dbName, const TableDef& t, int64_t firstRowid,
                           Frame& f) {
  std::vector<ObjectDef> triggers;
  for (const auto& [k, o] : catalog(dbName).objects)
    if (o.type == "TR" && o.parent == t.id) triggers.push_back(o);
  std::string source = quotedTable(dbName, t.name);
  for (const ObjectDef& o : triggers) {
    Code code = compileModule(o.definition);
    std::string tmp = "temp." + quoteIdent("inserted$" + lowerName(o.name));
    // A rollback may have taken the table away or brought rows back: it is emptied first, and
    // made anew when that fails.
    auto made = insertedTables_.find(tmp);
    // The table is reused when it was made in the current generation and can still be emptied;
    // otherwise it is dropped and made anew with the target's columns and no rows.
    if (made == insertedTables_.end() || made->second != generation() ||
        tryRunSimple("DELETE FROM " + tmp) != SQLITE_OK) {
      run("DROP TABLE IF EXISTS " + tmp);
      run("CREATE TABLE " + tmp + " AS SELECT * FROM " + source + " WHERE 0");
      insertedTables_[tmp] = generation();
    }
    runSimple("INSERT INTO " + tmp + " SELECT * FROM " + source + " WHERE rowid > ?1", firstRowid);
    Frame tf;
    tf.code = code;
    tf.vars.resize(code.unit->vars.size());
    tf.procName = o.name;
    tf.triggerName = o.name;
    tf.triggerTable = t.name;
    tf.triggerDb = dbName;
    tf.depth = f.depth + 1;
    tf.isModule = true;
    Settings saved = settings_;
    int64_t savedRowcount = rowcount_;
    Value savedIdentity = identity_;
    bool inTransaction = !sqlite3_get_autocommit(db_);
    try {
      // The definition's first statement holds the trigger body.
      execList(code.unit->definition->body[0]->body, tf);
    } catch (...) {
      settings_ = saved;
      cleanupFrame(tf);
      throw;
    }
    settings_ = saved;
    rowcount_ = savedRowcount;
    (void)savedIdentity;
    cleanupFrame(tf);
    // Emptied after each run, so rows never carry over to the next insert.
    runSimple("DELETE FROM " + tmp);
    if (inTransaction && sqlite3_get_autocommit(db_))
      raise(3609, "The transaction ended in the trigger. The batch has been aborted.");
  }
}

// ---------------------------------------------------------------------------------------------
// Procedures and functions

Value Session::callFunction(const std::string& dbName, const std::string& name,
                            std::vector<Value> args) {
  // Only objects of type "FN" are functions. Nesting is limited to 32 by a session-wide counter.
  // Missing arguments take their defaults, and a missing one without a default gives 313;
  // arguments beyond the parameter list are not read.
  const ObjectDef* o = catalog(dbName).object(name);
  if (!o || o->type != "FN") raise(208, "Invalid object name '" + name + "'.");
  Code code = compileModule(o->definition);
  const Stmt& def = *code.unit->definition;
  if (depth_ >= 32)
    raise(
        217,
        "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
  Frame ff;
  ff.code = code;
  ff.vars.resize(code.unit->vars.size());
  ff.procName = o->name;
  ff.isModule = true;
  ff.returnType = &def.returnType;
  for (size_t k = 0; k < def.params.size(); ++k) {
    const ProcParam& p = def.params[k];
    if (k < args.size()) {
      ff.vars[static_cast<size_t>(p.slot)] = storeValue(args[k], p.type, settings_.dates, false);
    } else if (p.hasDefault) {
      // Defaults are evaluated in the function's own frame, where the earlier parameters are
      // already set.
      ff.vars[static_cast<size_t>(p.slot)] =
          storeValue(evaluate(*p.defaultValue, ff), p.type, settings_.dates, false);
    } else {
      raise(313,
            "An insufficient number of arguments were supplied for the procedure or function " +
                o->name + ".");
    }
  }
  ++depth_;
  int64_t savedRowcount = rowcount_;
  try {
    // A body written as a BEGIN ... END block runs its statements; otherwise the body list runs as
    // it is.
    execList(def.body.at(0)->kind == Stmt::Block ? def.body[0]->body : def.body, ff);
  } catch (...) {
    --depth_;
    rowcount_ = savedRowcount;
    cleanupFrame(ff);
    throw;
  }
  --depth_;
  rowcount_ = savedRowcount;
  cleanupFrame(ff);
  return ff.returnValue;
}

// Binds positional and named arguments to the procedure's parameters, runs the body in a new frame
// with the procedure's database current, then copies OUTPUT values back. An unbalanced transaction
// count gives message 266, not an error; a NULL return becomes 0.
Value Session::execProc(const Stmt& s, Frame& f, std::vector<std::vector<Value>>* capture) {
  (void)capture;
  std::string dbName, name;
  bool temp;
  resolveTable(s.object, dbName, name, temp);
  attach(dbName);
  const ObjectDef* o = catalog(dbName).object(name);
  if (!o || o->type != "P ")
    raise(2812, "Could not find stored procedure '" + joinName(s.object) + "'.");
  std::string procName = o->name;
  Code code = compileModule(o->definition);
  const Stmt& def = *code.unit->definition;
  if (f.depth >= 32)
    raise(
        217,
        "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
  Frame callee;
  callee.code = code;
  callee.vars.resize(code.unit->vars.size());
  callee.procName = procName;
  callee.depth = f.depth + 1;
  callee.isModule = true;
  std::vector<int> given(def.params.size(), -1);
  size_t positional = 0;
  bool named = false;
  for (size_t i = 0; i < s.execArgs.size(); ++i) {
    const ExecArg& a = s.execArgs[i];
    size_t idx;
    if (a.name.empty()) {
      // Once a named argument appears, every later argument must be named, or 119 is raised.
      if (named)
        raise(
            119,
            "Must pass parameter number " + std::to_string(i + 1) +
                " and subsequent parameters as '@name = value'. After the form '@name = value' has "
                "been used, all subsequent parameters must be passed in the form '@name = value'.");
      if (positional >= def.params.size())
        raise(8144, "Procedure or function " + procName + " has too many arguments specified.");
      idx = positional++;
    } else {
      named = true;
      // The parameter count serves as "not found"; when names repeat, the last match wins.
      idx = def.params.size();
      for (size_t k = 0; k < def.params.size(); ++k)
        if (eq(def.params[k].name, a.name)) idx = k;
      if (idx == def.params.size())
        raise(8145, a.name + " is not a parameter for procedure " + procName + ".");
    }
    given[idx] = static_cast<int>(i);
    if (a.value) {
      Value v = evaluate(*a.value, f);
      try {
        callee.vars[static_cast<size_t>(def.params[idx].slot)] =
            storeValue(v, def.params[idx].type, settings_.dates, false);
      } catch (SqlError& e) {
        // A failed nvarchar conversion, 245, is reported as 8114, naming the parameter's type.
        if (v.type() == Type::NVarChar && e.number == 245)
          raise(8114,
                "Error converting data type nvarchar to " + def.params[idx].type.typeName() + ".");
        throw;
      }
    } else {
      // -2 marks an explicit DEFAULT, which the next loop fills like an argument never given.
      given[idx] = -2;  // DEFAULT
    }
  }
  for (size_t k = 0; k < def.params.size(); ++k) {
    if (given[k] >= 0) continue;
    const ProcParam& p = def.params[k];
    if (!p.hasDefault) {
      raise(201, "Procedure or function '" + procName + "' expects parameter '" + p.name +
                     "', which was not supplied.");
    }
    // Defaults are evaluated in the callee's frame.
    callee.vars[static_cast<size_t>(p.slot)] =
        storeValue(evaluate(*p.defaultValue, callee), p.type, settings_.dates, false);
  }
  std::string savedDb = database_;
  // Unqualified names inside the procedure resolve in the procedure's own database, so EXEC
  // other..p runs with other as the current database.
  if (!eq(dbName, database_)) database_ = validateDatabaseName(dbName);
  Settings saved = settings_;
  int tc = trancount_;
  try {
    execList(def.body[0]->body, callee);
  } catch (...) {
    settings_ = saved;
    database_ = savedDb;
    cleanupFrame(callee);
    throw;
  }
  settings_ = saved;
  database_ = savedDb;
  cleanupFrame(callee);
  for (size_t k = 0; k < def.params.size(); ++k) {
    if (given[k] < 0) continue;
    const ExecArg& a = s.execArgs[static_cast<size_t>(given[k])];
    // A value is copied back only when both the argument and the parameter are marked OUTPUT.
    if (a.output && def.params[k].output)
      assign(f, a.outSlot, callee.vars[static_cast<size_t>(def.params[k].slot)]);
  }
  if (trancount_ != tc) {
    // Reported as a message, so the caller goes on, with @@error set to 266.
    message(266, 16, 2,
            "Transaction count after EXECUTE indicates a mismatching number of BEGIN and COMMIT "
            "statements. Previous count = " +
                std::to_string(tc) + ", current count = " + std::to_string(trancount_) + ".",
            callee, 0, &procName);
    error_ = 266;
  } else {
    error_ = 0;
  }
  return callee.returnValue.isNull() ? Value::Int(0) : callee.returnValue;
}

}  // namespace localdb
