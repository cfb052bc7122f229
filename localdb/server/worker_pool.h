// Threads that run blocking work (a batch on the engine) away from the threads that serve the
// sockets. The pool grows on demand up to a bound; work beyond it waits its turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace localdb::tds {

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads) : max_(maxThreads) {}
  // Waits for the work handed in so far.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void submit(std::function<void()> work);
  size_t threads() const;

 private:
  void serve();
  const size_t max_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool ending_ = false;
};

}  // namespace localdb::tds
