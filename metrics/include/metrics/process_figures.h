// The process's own figures under the names the Prometheus client libraries give them
// (process_cpu_seconds_total, process_resident_memory_bytes, ...), read from /proc.
#pragma once

#include "metrics/exposition.h"

namespace vardex {

// A figure that cannot be read is left out.
void WriteProcessFigures(TExposition& out);

}  // namespace vardex
