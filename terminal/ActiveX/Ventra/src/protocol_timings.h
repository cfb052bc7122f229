// Time-outs, windows and pauses of the terminal protocol. The defaults are the protocol's own;
// tests shorten the long ones through the control's internal access, never the defaults.
#pragma once

#include <chrono>

namespace ventra {

struct ProtocolTimings {
  using ms = std::chrono::milliseconds;
  ms greeting{2000};            // connect to the terminal's greeting
  ms capabilities{500};         // greeting to the "V" frame; the state event waits for it
  ms resume{1000};              // a resumed terminal acknowledging the host's first frame, likewise
  ms silence{3000};             // no byte received
  ms ack_interval{250};         // acknowledgement at the latest
  ms ack_sweep{25};             // how often the sweep looks for due acknowledgements
  ms processed{4000};           // no numbered frame processed
  ms gap_drop{2500};            // a gap still open
  ms gap_second_request{1000};  // the one extra resend request
  int gap_drop_limit = 3;       // drops for one gap before the numbering starts over
  ms keep_alive{1000};          // no numbered frame sent
  ms reconnect{1};              // after a dropped connection
  ms connect_retry{200};        // after a failed connection attempt
  ms connect_timeout{3000};     // of one TCP connection attempt
  ms home_look{3000};           // a record away from its terminal's address looking for it there
  ms discovery{500};            // between discovery requests
  ms discovery_reopen{10};      // after a discovery socket error
  ms port_poll{20};             // SendToPort waiting for room in the port buffer
  ms port_deadline{20000};      // SendToPort giving up
  ms stalled{4000};             // the send window without room for a command while connected
  // Another host taking the terminal's connection: more than takeover_limit takeovers within
  // takeover_window make an episode, which ends after takeover_window without one. During it the
  // connection is taken back only after takeover_backoff, so that two hosts do not fight at the
  // pace of their reconnection. A terminal that closes a bad line itself and resumes on the next
  // connection looks the same; it does so a few times a minute at most, and the episode must not
  // cost it the answers it resends, so the limit lies well above that.
  ms takeover_window{60000};
  int takeover_limit = 10;
  ms takeover_backoff{1000};
};

}  // namespace ventra
