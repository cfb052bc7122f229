// Internal access to a control object, for the library's own tests: shorter protocol time-outs
// so that the long ones do not make a test slow. Not part of the public interface.
#pragma once

#include "protocol_timings.h"
#include "ventra/Ventra.h"

namespace ventra {

struct ControlAccess {
  // Takes effect at the next StartServer.
  static void SetTimings(CVentraCtrl& control, const ProtocolTimings& timings);
};

}  // namespace ventra
