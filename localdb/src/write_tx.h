// Helpers shared by the engine's statement code: the SQLite column type of a T-SQL type, and the
// write guard that keeps one statement outside an explicit transaction atomic.
#pragma once

#include <sqlite3.h>

#include <string>

#include "engine.h"

namespace localdb {

std::string sqliteType(const SqlType& t);

// Keeps a write statement that runs outside an explicit transaction atomic, and takes the write
// lock first so that concurrent writers wait instead of failing. A statement that writes only the
// session's temporary tables takes no lock that other sessions wait for.
class WriteTx {
 public:
  enum class Writes { Database, TempTablesOnly };
  explicit WriteTx(Session& session, Writes writes = Writes::Database);
  // For a statement that writes `target`.
  WriteTx(Session& session, const TableDef& target)
      : WriteTx(session, target.temp ? Writes::TempTablesOnly : Writes::Database) {}
  ~WriteTx();
  WriteTx(const WriteTx&) = delete;
  WriteTx& operator=(const WriteTx&) = delete;
  void commit();

 private:
  void exec(const char* sql);
  Session& session_;
  bool started_ = false;
};

}  // namespace localdb
