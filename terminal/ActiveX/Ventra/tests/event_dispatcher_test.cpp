// The control's event workers when handlers keep them: a plant's terminals whose handlers wait
// (on a message pause, on a database that hangs) must not hold back the events of the others.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "event_dispatcher.h"
#include "state_events.h"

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

// A burst of events takes workers; once it is over, the workers beyond the few kept end.
TEST(EventDispatcherTest, WorkersOfABurstEndWhenIdle) {
  auto threads = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      ++n;
    }
    return n;
  };
  const int before = threads();
  EventDispatcher dispatcher(64, 100ms);
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  constexpr int kBurst = 10;
  for (int i = 0; i < kBurst; ++i) {
    dispatcher.Post([&] {
      std::unique_lock lock(mu);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == kBurst; }));
    release = true;
    cv.notify_all();
  }
  EXPECT_GE(threads(), before + kBurst);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    std::this_thread::sleep_for(20ms);
    dispatcher.Post([] {});  // joins the retired ones
    ended = threads() <= before + static_cast<int>(kKeptEventWorkers);
  }
  EXPECT_TRUE(ended) << threads() << " threads, " << before << " before";
}

// A terminal's state changes while its host still handles an earlier one: the host hears, after
// it, only that the connection it knows was lost and the newest connection, a fresh start among
// the changes counting for the connection that follows it.
TEST(StateEventsTest, OnlyWhatTheHostStillNeedsIsDelivered) {
  struct {
    std::vector<int> known;      // delivered before (the host's view)
    std::vector<int> changes;    // the first one is being delivered while the others come
    std::vector<int> delivered;  // after the first one
  } cases[] = {
      {{3}, {0, 1, 0, 1, 0, 1}, {1}}, {{3}, {0, 1, 0}, {}},        {{3}, {0, 2, 0, 1}, {2}},
      {{}, {2, 0, 1, 0}, {0}},        {{3, 0}, {1, 0, 1}, {0, 1}}, {{3, 0}, {1, 0}, {0}},
  };
  for (const auto& c : cases) {
    StateEvents states;
    for (int s : c.known) {
      if (states.Push(s)) {
        while (states.Next()) {
        }
      }
    }
    ASSERT_TRUE(states.Push(c.changes.front()));  // a delivery starts...
    std::vector<int> delivered;
    std::optional<int> first = states.Next();  // ...and hands out the first change, still running
    for (std::size_t i = 1; i < c.changes.size(); ++i) EXPECT_FALSE(states.Push(c.changes[i]));
    while (std::optional<int> s = states.Next()) delivered.push_back(*s);
    EXPECT_EQ(first.value_or(-1), c.changes.front());
    EXPECT_EQ(delivered, c.delivered) << ::testing::PrintToString(c.changes);
  }
}

}  // namespace
}  // namespace ventra
