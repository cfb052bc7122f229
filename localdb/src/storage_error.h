// SQL Server's errors for failures of the storage under a database, so that a client tells a
// server fault (a full disk, a failing or damaged file) from a procedure's own message.
#pragma once

#include <sqlite3.h>

#include <string>

namespace localdb {

// Raises SQL Server's error for the last failure of `db` when the storage failed: the disk is
// full (1105), the operating system reported an I/O error (823), a file is damaged or no database
// (824), the database is read-only (3906), its file cannot be opened or has gone (945), memory
// ran out (701). Returns for any other failure. `table` names the table written, when known.
void raiseStorageError(sqlite3* db, const std::string& database, const std::string& table = {});

// Raises SQL Server's error for a database whose files are inaccessible (945) when the file of
// the database attached as `schema` is no longer at its path: moved away, deleted or replaced
// since it was opened. SQLite would go on reading and writing the open file in its new place, or
// nowhere.
void raiseIfFileGone(sqlite3* db, const std::string& schema, const std::string& database);

// An operating system's error as SQL Server quotes one: "28(No space left on device)".
std::string systemErrorText(int error);
// The operating system's error of the last failure of `db`; SQLite's own text when the system
// reported none.
std::string systemError(sqlite3* db);

}  // namespace localdb
