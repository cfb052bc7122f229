// What the service calls in the session engine. Each call may throw; the service catches
// everything a hook raises (the common error rule) and never lets it stop the service.
#pragma once

#include <cstdint>
#include <string>

namespace vardex {

class TSQL;
class TTerminal;

class TSessionHooks {
 public:
  virtual ~TSessionHooks() = default;
  // Creates the terminal's session when it has none, then starts (true) or ends (false) it.
  virtual void VentraOnConnect(TTerminal& T, bool aConnected) = 0;
  // The terminal came back within the disconnect time-out and its session goes on; a screen the
  // session drew while the terminal was away never reached it.
  virtual void VentraOnResume(TTerminal&) {}
  virtual void VentraOnFormData(TTerminal& T, int32_t fid, int32_t code,
                                const std::string& dat) = 0;
  virtual void VentraOnTerminalData(TTerminal& T, int32_t fid, int32_t Port,
                                    const std::string& data, int32_t len) = 0;
  virtual void VentraOnTerminalInput(TTerminal& T, int32_t state) = 0;
  // Runs once per database after its structure test, on a borrowed connection.
  virtual void VentraOnStartService(TSQL& SQL) = 0;
};

}  // namespace vardex

#include <memory>

namespace vardex {

// The session engine's hooks; defined by the session engine, which the program links.
std::unique_ptr<TSessionHooks> CreateSessionHooks();

}  // namespace vardex
