// The hooks through which the service drives the sessions.
#include <mutex>
#include <stdexcept>

#include "recording/dbobjects/db_struk_usr.h"
#include "session/engine/main_usr_data.h"

namespace vardex {

// Returns null for a null terminal and for UsrData of any other class, since dynamic_cast yields
// null on a type mismatch.
TMainUsrData* SessionOf(TTerminal* aTerminal) {
  return aTerminal == nullptr ? nullptr : dynamic_cast<TMainUsrData*>(aTerminal->UsrData.get());
}

void VentraOnConnect(TTerminal* aTerminal, bool State) {
  TMainUsrData* s = nullptr;
  {
    // Other terminals' logins read the sessions under the list lock: create it under it too.
    TSezTerminalu* seznam = aTerminal->SeznamTerminalu();
    // A default-constructed unique_lock owns nothing, so a terminal without a list runs this block
    // unlocked. Otherwise the move-assigned lock holds the list until the closing brace.
    std::unique_lock<TSezTerminalu> lock;
    if (seznam != nullptr) lock = std::unique_lock(*seznam);
    // The session is created only on the first connect; later connects reuse the existing UsrData.
    if (!aTerminal->UsrData) aTerminal->UsrData = std::make_unique<TMainUsrData>(aTerminal);
    s = SessionOf(aTerminal);
  }
  // Existing UsrData of a foreign class is treated as an error rather than replaced.
  if (s == nullptr) throw std::logic_error("the terminal's session is of another kind");
  // The session handler runs after the list lock has been released.
  s->OnConnect(State);
}

void VentraOnFormData(TTerminal* aTerminal, int32_t fid, int32_t code, const std::string& dat) {
  TMainUsrData* s = nullptr;
  {
    TSezTerminalu* seznam = aTerminal->SeznamTerminalu();
    std::unique_lock<TSezTerminalu> lock;
    if (seznam != nullptr) lock = std::unique_lock(*seznam);
    s = SessionOf(aTerminal);
  }
  // Form data for a terminal with no session of this kind is dropped silently.
  if (s != nullptr) s->OnFormData(fid, code, dat);
}

void VentraOnResume(TTerminal* aTerminal) {
  TMainUsrData* s = nullptr;
  {
    TSezTerminalu* seznam = aTerminal->SeznamTerminalu();
    std::unique_lock<TSezTerminalu> lock;
    if (seznam != nullptr) lock = std::unique_lock(*seznam);
    s = SessionOf(aTerminal);
  }
  if (s != nullptr) s->OnResume();
}

// Raw terminal data and input are accepted and ignored.
void VentraOnTerminalData(TTerminal*, int32_t, int32_t, const std::string&, int32_t) {}

void VentraOnTerminalInput(TTerminal*, int32_t) {}

// At service start only the database structure check runs, on the SQL connection given.
void VentraOnStartService(TSQL& sql) { TestDBStrukUsr(sql); }

}  // namespace vardex
