// The session hooks of the program: every call goes to the session engine, which keeps one
// session per terminal in the terminal record.
#include "service/session_hooks.h"
#include "session/engine/main_usr_data.h"

namespace vardex {
namespace {

class TEngineHooks final : public TSessionHooks {
 public:
  void VentraOnConnect(TTerminal& T, bool aConnected) override {
    vardex::VentraOnConnect(&T, aConnected);
  }
  void VentraOnResume(TTerminal& T) override { vardex::VentraOnResume(&T); }
  void VentraOnFormData(TTerminal& T, int32_t fid, int32_t code, const std::string& dat) override {
    vardex::VentraOnFormData(&T, fid, code, dat);
  }
  void VentraOnTerminalData(TTerminal& T, int32_t fid, int32_t Port, const std::string& data,
                            int32_t len) override {
    vardex::VentraOnTerminalData(&T, fid, Port, data, len);
  }
  void VentraOnTerminalInput(TTerminal& T, int32_t state) override {
    vardex::VentraOnTerminalInput(&T, state);
  }
  void VentraOnStartService(TSQL& SQL) override { vardex::VentraOnStartService(SQL); }
};

}  // namespace

std::unique_ptr<TSessionHooks> CreateSessionHooks() { return std::make_unique<TEngineHooks>(); }

}  // namespace vardex
