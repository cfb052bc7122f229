// The host production database stand-in: its T-SQL scripts in load order. Each script is plain
// SQL Server T-SQL whose batches are separated by lines "GO"; run them with TSQL::ExecSQL.
#pragma once

#include <string_view>
#include <vector>

namespace vardex::hostdb {

struct Script {
  std::string_view Name;  // file name, e.g. "01_tables.sql"
  std::string_view Text;  // CR LF line ends
};

// Host tables, then host procedures and functions (bookings, stock documents).
std::vector<Script> SchemaScripts();
// The demo plant's data; runs after SchemaScripts on a new database.
Script DemoDataScript();

}  // namespace vardex::hostdb
