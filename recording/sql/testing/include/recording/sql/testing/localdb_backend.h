// For tests: a localdb data folder reached either in process ("(localdb)\<folder>") or through
// ODBC over TDS from vardex-localdb-server, a child process on a loopback port. The same tests run
// on both: the second shows what only the wire shows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "recording/sql/sql.h"

namespace vardex::testing {

enum class TSQLBackend { InProcess, Odbc };

// "InProcess" / "Odbc", for the names of parameterised tests.
std::string BackendName(TSQLBackend b);

class TLocalDBBackend {
 public:
  // The folder may not exist yet (CREATE DATABASE makes it). For Odbc the server starts at once;
  // its program is looked for in $VARDEX_BIN (as CTest sets it), else next to the test.
  TLocalDBBackend(TSQLBackend kind, std::filesystem::path folder);
  ~TLocalDBBackend();
  TLocalDBBackend(const TLocalDBBackend&) = delete;
  TLocalDBBackend& operator=(const TLocalDBBackend&) = delete;

  TSQLBackend Kind() const { return FKind; }
  // What OpenSQLServer takes for this backend: server name, login, password, Windows login.
  std::string Server() const;
  std::string UserName() const;
  std::string Password() const;
  bool NTAuthority() const { return FKind == TSQLBackend::InProcess; }
  bool Open(TSQL& sql, const std::string& database, std::string& error,
            const std::string& application = "VardexTest") const;

  // Odbc only: the server process dies at once (SIGKILL), as a server that crashes or whose
  // machine goes away; Start brings it up again on the same port.
  void Kill();
  // Odbc only: the server is asked to end (SIGTERM) and closes its connections itself.
  void Stop();
  void Start();

 private:
  TSQLBackend FKind;
  std::filesystem::path FFolder;
  pid_t FPid = -1;
  int FPort = 0;
};

}  // namespace vardex::testing
