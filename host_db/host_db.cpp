/*
 * Embeds the SQL script files as constant text and hands them out by name: the three schema
 * scripts in the order 01, 02, 03, and the demo data on its own.
 */
#include "host_db/host_db.h"

namespace vardex::hostdb {

namespace {
// Each included file supplies the view's text; a constexpr view points into static storage, so the
// returned Scripts stay valid for the whole run.
constexpr std::string_view kTables =
#include "01_tables.sql.inc"
    ;
constexpr std::string_view kProcedures =
#include "02_procedures.sql.inc"
    ;
constexpr std::string_view kStock =
#include "03_stock_procedures.sql.inc"
    ;
constexpr std::string_view kDemoData =
#include "04_demo_data.sql.inc"
    ;
}  // namespace

std::vector<Script> SchemaScripts() {
  return {{"01_tables.sql", kTables},
          {"02_procedures.sql", kProcedures},
          {"03_stock_procedures.sql", kStock}};
}

Script DemoDataScript() { return {"04_demo_data.sql", kDemoData}; }

}  // namespace vardex::hostdb
