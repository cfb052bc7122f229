// The control's event workers when handlers keep them: a plant's terminals whose handlers wait
// (on a message pause, on a database that hangs) must not hold back the events of the others.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "event_dispatcher.h"

namespace ventra {
namespace {

using namespace std::chrono_literals;

TEST(EventDispatcherTest, AnEventRunsWhileEveryEventOf200TerminalsWaits) {
  constexpr int kWaiting = 200 * 4;  // form, port data, input and state of each terminal
  std::mutex mu;
  std::condition_variable changed;
  int waiting = 0;
  bool released = false, ran = false;
  auto release = [&] {
    std::lock_guard lock(mu);
    released = true;
    changed.notify_all();
  };
  {
    EventDispatcher dispatcher(kMaxEventWorkers);
    for (int i = 0; i < kWaiting; ++i) {
      dispatcher.Post([&] {
        std::unique_lock lock(mu);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      });
    }
    std::unique_lock lock(mu);
    EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return waiting == kWaiting; }))
        << waiting << " handlers got a worker";
    lock.unlock();
    dispatcher.Post([&] {
      std::lock_guard inner(mu);
      ran = true;
      changed.notify_all();
    });
    lock.lock();
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return ran; }));
    lock.unlock();
    release();
  }  // joins every worker
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace ventra
