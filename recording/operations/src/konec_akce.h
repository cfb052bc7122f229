// Every recording ends the action, whether it succeeded or failed.
#pragma once

#include <exception>

#include "recording/operations/evidence.h"
#include "recording/sql/sql_error.h"

namespace vardex::evidence {

// The server's error number of a failure; -1 when it is not the server's.
inline int32_t CisloChyby(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ESQLServerError& sql) {
    return sql.Number();
  } catch (...) {
    return -1;
  }
}

// Runs f, then the session's KonecAkce. When f fails, KonecAkce still runs and f's failure is
// raised (a failure of KonecAkce itself would only hide it).
template <typename F>
bool SKoncemAkce(IOdezvaEvidence& odezva, F&& f) {
  bool r = false;
  try {
    r = f();
  } catch (...) {
    odezva.ZaznamUkoncen(false, CisloChyby(std::current_exception()));
    try {
      odezva.KonecAkce();
    } catch (...) {
    }
    throw;
  }
  odezva.ZaznamUkoncen(true, 0);
  odezva.KonecAkce();
  return r;
}

}  // namespace vardex::evidence
