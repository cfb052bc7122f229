// A disk that fills up, for tests of what the engine and its clients do when the storage under a
// database runs out of space. It stands in for SQLite's file system of this process: while it is
// full, every write that would make a file longer fails as a write to a full disk does.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace localdb::testing {

class FullDisk {
 public:
  // Serves the SQLite connections that are opened from now on.
  FullDisk();
  // Every connection opened while it lived must be closed first.
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void setFull(bool full) { full_ = full; }
  bool full() const { return full_; }
  sqlite3_vfs* base() const { return base_; }

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* base_;
  std::atomic<bool> full_{false};
};

}  // namespace localdb::testing
