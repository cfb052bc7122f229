/*
 * Builds the exception for SQL Server errors: its message is the main message, and the list of all
 * messages always holds at least the main one.
 */
#include "recording/sql/sql_error.h"

namespace vardex {

ESQLServerError::ESQLServerError(TSQLServerMessage main, std::vector<TSQLServerMessage> all)
    : std::runtime_error(main.Message), FMain(std::move(main)), FErrors(std::move(all)) {
  if (FErrors.empty()) FErrors.push_back(FMain);
}

ESQLServerError CreateConnectionLostError() {
  TSQLServerMessage m;
  m.Number = 10005;
  m.State = 255;
  m.Severity = 16;
  m.Line = 0;
  m.Message = "Connection to database lost (MultiThreadSQL).";
  return ESQLServerError(m);
}

}  // namespace vardex
