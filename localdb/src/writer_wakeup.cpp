/*
 * Counts ended write transactions under the mutex and wakes every waiter, who sleeps only until
 * that count moves past the value it last saw or the poll interval passes.
 */
#include "writer_wakeup.h"

namespace localdb {

void WriterWakeup::ended() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++ends_;
  }
  changed_.notify_all();
}

void WriterWakeup::wait(uint64_t& seen, std::chrono::microseconds poll) {
  std::unique_lock<std::mutex> lock(mu_);
  if (ends_ == seen) changed_.wait_for(lock, poll, [&] { return ends_ != seen; });
  seen = ends_;
}

}  // namespace localdb
