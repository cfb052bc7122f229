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
    case Type::Numeric:
      return "BLOB";  // decimalKey(): no affinity may turn it into a number
    default:
      return "REAL";
  }
}

WriteTx::WriteTx(Session& session, Writes writes) : session_(session) {
  if (session_.startDeferredTransaction()) return;  // the write belongs to that transaction
  if (sqlite3_get_autocommit(session_.db())) {
    // Prepared anew each time: BEGIN IMMEDIATE locks the databases attached when it is prepared.
    exec(writes == Writes::Database ? "BEGIN IMMEDIATE" : "BEGIN");
    started_ = true;
  }
}

WriteTx::~WriteTx() {
  if (started_) {
    sqlite3_exec(session_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    session_.transactionEnded();
  }
}

void WriteTx::commit() {
  if (!started_) return;
  if (sqlite3_get_autocommit(session_.db())) {  // a trigger rolled the statement's transaction back
    started_ = false;
    raise(3609, "The transaction ended in the trigger. The batch has been aborted.");
  }
  // When it fails the transaction is still open: the destructor rolls it back.
  session_.runSimple("COMMIT");
  started_ = false;
  session_.transactionEnded();
}

void WriteTx::exec(const char* sql) {
  int rc = sqlite3_exec(session_.db(), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) session_.sqliteError(rc, sql);
}

}  // namespace localdb
