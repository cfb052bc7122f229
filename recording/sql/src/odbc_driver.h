// The client for a real SQL Server through the unixODBC driver manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recording/sql/sql_driver.h"

namespace vardex {

std::unique_ptr<ISQLDriverConnection> CreateOdbcConnection();

// One diagnostic record as the ODBC driver reports it. The SQL Server fields are -1 / empty where
// the driver does not give them.
struct TOdbcDiagRecord {
  std::string SqlState;
  int Native = 0;
  std::string Text;  // with the driver's "[vendor][component]" prefixes
  int MsgState = -1;
  int Severity = -1;
  std::string Server;
  std::string ProcName;
  int Line = 0;
};

// A record as the server's message: the prefixes removed; a record that did not come from the
// server (no "[SQL Server]" component) gets number 0.
TSQLServerMessage MapOdbcDiag(const TOdbcDiagRecord& rec);
// The SQLSTATE says the link to the server is gone (class 08).
bool IsOdbcLinkFailure(const std::string& sqlState);
// The error to raise for a failed call: its own fields from the first message above class 10.
// For a call whose connection was lost, every record is the client's report: number 0, class 16.
ESQLServerError MakeOdbcError(const std::vector<TOdbcDiagRecord>& recs, bool linkLost = false);
// The reason text of a failed connect.
std::string OdbcConnectFailureText(const std::vector<TOdbcDiagRecord>& recs);
// The ODBC connection string for a driver; values in braces where they need it.
std::string OdbcConnectionString(const std::string& driver, const TSQLConnectParams& p);

}  // namespace vardex
