#include "write_tx.h"

namespace localdb {

std::string sqliteType(const SqlType& t) {
  switch (t.base) {
    case Type::Bit:
    case Type::Int:
    case Type::BigInt:
      return "INTEGER";
    case Type::NVarChar:
      return "TEXT COLLATE TSQL";
    default:
      return "REAL";
  }
}

WriteTx::WriteTx(sqlite3* db) : db_(db) {
  if (sqlite3_get_autocommit(db_)) {
    exec("BEGIN IMMEDIATE");
    started_ = true;
  }
}

WriteTx::~WriteTx() {
  if (started_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTx::commit() {
  if (started_) {
    started_ = false;
    if (sqlite3_get_autocommit(db_))  // a trigger rolled the statement's transaction back
      raise(3609, "The transaction ended in the trigger. The batch has been aborted.");
    exec("COMMIT");
  }
}

void WriteTx::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise(50000, std::string("localdb: ") + sqlite3_errmsg(db_));
}

}  // namespace localdb
