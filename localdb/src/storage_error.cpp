/*
 * Maps SQLite's failures of the files under a database onto SQL Server's error numbers and texts,
 * raised through raise. raiseStorageError reads the extended result code of the connection's last
 * failure. It checks the memory codes first, and then the primary code selects a full disk, an I/O
 * error, damage, a read-only database or a failure to open. raiseIfFileGone asks SQLite's file
 * control whether a schema's file has moved. systemError and systemErrorText render the operating
 * system's error number for the I/O message.
 */
#include "storage_error.h"

#include <system_error>

#include "values.h"

namespace localdb {

std::string systemErrorText(int error) {
  // generic_category reads the number as an errno value, so the text in parentheses is the C
  // library's message for that number.
  return std::to_string(error) + "(" + std::error_code(error, std::generic_category()).message() +
         ")";
}

std::string systemError(sqlite3* db) {
  // sqlite3_system_errno is 0 when the last failure recorded no operating system error, and
  // SQLite's own message is used in that case.
  const int e = sqlite3_system_errno(db);
  return e == 0 ? std::string(sqlite3_errmsg(db)) : systemErrorText(e);
}

namespace {

[[noreturn]] void raiseInaccessible(const std::string& database) {
  raise(945,
        "Database '" + database +
            "' cannot be opened due to inaccessible files or insufficient memory or disk space.",
        14);
}

}  // namespace

void raiseIfFileGone(sqlite3* db, const std::string& schema, const std::string& database) {
  int moved = 0;
  // When the file control call itself fails, the flag stays 0 and nothing is raised; only a
  // confirmed move raises 945.
  if (sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
      moved != 0)
    raiseInaccessible(database);
}

void raiseStorageError(sqlite3* db, const std::string& database, const std::string& table) {
  const int code = sqlite3_extended_errcode(db);
  // This test reads the full extended code before the switch, because SQLITE_IOERR_NOMEM has IOERR
  // as its primary code and would otherwise report 823.
  if (code == SQLITE_IOERR_NOMEM || code == SQLITE_NOMEM)
    raise(701, "There is insufficient system memory in resource pool 'default' to run this query.",
          17);
  // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, which is
  // SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_FULL:
      // The object clause appears only when a table name was passed.
      raise(1105,
            "Could not allocate space " + (table.empty() ? "" : "for object 'dbo." + table + "' ") +
                "in database '" + database +
                "' because the 'PRIMARY' filegroup is full. Create disk space by deleting unneeded "
                "files, dropping objects in the filegroup, adding additional files to the "
                "filegroup, or setting autogrowth on for existing files in the filegroup.",
            17);
    case SQLITE_IOERR: {
      const bool read = code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ;
      raise(823,
            "The operating system returned error " + systemError(db) + " to SQL Server during a " +
                (read ? "read" : "write") + " of database '" + database +
                "'. This is a severe system-level error condition that threatens database "
                "integrity and must be corrected immediately.",
            24);
    }
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      raise(824,
            "SQL Server detected a logical consistency-based I/O error: " +
                std::string(sqlite3_errmsg(db)) + ". It occurred during a read of database '" +
                database +
                "'. This is a severe error condition that threatens database integrity and must "
                "be corrected immediately.",
            24);
    case SQLITE_READONLY:
      // The file was deleted or replaced while open: writes go nowhere.
      if (code == SQLITE_READONLY_DBMOVED) raiseInaccessible(database);
      raise(3906,
            "Failed to update database \"" + database + "\" because the database is read-only.",
            16);
    case SQLITE_CANTOPEN:
      raiseInaccessible(database);
    // Other failures return, so the caller reports them itself.
    default:
      return;
  }
}

}  // namespace localdb
