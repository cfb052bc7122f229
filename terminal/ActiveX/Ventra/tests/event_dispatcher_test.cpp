// The control's event workers when handlers keep them: a plant's terminals whose handlers wait
// (on a message pause, on a database that hangs) must not hold back the events of the others.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

// A plant's terminals confirm in the same moment while the workers of earlier events are idle:
// every event gets a worker at once, also those posted before the idle workers have woken up to
// take the first ones. Otherwise an event waits for a handler that pauses on its message.
TEST(EventDispatcherTest, EventsPostedAtOnceToIdleWorkersEachGetAWorker) {
  constexpr int kIdle = 16;
  std::mutex mu;
  std::condition_variable changed;
  int running = 0;
  bool released = false;
  auto handler = [&] {
    std::unique_lock lock(mu);
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    --running;
    changed.notify_all();
  };
  auto release = [&](bool value) {
    std::lock_guard lock(mu);
    released = value;
    changed.notify_all();
  };
  EventDispatcher dispatcher(kMaxEventWorkers);
  struct ReleaseAtEnd {
    std::function<void(bool)> release;
    ~ReleaseAtEnd() { release(true); }  // before the dispatcher joins its workers
  } releaseAtEnd{release};
  for (int i = 0; i < kIdle; ++i) dispatcher.Post(handler);
  std::unique_lock lock(mu);
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return running == kIdle; }));
  lock.unlock();
  release(true);
  lock.lock();
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return running == 0; }));
  lock.unlock();
  release(false);
  std::this_thread::sleep_for(100ms);  // the workers go back to waiting for events

  for (int i = 0; i < 3 * kIdle; ++i) dispatcher.Post(handler);
  lock.lock();
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return running == 3 * kIdle; }))
      << running << " of " << 3 * kIdle << " events got a worker";
}

}  // namespace
}  // namespace ventra
