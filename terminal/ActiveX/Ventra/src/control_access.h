// Internal access to a control object, for the library's own tests: shorter protocol time-outs
// so that the long ones do not make a test slow, the error entries caught instead of written to
// the machine's event log, and the acknowledgement sweep on a clock of the test's choosing. Not
// part of the public interface.
#pragma once

#include <chrono>

#include "protocol_timings.h"
#include "server.h"
#include "ventra/Ventra.h"

namespace ventra {

struct ControlAccess {
  // Both take effect at the next StartServer.
  static void SetTimings(CVentraCtrl& control, const ProtocolTimings& timings);
  static void SetErrorLog(CVentraCtrl& control, ErrorLog log);
  // One acknowledgement sweep of the started server as if its clock read `at`; returns once the
  // sweep has run. Nothing happens while the server is not started.
  static void SweepAcknowledgements(CVentraCtrl& control, std::chrono::steady_clock::time_point at);
};

}  // namespace ventra
