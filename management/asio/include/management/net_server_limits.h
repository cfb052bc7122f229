// What the management listener admits: how many connections, how long one may stay without a
// role, and how many outgoing bytes may wait for peers that do not read. The defaults are the
// installed service's; tests shrink them.
#pragma once

#include <chrono>
#include <cstddef>

namespace vardex {

struct TNetServerLimits {
  // One computer runs a tray manager per logged-on user and a few manager windows; sixteen leave
  // room for a shared terminal-server computer, while one address holds at most a sixteenth of
  // all connections. A full address makes room for a new connection by closing one of its own.
  static constexpr size_t kMaxConnectionsPerAddress = 16;
  // The process has 1024 descriptors by default, shared with the terminals (one each, a few
  // hundred at most), the database connections and the logs. 256 managers are far more than any
  // plant runs and leave the rest to them.
  static constexpr size_t kMaxConnections = 256;
  // A manager identifies itself right after connecting, a remote one after a single challenge
  // round trip (and the pause of a remote login after repeated wrong answers, at most 8 s); a
  // connection still without a role after this long only holds a slot.
  static constexpr std::chrono::milliseconds kIdentifyTimeout{10000};
  // Outgoing bytes one connection may have queued. The answer to a state request for a few
  // hundred terminals is about 100 kB; a peer that lets this much pile up reads nothing.
  static constexpr size_t kMaxPendingSend = 8 * 1024 * 1024;
  // Outgoing bytes all connections together may have queued: eight full backlogs. Beyond it the
  // connection with the most unsent bytes goes first.
  static constexpr size_t kMaxPendingSendTotal = 64 * 1024 * 1024;
  // The pause after a failed accept (descriptors or memory exhausted) before the next try: the
  // waiting connection stays in the backlog, and an immediate retry would fail the same way.
  static constexpr std::chrono::milliseconds kAcceptRetryDelay{1000};

  size_t MaxConnectionsPerAddress = kMaxConnectionsPerAddress;
  size_t MaxConnections = kMaxConnections;
  std::chrono::milliseconds IdentifyTimeout = kIdentifyTimeout;
  size_t MaxPendingSend = kMaxPendingSend;
  size_t MaxPendingSendTotal = kMaxPendingSendTotal;
  std::chrono::milliseconds AcceptRetryDelay = kAcceptRetryDelay;
};

}  // namespace vardex
