// Data definition: tables (as SQLite tables plus their T-SQL description in the catalogue),
// indexes and constraints, and the modules (procedures, views, triggers, functions) kept as text.
#include "engine.h"
#include "write_tx.h"

namespace localdb {

namespace {

// Compares identifiers without regard to case, by lowering both sides with lowerName.
bool eq(std::string_view a, std::string_view b) { return lowerName(a) == lowerName(b); }

// Maps a DROP kind to the two-character type code stored in __objects; any other kind, "table"
// included, gives "U ", the code saveCatalogTable writes for tables.
std::string typeLabel(const std::string& kind) {
  if (kind == "procedure") return "P ";
  if (kind == "view") return "V ";
  if (kind == "trigger") return "TR";
  if (kind == "function") return "FN";
  return "U ";
}

}  // namespace

// Sends each data-definition statement to its handler; any other kind that arrives here raises
// error 40000.
void Session::execDdl(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case Stmt::CreateTable:
      createTable(s, f);
      break;
    case Stmt::AlterTable:
      alterTable(s, f);
      break;
    case Stmt::CreateIndex:
      createIndex(s, f);
      break;
    case Stmt::Drop:
      dropObject(s, f);
      break;
    case Stmt::CreateProc:
    case Stmt::CreateView:
    case Stmt::CreateTrigger:
    case Stmt::CreateFunction:
      createModule(s, f);
      break;
    case Stmt::CreateDatabase:
      server_->createDatabase(validateDatabaseName(s.name), true);
      break;
    default:
      raise(40000, "localdb does not support this statement.");
  }
}

// The SQLite statements that make the table of a table definition (not its indexes); computed
// columns become generated columns whose expression is translated with the table's columns in
// scope.
std::vector<std::string> Session::tableDdl(const std::string& dbName, const TableDef& t,
                                           const std::string& sqlName) {
  std::vector<std::string> ddl;
  std::string cols;
  // The computed branch writes c.type and c.nullable back into t, so the caller's definition holds
  // the derived type afterwards, and createTable saves that into the catalogue.
  TableDef& mt = const_cast<TableDef&>(t);
  for (ColumnDef& c : mt.columns) {
    if (!cols.empty()) cols += ", ";
    // An identity column becomes SQLite's rowid alias with AUTOINCREMENT, so its values come from
    // sqlite_sequence; for the same reason rowidIndex makes no separate index for a primary key on
    // it.
    if (c.identity) {
      cols += quoteIdent(c.name) + " INTEGER PRIMARY KEY AUTOINCREMENT";
    } else if (!c.computed.empty()) {
      // The expression is compiled as a one-item SELECT and translated with only the non-computed
      // columns in scope, under the table's name as alias, so a computed column cannot refer to
      // another computed column.
      Code code = compile("SELECT " + c.computed);
      Frame cf;
      cf.code = code;
      Translator tr(*this, cf);
      // Literals go into the SQL text, and any variable left in tr.params is refused below,
      // because the stored DDL has nowhere to bind values.
      tr.inlineLiterals = code.lexed.get();
      Translator::Scope scope;
      Translator::ScopeTable st;
      st.alias = t.name;
      for (const ColumnDef& o : t.columns)
        if (o.computed.empty()) st.columns.emplace_back(o.name, o.type);
      scope.tables.push_back(st);
      Translator::Tx x = tr.expr(*code.unit->stmts.at(0)->select->items.at(0).expr, &scope);
      if (!tr.params.empty())
        raise(40000, "localdb does not support variables in computed columns.");
      // An expression of the null type, such as a bare NULL, is stored as int.
      c.type = x.type.base == Type::Null ? SqlType::of(Type::Int) : x.type;
      c.nullable = true;
      cols += quoteIdent(c.name) + " " + sqliteType(c.type) + " GENERATED ALWAYS AS (" + x.sql +
              ") VIRTUAL";
    } else {
      cols += quoteIdent(c.name) + " " + sqliteType(c.type);
      if (!c.nullable) cols += " NOT NULL";
    }
  }
  ddl.push_back("CREATE TABLE " + sqlName + " (" + cols + ")");
  // SQLite hands out seq + 1 next, so a seed of 100 stores 99. A seed of 1 needs no row, because
  // an empty sequence already starts at 1.
  int id = t.identityColumn();
  if (id >= 0 && t.columns[static_cast<size_t>(id)].seed != 1) {
    std::string schema = t.temp ? "temp" : quoteIdent(attach(dbName));
    // The plain name is the part after the last dot with its first and last characters, the quotes
    // quoteIdent added, cut off.
    std::string plain = sqlName.substr(sqlName.rfind('.') + 1);
    plain = plain.substr(1, plain.size() - 2);
    ddl.push_back("INSERT INTO " + schema + ".sqlite_sequence(name, seq) VALUES(" +
                  quoteText(plain) + ", " +
                  std::to_string(t.columns[static_cast<size_t>(id)].seed - 1) + ")");
  }
  return ddl;
}

// The SQLite index name is table$index in lower case, because SQLite index names share one
// namespace per schema. dropObject builds the same name when it drops an index.
static std::string indexSql(const std::string& schema, const std::string& tableSqlName,
                            const TableDef& t, const IndexDef& ix) {
  std::string cols;
  for (const std::string& c : ix.columns) cols += (cols.empty() ? "" : ", ") + quoteIdent(c);
  return std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + schema + "." +
         quoteIdent(lowerName(t.name) + "$" + lowerName(ix.name)) + " ON " + tableSqlName + " (" +
         cols + ")";
}

// True for a primary key on exactly the identity column; that key is already the rowid, so no
// SQLite index is made for it.
static bool rowidIndex(const TableDef& t, const IndexDef& ix) {
  int id = t.identityColumn();
  return ix.primary && id >= 0 && ix.columns.size() == 1 &&
         eq(ix.columns[0], t.columns[static_cast<size_t>(id)].name);
}

// Writes t's T-SQL description into the __objects, __columns and __indexes tables of the attached
// database. A new table (id 0) gets an __objects row whose rowid becomes t.id. An existing table
// has its column rows, index rows and PK/UQ constraint rows deleted and written again in full.
// Callers run this inside their WriteTx before committing, so the catalogue and the SQLite table
// change together.
void Session::saveCatalogTable(const std::string& dbName, TableDef& t) {
  std::string schema = quoteIdent(attach(dbName));
  if (t.id == 0) {
    sqlite3_stmt* st = simple("INSERT INTO " + schema +
                              ".__objects(name, type, parent_object_id) VALUES(?1, 'U ', 0)");
    sqlite3_bind_text(st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) sqliteError(SQLITE_ERROR, "catalogue");
    sqlite3_reset(st);
    // Storing the new rowid in t makes any later call for this table take the rewrite path.
    t.id = sqlite3_last_insert_rowid(db_);
  } else {
    std::string id = std::to_string(t.id);
    run("DELETE FROM " + schema + ".__columns WHERE object_id=" + id);
    run("DELETE FROM " + schema + ".__indexes WHERE object_id=" + id);
    run("DELETE FROM " + schema + ".__objects WHERE parent_object_id=" + id +
        " AND type IN ('PK','UQ')");
  }
  // One prepared insert is reset and bound again for each column; column_id counts from 1 in list
  // order.
  sqlite3_stmt* cs = simple(
      "INSERT INTO " + schema +
      ".__columns(object_id, column_id, name, type, length, precision, scale, fixed, nullable, "
      "is_identity, seed, computed, default_expr, type_name) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)");
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnDef& c = t.columns[i];
    sqlite3_reset(cs);
    sqlite3_bind_int64(cs, 1, t.id);
    sqlite3_bind_int64(cs, 2, static_cast<int64_t>(i + 1));
    sqlite3_bind_text(cs, 3, c.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(cs, 4, typeCode(c.type.base));
    sqlite3_bind_int(cs, 5, c.type.length);
    sqlite3_bind_int(cs, 6, c.type.precision);
    sqlite3_bind_int(cs, 7, c.type.scale);
    sqlite3_bind_int(cs, 8, c.type.fixed ? 1 : 0);
    sqlite3_bind_int(cs, 9, c.nullable ? 1 : 0);
    sqlite3_bind_int(cs, 10, c.identity ? 1 : 0);
    sqlite3_bind_int64(cs, 11, c.seed);
    sqlite3_bind_text(cs, 12, c.computed.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(cs, 13, c.defaultExpr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(cs, 14, c.type.typeName().c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(cs) != SQLITE_DONE) sqliteError(SQLITE_ERROR, "catalogue");
  }
  sqlite3_reset(cs);
  sqlite3_stmt* os = simple("INSERT INTO " + schema +
                            ".__objects(name, type, parent_object_id) VALUES(?1, ?2, ?3)");
  sqlite3_stmt* is = simple("INSERT INTO " + schema +
                            ".__indexes(object_id, index_id, name, is_unique, is_primary, "
                            "is_constraint, columns, constraint_id) "
                            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    IndexDef& ix = t.indexes[i];
    // Each constraint index gets a fresh __objects row whose id is saved as constraint_id; a plain
    // index stores 0 there.
    ix.objectId = 0;
    if (ix.constraint) {
      sqlite3_reset(os);
      sqlite3_bind_text(os, 1, ix.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(os, 2, ix.primary ? "PK" : "UQ", -1, SQLITE_STATIC);
      sqlite3_bind_int64(os, 3, t.id);
      if (sqlite3_step(os) != SQLITE_DONE) sqliteError(SQLITE_ERROR, "catalogue");
      ix.objectId = sqlite3_last_insert_rowid(db_);
    }
    std::string cols;
    // Columns are stored joined by commas without spaces, for example "a,b".
    for (const std::string& c : ix.columns) cols += (cols.empty() ? "" : ",") + c;
    sqlite3_reset(is);
    sqlite3_bind_int64(is, 1, t.id);
    sqlite3_bind_int64(is, 2, static_cast<int64_t>(i + 1));
    sqlite3_bind_text(is, 3, ix.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(is, 4, ix.unique ? 1 : 0);
    sqlite3_bind_int(is, 5, ix.primary ? 1 : 0);
    sqlite3_bind_int(is, 6, ix.constraint ? 1 : 0);
    sqlite3_bind_text(is, 7, cols.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(is, 8, ix.objectId);
    if (sqlite3_step(is) != SQLITE_DONE) sqliteError(SQLITE_ERROR, "catalogue");
  }
  sqlite3_reset(os);
  sqlite3_reset(is);
}

// A PRIMARY KEY column is never nullable, whatever it declared.
static ColumnDef columnFrom(const ColumnSpec& c) {
  ColumnDef d;
  d.name = c.name;
  d.type = c.type;
  d.nullable = c.nullable && !c.primaryKey;
  d.identity = c.identity;
  d.seed = c.seed;
  d.computed = c.computed;
  d.defaultExpr = c.defaultExpr;
  return d;
}

// Turns PRIMARY KEY or UNIQUE column flags, and then the table-level constraints, into unique
// constraint indexes on t. An unnamed one is called prefix__table__n, where n is the smallest
// number from 1 that nameTaken rejects, for example PK__orders__1.
static void addConstraints(TableDef& t, const std::vector<ColumnSpec>& specs,
                           const std::vector<ConstraintSpec>& constraints,
                           const std::function<bool(const std::string&)>& nameTaken) {
  auto autoName = [&](const std::string& prefix) {
    for (int i = 1;; ++i) {
      std::string n = prefix + "__" + t.name + "__" + std::to_string(i);
      if (!nameTaken(n)) return n;
    }
  };
  auto add = [&](IndexDef ix) {
    for (const std::string& c : ix.columns)
      if (!t.column(c))
        raise(1911, "Column name '" + c + "' does not exist in the target table or view.");
    // A second primary key raises 1779. The key's columns become NOT NULL in t.columns, which
    // tableDdl emits later.
    if (ix.primary) {
      for (const IndexDef& o : t.indexes)
        if (o.primary)
          raise(1779, "Table '" + t.name + "' already has a primary key defined on it.");
      for (ColumnDef& c : t.columns)
        for (const std::string& n : ix.columns)
          if (eq(c.name, n)) c.nullable = false;
    }
    // Here names are checked, without regard to case, only against t's own indexes; callers check
    // the catalogue.
    for (const IndexDef& o : t.indexes)
      if (eq(o.name, ix.name))
        raise(2714, "There is already an object named '" + ix.name + "' in the database.");
    t.indexes.push_back(ix);
  };
  for (const ColumnSpec& c : specs) {
    if (!c.primaryKey && !c.unique) continue;
    IndexDef ix;
    ix.primary = c.primaryKey;
    ix.unique = true;
    ix.constraint = true;
    ix.columns = {c.name};
    ix.name = c.constraintName.empty() ? autoName(c.primaryKey ? "PK" : "UQ") : c.constraintName;
    add(ix);
  }
  for (const ConstraintSpec& c : constraints) {
    IndexDef ix;
    ix.primary = c.primaryKey;
    ix.unique = true;
    ix.constraint = true;
    ix.columns = c.columns;
    ix.name = c.name.empty() ? autoName(c.primaryKey ? "PK" : "UQ") : c.name;
    add(ix);
  }
}

// Builds a TableDef from the statement and checks column names and identities. It then adds
// constraints and runs the SQLite DDL and the catalogue write inside one WriteTx. Temp tables are
// recorded only in the session's temps_ map; permanent ones go to the catalogue, and then
// invalidate is called for the database.
void Session::createTable(const Stmt& s, Frame& f) {
  std::string dbName, table;
  bool temp;
  resolveTable(s.object, dbName, table, temp);
  TableDef t;
  t.name = table;
  t.temp = temp;
  int identities = 0;
  for (const ColumnSpec& c : s.columnSpecs) {
    if (t.column(c.name))
      raise(2705, "Column names in each table must be unique. Column name '" + c.name +
                      "' in table '" + table + "' is specified more than once.");
    // identities is counted only for identity columns, so the second one raises 2744.
    if (c.identity && ++identities > 1)
      raise(2744, "Multiple identity columns specified for table '" + table +
                      "'. Only one identity column per table is allowed.");
    t.columns.push_back(columnFrom(c));
  }
  std::string sqlName;
  if (temp) {
    if (tempTable(table))
      raise(2714, "There is already an object named '" + table + "' in the database.");
    // Temp tables have no catalogue, so every generated constraint name gets n = 1.
    addConstraints(t, s.columnSpecs, s.constraints, [](const std::string&) { return false; });
    sqlName = tempSqlName(table);
  } else {
    std::string schema = attach(dbName);
    const Catalog& cat = catalog(dbName);
    if (cat.object(table))
      raise(2714, "There is already an object named '" + table + "' in the database.");
    addConstraints(t, s.columnSpecs, s.constraints,
                   [&](const std::string& n) { return cat.object(n) != nullptr; });
    // Explicit constraint names must also not clash with any object in the database, because
    // constraints live in the same object namespace.
    for (const IndexDef& ix : t.indexes)
      if (cat.object(ix.name))
        raise(2714, "There is already an object named '" + ix.name + "' in the database.");
    sqlName = quoteIdent(schema) + "." + quoteIdent(table);
  }
  std::vector<std::string> ddl = tableDdl(dbName, t, sqlName);
  std::string schema = temp ? "temp" : quoteIdent(attach(dbName));
  // A temp table is named in SQLite by its lower-cased name; a permanent one by its name as
  // written.
  for (const IndexDef& ix : t.indexes)
    if (!rowidIndex(t, ix))
      ddl.push_back(indexSql(schema, quoteIdent(temp ? lowerName(table) : table), t, ix));
  std::string statements;
  for (const std::string& q : ddl) statements += q + ";\n";
  // keptTemps_ holds, under a lower-cased name, the DDL of a table left in place by an earlier
  // drop. If the new statements are exactly the same, that table is only emptied and reused.
  // Otherwise the kept table is really dropped first, so CREATE TABLE does not clash with it.
  const std::string key = lowerName(table);
  auto kept = temp ? keptTemps_.find(key) : keptTemps_.end();
  const bool takeKept = kept != keptTemps_.end() && kept->second == statements;
  if (temp && !takeKept) dropKeptTemp(key);
  WriteTx w(*this, t);
  if (takeKept) {
    run("DELETE FROM " + sqlName);
  } else {
    for (const std::string& q : ddl) run(q);
  }
  if (!temp) saveCatalogTable(dbName, t);
  w.commit();
  if (temp) {
    if (takeKept) keptTemps_.erase(kept);
    // DDL is remembered only when there is no identity column, so dropTempTable always really
    // drops a table that has one.
    if (t.identityColumn() < 0) tempDdl_[key] = statements;
    // Temp ids come from nextTempId_, which is decremented each time.
    t.id = nextTempId_--;
    temps_[key] = t;
    tempTableChanged(key);
    if (f.isModule) f.tempTables.push_back(table);
  } else {
    invalidate(dbName);
  }
}

// Computes tempGeneration_, one number for the current set of temp tables and their shapes. A
// table counts as its DDL text when that is remembered, and otherwise as its name plus a stamp
// renewed on each change. Equal sets map to the same number through tempStates_, and no temp
// tables gives 0. For example, creating #a again with identical DDL rebuilds the same state string
// and so the same generation.
void Session::tempTableChanged(const std::string& key) {
  if (temps_.count(key) > 0 && tempDdl_.count(key) == 0)
    tempStamps_[key] = ++lastTempStamp_;
  else
    tempStamps_.erase(key);
  std::string state;
  for (const auto& [name, t] : temps_) {
    auto ddl = tempDdl_.find(name);
    state += ddl != tempDdl_.end() ? ddl->second : name + "#" + std::to_string(tempStamps_[name]);
    state += '\n';
  }
  if (state.empty()) {
    tempGeneration_ = 0;
    return;
  }
  // Only the sharing of older numbers is lost when the map is cleared, since lastTempState_ keeps
  // growing.
  if (tempStates_.size() > 1000) tempStates_.clear();  // names are never given twice
  auto [it, added] = tempStates_.try_emplace(std::move(state), 0);
  if (added) it->second = ++lastTempState_;
  tempGeneration_ = it->second;
}

// The SQLite table is dropped only when a kept table existed under key.
void Session::dropKeptTemp(const std::string& key) {
  if (keptTemps_.erase(key) > 0) run("DROP TABLE IF EXISTS " + tempSqlName(key));
}

// Drops every kept table through sqlite3_exec without checking errors, and forgets all remembered
// DDL, so later creates cannot reuse a table.
void Session::forgetKeptTemps() {
  for (const auto& [key, statements] : keptTemps_)
    sqlite3_exec(db_, ("DROP TABLE IF EXISTS " + tempSqlName(key)).c_str(), nullptr, nullptr,
                 nullptr);
  keptTemps_.clear();
  tempDdl_.clear();
}

// An unknown name returns quietly. A table whose DDL is remembered is only emptied and moved to
// keptTemps_ for createTable to reuse; any other table is dropped.
void Session::dropTempTable(const std::string& name) {
  const std::string key = lowerName(name);
  auto it = temps_.find(key);
  if (it == temps_.end()) return;
  auto keepable = tempDdl_.find(key);
  // The move to keptTemps_ and the erase from temps_ come after commit, so if run throws, the
  // table is still listed as live.
  WriteTx w(*this, WriteTx::Writes::TempTablesOnly);
  if (keepable != tempDdl_.end()) {
    run("DELETE FROM " + tempSqlName(name));
  } else {
    run("DROP TABLE IF EXISTS " + tempSqlName(name));
  }
  w.commit();
  if (keepable != tempDdl_.end()) {
    keptTemps_[key] = std::move(keepable->second);
    tempDdl_.erase(keepable);
  }
  temps_.erase(it);
  tempTableChanged(key);
}

// Works on nt, a copy of the current definition. Every action ends in a full rebuild of the SQLite
// table, even one that only changes constraints.
void Session::alterTable(const Stmt& s, Frame& f) {
  (void)f;
  std::string dbName, table;
  bool temp;
  resolveTable(s.object, dbName, table, temp);
  const TableDef* cur = nullptr;
  std::string schema = temp ? "temp" : quoteIdent(attach(dbName));
  if (temp)
    cur = tempTable(table);
  else
    cur = catalog(dbName).table(table);
  if (!cur)
    raise(4902, "Cannot find the object \"" + table +
                    "\" because it does not exist or you do not have permissions.");
  TableDef old = *cur;
  TableDef nt = old;
  // A temp table is addressed by its lower-cased name, as createTable created it.
  std::string plainName = temp ? lowerName(table) : old.name;
  if (s.alterAction == "add") {
    for (const ColumnSpec& c : s.columnSpecs) {
      if (nt.column(c.name))
        raise(2705, "Column names in each table must be unique. Column name '" + c.name +
                        "' in table '" + old.name + "' is specified more than once.");
      if (c.identity && nt.identityColumn() >= 0)
        raise(2744, "Multiple identity columns specified for table '" + old.name +
                        "'. Only one identity column per table is allowed.");
      nt.columns.push_back(columnFrom(c));
    }
    const Catalog* cat = temp ? nullptr : &catalog(dbName);
    // For a temp table cat is null, so no name counts as taken outside the table's own indexes.
    addConstraints(nt, s.columnSpecs, s.constraints,
                   [&](const std::string& n) { return cat && cat->object(n) != nullptr; });
  } else if (s.alterAction == "alter") {
    const ColumnSpec& spec = s.columnSpecs.at(0);
    bool found = false;
    for (ColumnDef& c : nt.columns) {
      if (!eq(c.name, spec.name)) continue;
      found = true;
      if (!c.computed.empty())
        raise(4928, "Cannot alter column '" + c.name + "' because it is 'COMPUTED'.");
      c.type = spec.type;
      c.nullable = spec.nullable;
    }
    if (!found)
      raise(4924, "ALTER TABLE ALTER COLUMN failed because column '" + spec.name +
                      "' does not exist in table '" + old.name + "'.");
  } else if (s.alterAction == "dropconstraint") {
    auto it = std::find_if(nt.indexes.begin(), nt.indexes.end(), [&](const IndexDef& ix) {
      return ix.constraint && eq(ix.name, s.name);
    });
    // Only constraint indexes match, so a plain index with this name raises 3728.
    if (it == nt.indexes.end()) raise(3728, "'" + s.name + "' is not a constraint.");
    nt.indexes.erase(it);
  } else if (s.alterAction == "dropcolumn") {
    auto it = std::find_if(nt.columns.begin(), nt.columns.end(),
                           [&](const ColumnDef& c) { return eq(c.name, s.name); });
    if (it == nt.columns.end())
      raise(4924, "ALTER TABLE DROP COLUMN failed because column '" + s.name +
                      "' does not exist in table '" + old.name + "'.");
    // A column used by any index, constraint or not, blocks the drop with error 5074.
    for (const IndexDef& ix : nt.indexes)
      for (const std::string& c : ix.columns)
        if (eq(c, s.name))
          raise(5074, "The object '" + ix.name + "' is dependent on column '" + s.name + "'.");
    nt.columns.erase(it);
  }
  // SQLite cannot change a column in place: the table is rebuilt under a new name, the rows are
  // copied with the conversions of the new types, and the new table takes the old name.
  WriteTx w(*this);
  // For example, orders is rebuilt as orders$rebuild in the same schema.
  std::string rebuilt = plainName + "$rebuild";
  for (const std::string& q : tableDdl(dbName, nt, schema + "." + quoteIdent(rebuilt))) run(q);
  std::string into, from;
  // Computed columns are skipped because generated columns take no inserted values; SQLite
  // computes them.
  for (const ColumnDef& c : nt.columns) {
    if (!c.computed.empty()) continue;
    const ColumnDef* o = old.column(c.name);
    // A column missing in old, or computed there, has no stored values to copy: it gets its
    // default, or NULL when it is nullable without one.
    if (!o || !o->computed.empty()) {
      if (!c.defaultExpr.empty() || !c.nullable) {
        // New column with a default: existing rows get the default; NOT NULL without one fails.
        if (c.defaultExpr.empty())
          raise(4901,
                "ALTER TABLE only allows columns to be added that can contain nulls, or have a "
                "DEFAULT definition specified, or the column being added is an identity or "
                "timestamp column, or alternatively if none of the previous conditions are "
                "satisfied the table must be empty to allow addition of this column. Column '" +
                    c.name + "' cannot be added to non-empty table '" + old.name +
                    "' because it does not satisfy these conditions.");
        Code code = compile("SELECT " + c.defaultExpr);
        Frame df;
        df.code = code;
        Translator tr(*this, df);
        tr.inlineLiterals = code.lexed.get();
        // The default is translated with no table scope, so it cannot name a column.
        Translator::Tx x = tr.expr(*code.unit->stmts.at(0)->select->items.at(0).expr, nullptr);
        into += (into.empty() ? "" : ", ") + quoteIdent(c.name);
        from += (from.empty() ? "" : ", ") + tr.convertTo(x, c.type, true).sql;
      }
      continue;
    }
    // Old and new columns are paired by name without regard to case through old.column, and each
    // value is converted from the old type to the new one.
    Frame df;
    df.code = f.code;
    Translator tr(*this, df);
    Translator::Tx x{quoteIdent(o->name), o->type};
    into += (into.empty() ? "" : ", ") + quoteIdent(c.name);
    from += (from.empty() ? "" : ", ") + tr.convertTo(x, c.type, true).sql;
  }
  // When no column can be copied, no INSERT runs and the rebuilt table starts empty.
  if (!into.empty()) {
    std::string sql = "INSERT INTO " + schema + "." + quoteIdent(rebuilt) + " (" + into +
                      ") SELECT " + from + " FROM " + schema + "." + quoteIdent(plainName);
    // sqlite3_exec's error text is freed; sqliteError reports from the return code, the SQL and
    // nt.
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
    if (rc != SQLITE_OK) sqliteError(rc, sql, &nt, true);
  }
  // The old table must be gone before the rename can take its name. Indexes are created again
  // afterwards, because dropping the table removed them.
  run("DROP TABLE " + schema + "." + quoteIdent(plainName));
  run("ALTER TABLE " + schema + "." + quoteIdent(rebuilt) + " RENAME TO " + quoteIdent(plainName));
  for (const IndexDef& ix : nt.indexes)
    if (!rowidIndex(nt, ix)) run(indexSql(schema, quoteIdent(plainName), nt, ix));
  // For a temp table the in-memory state changes after commit; for a permanent one the catalogue
  // is saved inside the transaction, so both roll back together.
  if (temp) {
    w.commit();
    temps_[lowerName(table)] = nt;
    // Forgetting the DDL makes an altered temp table unkeepable, so dropping it really drops it.
    tempDdl_.erase(lowerName(table));
    tempTableChanged(lowerName(table));
  } else {
    saveCatalogTable(dbName, nt);
    w.commit();
    invalidate(dbName);
  }
}

// Resolves the index columns to their declared spelling and rejects a name already used on the
// table with error 1913. It then creates the SQLite index and saves the definition. The index is
// never a constraint, so DROP CONSTRAINT does not find it.
void Session::createIndex(const Stmt& s, Frame& f) {
  (void)f;
  std::string dbName, table;
  bool temp;
  resolveTable(s.object, dbName, table, temp);
  const TableDef* cur = temp ? tempTable(table) : catalog(dbName).table(table);
  if (!cur)
    raise(1088, "Cannot find the object \"" + table +
                    "\" because it does not exist or you do not have permissions.");
  TableDef t = *cur;
  for (const IndexDef& ix : t.indexes)
    if (eq(ix.name, s.name))
      raise(1913, "The operation failed because an index or statistics with name '" + s.name +
                      "' already exists on table '" + t.name + "'.");
  IndexDef ix;
  ix.name = s.name;
  ix.unique = s.unique;
  for (const std::string& c : s.columns) {
    const ColumnDef* col = t.column(c);
    if (!col) raise(1911, "Column name '" + c + "' does not exist in the target table or view.");
    ix.columns.push_back(col->name);
  }
  t.indexes.push_back(ix);
  std::string schema = temp ? "temp" : quoteIdent(attach(dbName));
  WriteTx w(*this);
  run(indexSql(schema, quoteIdent(temp ? lowerName(table) : t.name), t, ix));
  if (temp) {
    w.commit();
    temps_[lowerName(table)] = t;
    tempDdl_.erase(lowerName(table));
    tempTableChanged(lowerName(table));
  } else {
    saveCatalogTable(dbName, t);
    w.commit();
    invalidate(dbName);
  }
}

// For DROP INDEX the table comes from s.columns when given, and otherwise from every name part but
// the last. A temp table goes through dropTempTable. Any other object must exist with the type
// code that matches the kind.
void Session::dropObject(const Stmt& s, Frame& f) {
  (void)f;
  std::string dbName, name;
  bool temp;
  resolveTable(s.object, dbName, name, temp);
  const std::string& kind = s.name;
  if (kind == "index") {
    std::vector<std::string> tableParts = s.columns;
    std::string index = name;
    if (tableParts.empty()) {
      if (s.object.size() < 2)
        raise(159, "Must specify the table name and index name for the DROP INDEX statement.");
      tableParts.assign(s.object.begin(), s.object.end() - 1);
    }
    std::string tdb, tname;
    bool ttemp;
    resolveTable(tableParts, tdb, tname, ttemp);
    const TableDef* cur = ttemp ? tempTable(tname) : catalog(tdb).table(tname);
    // The lookup works on a copy, so the index can be erased without changing the live definition.
    TableDef t = cur ? *cur : TableDef();
    auto it = std::find_if(t.indexes.begin(), t.indexes.end(), [&](const IndexDef& ix) {
      // Constraint indexes are skipped, so DROP INDEX on a primary key raises 3701.
      return !ix.constraint && eq(ix.name, index);
    });
    if (!cur || it == t.indexes.end()) {
      if (s.ifExists) return;
      raise(3701,
            "Cannot drop the index '" + tname + "." + index +
                "', because it does not exist or you do not have permission.",
            11);
    }
    t.indexes.erase(it);
    std::string schema = ttemp ? "temp" : quoteIdent(attach(tdb));
    WriteTx w(*this);
    run("DROP INDEX " + schema + "." + quoteIdent(lowerName(t.name) + "$" + lowerName(index)));
    if (ttemp) {
      w.commit();
      temps_[lowerName(tname)] = t;
      tempDdl_.erase(lowerName(tname));
      tempTableChanged(lowerName(tname));
    } else {
      saveCatalogTable(tdb, t);
      w.commit();
      invalidate(tdb);
    }
    return;
  }
  if (temp) {
    if (kind != "table" || !tempTable(name)) {
      if (s.ifExists) return;
      raise(3701,
            "Cannot drop the table '" + name +
                "', because it does not exist or you do not have permission.",
            11);
    }
    dropTempTable(name);
    return;
  }
  std::string schema = quoteIdent(attach(dbName));
  const ObjectDef* o = catalog(dbName).object(name);
  // The kind "function" also matches an inline table-valued function, whose code is "IF".
  if (!o || (o->type != typeLabel(kind) && !(kind == "function" && o->type == "IF"))) {
    if (s.ifExists) return;
    raise(3701,
          "Cannot drop the " + kind + " '" + name +
              "', because it does not exist or you do not have permission.",
          11);
  }
  int64_t id = o->id;
  std::string realName = o->name;
  WriteTx w(*this);
  // Dropping a table also removes its column and index rows and every object whose parent it is.
  if (kind == "table") {
    run("DROP TABLE " + schema + "." + quoteIdent(realName));
    run("DELETE FROM " + schema + ".__columns WHERE object_id=" + std::to_string(id));
    run("DELETE FROM " + schema + ".__indexes WHERE object_id=" + std::to_string(id));
    run("DELETE FROM " + schema + ".__objects WHERE parent_object_id=" + std::to_string(id));
  }
  run("DELETE FROM " + schema + ".__objects WHERE object_id=" + std::to_string(id));
  w.commit();
  invalidate(dbName);
}

// Stores only the source text of a procedure, view, trigger or function in __objects. When
// s.unique is set, the statement alters an object of the same type and updates its definition;
// otherwise it inserts the object, and an existing name raises 2714.
void Session::createModule(const Stmt& s, Frame& f) {
  (void)f;
  std::string dbName, name;
  bool temp;
  resolveTable(s.object, dbName, name, temp);
  if (temp) raise(40000, "localdb does not support temporary procedures.");
  std::string schema = quoteIdent(attach(dbName));
  const Catalog& cat = catalog(dbName);
  // A function that returns a table gets "IF", any other function "FN".
  std::string type = s.kind == Stmt::CreateProc      ? "P "
                     : s.kind == Stmt::CreateView    ? "V "
                     : s.kind == Stmt::CreateTrigger ? "TR"
                                                     : (s.returnsTable ? "IF" : "FN");
  int64_t parent = 0;
  if (s.kind == Stmt::CreateTrigger) {
    // The trigger's table is the last entry of s.columns and must be a table in the catalogue; its
    // id becomes parent_object_id.
    const TableDef* t = cat.table(s.columns.back());
    if (!t)
      raise(8197, "The object '" + s.columns.back() +
                      "' does not exist or is invalid for this operation.");
    parent = t->id;
  }
  if (s.kind == Stmt::CreateView) {
    // Resolve the view's query now so that a wrong name fails here, as on SQL Server.
    Code code = compile(s.text);
    Frame vf;
    vf.code = code;
    Translator tr(*this, vf);
    tr.inlineLiterals = code.lexed.get();
    // The translation result is discarded; only its errors matter here.
    tr.select(*code.unit->definition->select, nullptr);
  }
  const ObjectDef* existing = cat.object(name);
  bool alter = s.unique;
  std::string text = s.text;
  WriteTx w(*this);
  if (alter) {
    if (!existing || existing->type != type) raise(208, "Invalid object name '" + name + "'.");
    sqlite3_stmt* st =
        simple("UPDATE " + schema + ".__objects SET definition=?1 WHERE object_id=?2");
    sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, existing->id);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) sqliteError(rc, "catalogue");
  } else {
    if (existing) raise(2714, "There is already an object named '" + name + "' in the database.");
    sqlite3_stmt* st =
        simple("INSERT INTO " + schema +
               ".__objects(name, type, parent_object_id, definition) VALUES(?1,?2,?3,?4)");
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, parent);
    sqlite3_bind_text(st, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) sqliteError(rc, "catalogue");
  }
  w.commit();
  invalidate(dbName);
}

}  // namespace localdb
