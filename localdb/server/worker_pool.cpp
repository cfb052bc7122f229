/*
 * Runs submitted callables on threads that submit starts only when needed, up to the bound given
 * at construction. One mutex guards all shared state. serve counts itself idle while it waits, and
 * the destructor sets ending_, wakes every thread and joins them, so queued work runs before
 * destruction finishes.
 */
#include "worker_pool.h"

namespace localdb::tds {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> work) {
  std::lock_guard lock(mu_);
  work_.push_back(std::move(work));
  // A sleeper is woken only if the idle threads can cover the whole queue; otherwise a thread is
  // added, and at the bound the item waits in work_.
  if (idle_ >= work_.size()) {
    wake_.notify_one();
  } else if (threads_.size() < max_) {
    threads_.emplace_back([this] { serve(); });
  }
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return !work_.empty() || ending_; });
    --idle_;
    if (work_.empty()) return;  // ending, and nothing left to do
    std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace localdb::tds
