/*
 * Lists the ODBC drivers registered with the driver manager that can reach SQL Server. Names
 * containing "SQL Server" come first, in reverse name order. Names containing "FreeTDS", or
 * exactly "TDS", follow in enumeration order, and the matching ignores case.
 * IsNativeClientInstalled and CheckNativeClient only test whether that list is empty.
 */
#include "recording/sql/native_client.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "text_util.h"

namespace vardex {

std::vector<std::string> SQLServerOdbcDrivers() {
  std::vector<std::string> microsoft, other;
  SQLHENV env = SQL_NULL_HENV;
  // If the environment cannot be allocated the list is empty, so callers report that no driver is
  // installed.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return {};
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[256];
  SQLCHAR attrs[2048];
  SQLSMALLINT nameLen = 0, attrLen = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(
      SQLDriversA(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrLen))) {
    dir = SQL_FETCH_NEXT;
    std::string n(reinterpret_cast<char*>(name));
    std::string up = detail::Upper(n);
    // Microsoft's drivers first: they follow the server's protocol most closely.
    if (up.find("SQL SERVER") != std::string::npos)
      microsoft.push_back(n);
    else if (up.find("FREETDS") != std::string::npos || up == "TDS")
      other.push_back(n);
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // Newest Microsoft driver first ("ODBC Driver 18 ..." before "ODBC Driver 17 ...").
  std::sort(microsoft.rbegin(), microsoft.rend());
  microsoft.insert(microsoft.end(), other.begin(), other.end());
  return microsoft;
}

bool IsNativeClientInstalled() { return !SQLServerOdbcDrivers().empty(); }

bool CheckNativeClient(
    const std::string& Caption, const std::string& FmtMissing,
    const std::function<void(const std::string&, const std::string&)>& showError) {
  if (IsNativeClientInstalled()) return true;
  if (showError) {
    std::string text = FmtMissing;
    // Only the first "%s" is replaced; a template without one is shown unchanged.
    size_t p = text.find("%s");
    if (p != std::string::npos) text.replace(p, 2, kNativeClientPackage);
    showError(Caption, text);
  }
  return false;
}

}  // namespace vardex
