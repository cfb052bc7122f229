/*
 * Picks the client for a server name: the embedded engine when LocalDBFolder finds a folder, else
 * ODBC.
 */
#include "localdb_driver.h"
#include "odbc_driver.h"
#include "recording/sql/sql_driver.h"

namespace vardex {

std::unique_ptr<ISQLDriverConnection> CreateSQLDriverConnection(std::string_view server) {
  if (!LocalDBFolder(server).empty()) return CreateLocalDBConnection();
  return CreateOdbcConnection();
}

}  // namespace vardex
