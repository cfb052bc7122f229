// The server: a data folder with one SQLite file per database, the connections on it and the
// parse cache shared by them.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "engine.h"
#include "storage_error.h"

namespace localdb {

// Returns the name exactly as given once every character has passed. The empty name and names over
// 128 characters get the "does not exist" error 911. Any other character gets error 40000. For
// example "Sales_1" passes, while "a.b" stops at the dot, so neither a path separator nor a second
// extension can come from a name.
std::string validateDatabaseName(std::string_view name) {
  // The name becomes a file name: only plain characters, so that no name can reach outside
  // the data folder.
  if (name.empty() || name.size() > 128)
    raise(911, "Database '" + std::string(name) +
                   "' does not exist. Make sure that the name is entered correctly.");
  for (char c : name) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative values,
    // which the C library does not accept.
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '$' ||
              c == '#' || c == '@';
    if (!ok)
      raise(40000, "localdb: the database name '" + std::string(name) +
                       "' contains a character that is not allowed (letters, digits, _ - $ # @).");
  }
  return std::string(name);
}

// Refuses only a path that exists and is not a directory. A missing folder is accepted here and
// made later by createDatabase. An error while checking leaves exists false, so the server is
// still created.
std::shared_ptr<Server> Server::open(const std::filesystem::path& dataFolder) {
  std::error_code ec;
  if (std::filesystem::exists(dataFolder, ec) && !std::filesystem::is_directory(dataFolder, ec))
    throw Error("localdb: cannot open the data folder " + dataFolder.string());
  return std::make_shared<ServerImpl>(dataFolder);
}

ServerImpl::ServerImpl(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The file name is lowerName of the database name plus ".sqlite", so names that lowerName maps
// alike share one file.
std::filesystem::path ServerImpl::databaseFile(const std::string& name) const {
  return folder_ / (lowerName(name) + ".sqlite");
}

// Builds an SQLite URI from the absolute file path, percent-encoding every byte outside the set
// below so that characters such as '?', '#', '%' or spaces in the folder path are not read as URI
// syntax.
std::string ServerImpl::databaseUri(const std::string& name) const {
  // mode=rw: a file that has gone meanwhile fails to open instead of coming back empty.
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(databaseFile(name)).string()) {
    // For example a space becomes "%20", while "/data/x.sqlite" passes through unchanged after the
    // "file:" prefix.
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      // Four bytes hold '%', two hex digits and the terminating zero that snprintf writes.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri + "?mode=rw";
}

bool ServerImpl::databaseExists(const std::string& name) const {
  return std::filesystem::exists(databaseFile(name));
}

// A lookup of master creates its file on first use, so a fresh data folder can always be opened as
// master; every other name must already have a file. The result is the existence check made after
// that creation.
bool ServerImpl::findDatabase(const std::string& name) {
  if (lowerName(name) == "master" && !databaseExists(name)) createDatabase(name, false);
  return databaseExists(name);
}

// Builds the file under a ".new" name and renames it into place only after the catalogue tables
// exist, so a creation that fails leaves no file under the database's own name. The mutex is held
// for the whole creation.
void ServerImpl::createDatabase(const std::string& name, bool mustBeNew) {
  std::lock_guard<std::mutex> lock(mu_);
  const bool system = lowerName(name) == "master" || lowerName(name) == "tempdb";
  // master and tempdb count as existing for CREATE DATABASE, so asking for either as new raises
  // 1801 even with no file. Without mustBeNew an existing database is a silent no-op.
  if ((system && mustBeNew) || databaseExists(name)) {
    if (mustBeNew)
      raise(1801, "Database '" + name + "' already exists. Choose a different database name.");
    return;
  }
  std::filesystem::path file = databaseFile(name);
  // Every creation failure is reported as error 5123, naming the operating system error text and
  // the final file path.
  auto fail = [&](const std::string& osError) {
    raise(5123, "CREATE FILE encountered operating system error " + osError +
                    " while attempting to open or create the physical file '" + file.string() +
                    "'.");
  };
  std::filesystem::path tmp = file;
  tmp += ".new";
  std::error_code ec;
  // Makes the data folder when it is missing, then removes a ".new" file left by an earlier failed
  // attempt. When making the folder fails the removal is skipped, and the first error is the one
  // reported.
  std::filesystem::create_directories(folder_, ec);
  if (!ec) std::filesystem::remove(tmp, ec);
  if (ec) fail(systemErrorText(ec.value()));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    // The catalogue tables every session reads. The sqlite_sequence row exists only because
    // __objects uses AUTOINCREMENT; seeding it with 1000 makes the first object id 1001.
    // __decimal_keys marks a new file as holding decimals in the exact form only.
    const char* ddl =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE __objects(object_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
        "COLLATE NOCASE, "
        "type TEXT NOT NULL, parent_object_id INTEGER NOT NULL DEFAULT 0, definition TEXT);"
        "CREATE TABLE __columns(object_id INTEGER NOT NULL, column_id INTEGER NOT NULL, name TEXT "
        "NOT NULL COLLATE NOCASE, "
        "type INTEGER, length INTEGER, precision INTEGER, scale INTEGER, fixed INTEGER, nullable "
        "INTEGER, "
        "is_identity INTEGER, seed INTEGER, computed TEXT, default_expr TEXT, type_name TEXT);"
        "CREATE TABLE __indexes(object_id INTEGER NOT NULL, index_id INTEGER NOT NULL, name TEXT "
        "NOT NULL COLLATE NOCASE, "
        "is_unique INTEGER, is_primary INTEGER, is_constraint INTEGER, columns TEXT, "
        "constraint_id INTEGER);"
        "INSERT INTO sqlite_sequence(name, seq) VALUES('__objects', 1000);"
        "CREATE TABLE __decimal_keys(upgraded INTEGER);";
    rc = sqlite3_exec(db, ddl, nullptr, nullptr, nullptr);
  }
  // The error text is read before the handle is closed, since closing discards the handle's
  // message.
  const std::string osError = rc == SQLITE_OK ? std::string() : systemError(db);
  sqlite3_close_v2(db);
  if (rc == SQLITE_OK) std::filesystem::rename(tmp, file, ec);
  // Clears the temporary file and its WAL companions whether or not the rename happened. After a
  // successful rename the ".new" file itself is already gone and that removal fails quietly.
  for (const char* leftover : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(tmp.string() + leftover, ignored);
  }
  // An SQLite failure is reported ahead of a rename failure.
  if (rc != SQLITE_OK) fail(osError);
  if (ec) fail(systemErrorText(ec.value()));
}

// Validates the name and refuses tempdb. A missing database gives the login error 4060. The
// engine's internal SqlError is turned into the public Error with the same text, number and
// severity, so callers catch one exception type.
std::unique_ptr<Connection> ServerImpl::connect(std::string_view database) {
  std::string name;
  try {
    name = validateDatabaseName(database);
    if (lowerName(name) == "tempdb")
      raise(40000, "localdb: connect to a user database, not tempdb");
    if (!findDatabase(name))
      raise(4060, "Cannot open database \"" + name + "\" requested by the login. The login failed.",
            11);
    // shared_from_this gives the session a strong reference, so the server outlives every
    // connection made on it.
    return std::make_unique<Session>(shared_from_this(), name, nextSpid());
  } catch (const SqlError& e) {
    throw Error(e.text, e.number, e.severity);
  }
}

// Parse cache shared by all sessions. A lexed key is tried first, then the exact text under a "T:"
// key. Parsing happens outside the mutex, so a long parse does not block other sessions' lookups.
std::shared_ptr<Unit> ServerImpl::unit(const Lexed& lx, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = units_.find(lx.key);
    if (it != units_.end()) {
      bool ok = true;
      // structural lists literal positions whose text the parse depends on. An entry recorded as
      // {3, "10"} matches only a batch whose literal 3 reads as "10"; any other batch with the
      // same key falls through to the text lookup or a fresh parse.
      for (const auto& [idx, value] : it->second->structural)
        ok = ok && static_cast<size_t>(idx) < lx.literals.size() &&
             lx.literals[static_cast<size_t>(idx)].asText() == value;
      if (ok && !it->second->cacheByText) return it->second;
    }
    // Units marked cacheByText, and units that lost the key slot, are found only by their full
    // text.
    auto t = units_.find("T:" + std::string(text));
    if (t != units_.end()) return t->second;
  }
  std::shared_ptr<Unit> u = parse(lx, text);
  std::lock_guard<std::mutex> lock(mu_);
  // Past 4000 entries the whole cache is dropped at once. Units still in use stay alive through
  // the shared pointers held by sessions' code and prepared statements.
  if (units_.size() > 4000) units_.clear();
  if (u->cacheByText) {
    // Texts of a million bytes or more are not stored, so such batches are parsed every time.
    if (text.size() < 1000000) units_["T:" + std::string(text)] = u;
  } else {
    // When the key slot is already taken by a unit with different structural literals, the new
    // unit is stored under its text, so the first unit keeps the key.
    auto it = units_.find(lx.key);
    if (it == units_.end())
      units_[lx.key] = u;
    else
      units_["T:" + std::string(text)] = u;
  }
  return u;
}

// Maps a spid to the connection id text that refreshConnections copies into each session's temp
// table.
void ServerImpl::registerConnection(int spid, std::string id) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_[spid] = std::move(id);
}

void ServerImpl::unregisterConnection(int spid) {
  std::lock_guard<std::mutex> lock(mu_);
  connections_.erase(spid);
}

// Copies the entries under the mutex, so callers iterate without holding it.
std::vector<std::pair<int, std::string>> ServerImpl::connections() {
  std::lock_guard<std::mutex> lock(mu_);
  return {connections_.begin(), connections_.end()};
}

}  // namespace localdb
