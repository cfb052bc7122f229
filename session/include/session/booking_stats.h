// What the terminals' sessions booked, for monitoring: the bookings by kind, their failures by
// the server's error number, and how long the worker waited from his confirmation to the result
// on the display. Moved by the sessions' threads without a lock, read by anyone.
#pragma once

#include <array>
#include <cstddef>

#include "counters/counters.h"

namespace vardex {

// The dialog the worker confirmed a booking in.
enum class TBookingKind {
  bkStart,
  bkEnd,
  bkDowntimeStart,
  bkDowntimeEnd,
  bkCancel,
  bkEvidence,
  bkCooperation,
};
inline constexpr size_t kBookingKinds = 7;

struct TBookingStats {
  std::array<TCounter, kBookingKinds> Booked;
  std::array<TErrorCounts, kBookingKinds> Failed;  // by the server's error number
  THistogram ConfirmationToResult{kWaitBounds};
};

}  // namespace vardex
