// Lets the connections of this process that wait for a database's write lock look again as soon
// as another of them ends its write transaction. Left to itself SQLite has a waiting connection
// sleep and look again; under many writers the lock then stays unused between a commit and the
// next look, which adds up to more than the transactions themselves. Writers of other processes
// are still noticed by looking again after a short sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace localdb {

class WriterWakeup {
 public:
  // A write transaction of this process has ended (committed or rolled back).
  void ended();
  // Returns at once when a write transaction ended since `seen` (which it updates), or else after
  // one has ended or `poll` has passed.
  void wait(uint64_t& seen, std::chrono::microseconds poll);

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  uint64_t ends_ = 0;
};

}  // namespace localdb
