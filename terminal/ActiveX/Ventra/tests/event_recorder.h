// Records the control's events for the tests and waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ventra/Ventra.h"

namespace ventra::testing {

struct Event {
  std::string kind;  // "NewTerminal", "TermState", "FormData", "TerminalData", "TerminalInput"
  int id = 0;
  int a = 0, b = 0, c = 0;  // state / fid, code / fid, port, len
  std::string text;
};

class EventRecorder : public IVentraEvents {
 public:
  void NewTerminal(int id, const std::string& info) override {
    Add({"NewTerminal", id, 0, 0, 0, info});
  }
  void TermState(int id, int state) override { Add({"TermState", id, state, 0, 0, {}}); }
  void FormData(int id, int fid, int code, const std::string& dat) override {
    Add({"FormData", id, fid, code, 0, dat});
  }
  void TerminalData(int id, int fid, int port, const std::string& data, int len) override {
    Add({"TerminalData", id, fid, port, len, data});
  }
  void TerminalInput(int id, int state) override { Add({"TerminalInput", id, state, 0, 0, {}}); }

  // Waits until pred holds for the events so far; false after the time-out.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
  }
  // Waits for an event of this kind and terminal that matches; returns it.
  bool WaitEvent(const std::string& kind, int id, const std::function<bool(const Event&)>& match,
                 Event* out = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitFor(
        [&](const std::vector<Event>& events) {
          for (const Event& e : events) {
            if (e.kind == kind && e.id == id && match(e)) {
              if (out) *out = e;
              return true;
            }
          }
          return false;
        },
        timeout);
  }
  bool WaitState(int id, int state) {
    return WaitEvent("TermState", id, [state](const Event& e) { return e.a == state; });
  }
  std::vector<Event> Of(const std::string& kind, int id) {
    std::lock_guard lock(mu_);
    std::vector<Event> out;
    for (const Event& e : events_) {
      if (e.kind == kind && e.id == id) out.push_back(e);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  void Add(Event e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    changed_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace ventra::testing
