#include "event_dispatcher.h"

#include <algorithm>

namespace ventra {

void SinkSet::Add(IVentraEvents* sink) {
  if (!sink) return;
  std::unique_lock lock(mu_);
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void SinkSet::Remove(IVentraEvents* sink) {
  std::unique_lock lock(mu_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void SinkSet::Deliver(const std::function<void(IVentraEvents&)>& call) const {
  std::shared_lock lock(mu_);
  for (IVentraEvents* sink : sinks_) {
    try {
      call(*sink);
    } catch (...) {
      // The host's handler failed; the next events still go out.
    }
  }
}

EventDispatcher::EventDispatcher(std::size_t max_workers, std::chrono::milliseconds idle_life)
    : max_workers_(std::max<std::size_t>(1, max_workers)), idle_life_(idle_life) {}

EventDispatcher::~EventDispatcher() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mu_);
    retired.swap(retired_);
  }
  for (std::thread& t : retired) t.join();
  for (std::thread& t : workers_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // destroyed from one of its own handlers
    } else {
      t.join();
    }
  }
}

void EventDispatcher::Post(Task task) {
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    retired.swap(retired_);
    queue_.push_back(std::move(task));
    if (idle_ > 0) ready_.notify_one();
    // Each idle worker takes one queued task; a task beyond them needs a worker of its own, also
    // when idle workers were woken for earlier tasks and have not taken them yet.
    if (queue_.size() > idle_ && workers_.size() < max_workers_) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No new thread: a running worker takes the task when it is free.
      }
    }
  }
  // A retired worker has left its loop; it is joined outside the lock.
  for (std::thread& t : retired) t.join();
}

void EventDispatcher::PostSerial(const std::shared_ptr<Serial>& serial, Task task) {
  {
    std::lock_guard lock(serial->mu);
    if (serial->max_queued > 0 && serial->tasks.size() >= serial->max_queued) {
      serial->tasks.pop_front();
    }
    serial->tasks.push_back(std::move(task));
    if (serial->running >= serial->max_running) return;
    ++serial->running;
  }
  Post([this, serial] { Drain(serial); });
}

void EventDispatcher::Drain(const std::shared_ptr<Serial>& serial) {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(serial->mu);
      if (serial->tasks.empty()) {
        --serial->running;
        return;
      }
      task = std::move(serial->tasks.front());
      serial->tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failed task must not leave its queue without a worker.
    }
  }
}

void EventDispatcher::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    ready_.wait_for(lock, idle_life_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    // Workers that stayed idle through a whole period were not needed: as many end. (Idle
    // workers are woken in turn, so that a trickle of events keeps every one of them busy now and
    // then; a worker's own idle time tells nothing.)
    const auto now = std::chrono::steady_clock::now();
    if (now - period_start_ >= idle_life_) {
      if (workers_.size() > kKeptEventWorkers) {
        retiring_ = std::min(lowest_idle_, workers_.size() - kKeptEventWorkers);
      }
      period_start_ = now;
      lowest_idle_ = idle_;
    }
    if (queue_.empty()) {
      if (retiring_ == 0) continue;
      Retire();
      return;
    }
    lowest_idle_ = std::min(lowest_idle_, idle_);
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    lock.lock();
    // A trickle of events wakes every worker in turn, so one that is to retire may never find the
    // queue empty: it retires after its task, unless the queue would then wait for a busy worker.
    if (retiring_ > 0 && (queue_.empty() || idle_ > 0)) {
      Retire();
      return;
    }
  }
}

void EventDispatcher::Retire() {
  --retiring_;
  auto self = std::find_if(workers_.begin(), workers_.end(), [](const std::thread& t) {
    return t.get_id() == std::this_thread::get_id();
  });
  retired_.push_back(std::move(*self));
  workers_.erase(self);
}

}  // namespace ventra
