// Every recording ends the action, whether it succeeded or failed.
#pragma once

#include "recording/operations/evidence.h"

namespace vardex::evidence {

// Runs f, then the session's KonecAkce. When f fails, KonecAkce still runs and f's failure is
// raised (a failure of KonecAkce itself would only hide it).
template <typename F>
bool SKoncemAkce(IOdezvaEvidence& odezva, F&& f) {
  bool r = false;
  try {
    r = f();
  } catch (...) {
    try {
      odezva.KonecAkce();
    } catch (...) {
    }
    throw;
  }
  odezva.KonecAkce();
  return r;
}

}  // namespace vardex::evidence
