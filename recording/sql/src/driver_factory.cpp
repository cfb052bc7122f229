#include <cstdlib>

#include "localdb_driver.h"
#include "odbc_driver.h"
#include "recording/sql/sql_driver.h"
#include "text_util.h"

namespace vardex {

namespace {
constexpr std::string_view kLocalDB = "(LOCALDB)";
constexpr const char* kDefaultLocalDBFolder = "/var/lib/vardex/localdb";
}  // namespace

std::string LocalDBFolder(std::string_view server) {
  std::string s(Trim(server));
  if (s.size() < kLocalDB.size() || detail::Upper(s.substr(0, kLocalDB.size())) != kLocalDB)
    return "";
  std::string rest = s.substr(kLocalDB.size());
  if (rest.empty() || rest == "\\") {
    const char* env = std::getenv("VARDEX_LOCALDB");
    return env && *env ? env : kDefaultLocalDBFolder;
  }
  if (rest[0] != '\\') return "";
  return rest.substr(1);
}

std::unique_ptr<ISQLDriverConnection> CreateSQLDriverConnection(std::string_view server) {
  if (!LocalDBFolder(server).empty()) return CreateLocalDBConnection();
  return CreateOdbcConnection();
}

}  // namespace vardex
