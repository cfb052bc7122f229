// The connection states of one terminal on their way to the host. A terminal whose connection is
// taken and given back again and again must not queue an event per change: one state event of a
// terminal is delivered at a time, and of the changes that came meanwhile only what the host still
// needs to hear: that the connection it knows was lost, and the newest connection, if there is one.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>

namespace ventra {

class StateEvents {
 public:
  // A new state (0 lost, 1 resumed, 2 fresh start, 3 resumed unknown). True when no delivery runs:
  // the caller starts one, which takes the states by Next.
  bool Push(int state) {
    std::lock_guard lock(mu_);
    if (state == 0) {
      connected_ = 0;  // the connection it announced is gone again
      if (host_connected_) lost_ = true;
    } else {
      // A fresh start that the host did not hear of still counts when the terminal resumes.
      strongest_ = std::max(strongest_, state);
      connected_ = strongest_;
    }
    if (delivering_) return false;
    delivering_ = true;
    return true;
  }

  // The next state to deliver; none ends the delivery.
  std::optional<int> Next() {
    std::lock_guard lock(mu_);
    if (lost_) {
      lost_ = false;
      host_connected_ = false;
      return 0;
    }
    if (connected_ != 0) {
      const int state = connected_;
      connected_ = strongest_ = 0;
      host_connected_ = true;
      return state;
    }
    delivering_ = false;
    return std::nullopt;
  }

 private:
  std::mutex mu_;
  bool delivering_ = false;
  bool host_connected_ = false;  // as the host was last told
  bool lost_ = false;            // the host's connection was lost since
  int connected_ = 0;            // the newest connection, not yet told; 0: none
  int strongest_ = 0;            // of the connected states since the host was last told one
};

}  // namespace ventra
