#include "platform/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>

namespace vardex {
namespace {

// A status is one line of the protocol.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

SystemdNotifier::SystemdNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  active_ = socket != nullptr && *socket != '\0';
  uint64_t usec = 0;
  if (active_ && sd_watchdog_enabled(0, &usec) > 0) watchdog_ = std::chrono::microseconds(usec);
}

void SystemdNotifier::Send(const std::string& state) {
  // A lost notification is not the service's failure: systemd's time-outs tell the rest.
  if (active_) sd_notify(0, state.c_str());
}

void SystemdNotifier::Ready(const std::string& status) {
  status_ = OneLine(status);
  Send("READY=1\nSTATUS=" + status_);
}

void SystemdNotifier::Status(const std::string& status) {
  const std::string line = OneLine(status);
  if (line == status_) return;
  status_ = line;
  Send("STATUS=" + status_);
}

void SystemdNotifier::Heartbeat() { Send("WATCHDOG=1"); }

void SystemdNotifier::Stopping(const std::string& status) {
  status_ = OneLine(status);
  Send("STOPPING=1\nSTATUS=" + status_);
}

}  // namespace vardex
