// The service's side of systemd's notification protocol, through libsystemd: readiness, a status
// text for `systemctl status`, watchdog heartbeats and the stop. Without NOTIFY_SOCKET (started
// by hand, the demo, most tests) every call does nothing.
#pragma once

#include <chrono>
#include <string>

namespace vardex {

class SystemdNotifier {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of this process as they are now.
  SystemdNotifier();

  bool Active() const { return active_; }
  // How often systemd expects a heartbeat at the latest; zero without a watchdog.
  std::chrono::microseconds Watchdog() const { return watchdog_; }

  void Ready(const std::string& status);
  // Sends the text only when it differs from the last one sent.
  void Status(const std::string& status);
  void Heartbeat();
  void Stopping(const std::string& status);

 private:
  void Send(const std::string& state);

  bool active_ = false;
  std::chrono::microseconds watchdog_{0};
  std::string status_;
};

}  // namespace vardex
