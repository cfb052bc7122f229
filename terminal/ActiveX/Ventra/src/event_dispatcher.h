// Raises events on a pool of worker threads that grows on demand up to a bound, so that the I/O
// thread never waits for the host's handlers. Serial queues keep the events of one queue in
// order (the port data of one terminal) while other events run concurrently.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "ventra/Ventra.h"

namespace ventra {

// The control's bound on event workers. A handler may keep its worker for seconds: the host's
// session shows its messages for their pause on the event's thread and waits on the database.
// The bound only keeps a flood of events from making threads without end; it stays far above
// what a plant keeps busy at once (the form, port data, input and state events of 200
// terminals), else the events of terminals that wait hold back those of all the others.
constexpr std::size_t kMaxEventWorkers = 1024;
// Workers beyond the few kept end after this long without a task: a burst of events leaves no
// threads behind.
constexpr std::chrono::seconds kIdleWorkerLife{5};
constexpr std::size_t kKeptEventWorkers = 2;

// The event sinks advised to the control. Deliver holds the sinks shared while a handler runs,
// so Unadvise returns only when no handler of that sink is running any more.
class SinkSet {
 public:
  void Add(IVentraEvents* sink);
  void Remove(IVentraEvents* sink);
  // Calls every sink; an exception of a handler is caught and ignored.
  void Deliver(const std::function<void(IVentraEvents&)>& call) const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<IVentraEvents*> sinks_;
};

class EventDispatcher {
 public:
  using Task = std::function<void()>;

  // Tasks of one source (one terminal's port data, or its answers) that take at most `workers`
  // workers at a time; the others wait in the queue, not on a worker. One worker keeps them in
  // order.
  class Serial {
   public:
    // max_queued: beyond it the oldest waiting task is dropped (0: no bound).
    explicit Serial(std::size_t workers = 1, std::size_t max_queued = 0)
        : max_running(workers), max_queued(max_queued) {}

   private:
    friend class EventDispatcher;
    const std::size_t max_running;
    const std::size_t max_queued;
    std::mutex mu;
    std::deque<Task> tasks;
    std::size_t running = 0;
  };

  explicit EventDispatcher(std::size_t max_workers,
                           std::chrono::milliseconds idle_life = kIdleWorkerLife);
  ~EventDispatcher();  // runs no further tasks; joins the workers
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  void Post(Task task);
  // Runs the tasks of one serial queue on at most its number of workers, in the order posted.
  void PostSerial(const std::shared_ptr<Serial>& serial, Task task);

 private:
  void Work();
  // Leaves the pool: the worker ends its loop right after; called with mu_ held.
  void Retire();
  void Drain(const std::shared_ptr<Serial>& serial);

  const std::size_t max_workers_;
  const std::chrono::milliseconds idle_life_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::thread> retired_;  // ended for want of work, to be joined
  // The fewest idle workers since period_start_, and how many are still to end for want of work.
  std::chrono::steady_clock::time_point period_start_ = std::chrono::steady_clock::now();
  std::size_t lowest_idle_ = 0;
  std::size_t retiring_ = 0;
};

}  // namespace ventra
