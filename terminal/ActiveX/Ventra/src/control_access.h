// Internal access to a control object, for the library's own tests: shorter protocol time-outs
// so that the long ones do not make a test slow, and the error entries caught instead of written
// to the machine's event log. Not part of the public interface.
#pragma once

#include "protocol_timings.h"
#include "server.h"
#include "ventra/Ventra.h"

namespace ventra {

struct ControlAccess {
  // Both take effect at the next StartServer.
  static void SetTimings(CVentraCtrl& control, const ProtocolTimings& timings);
  static void SetErrorLog(CVentraCtrl& control, ErrorLog log);
};

}  // namespace ventra
