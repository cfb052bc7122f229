// Ring buffer of escaped port data waiting for the terminal's credit: written by the host's
// threads, read by the I/O thread, guarded by its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace ventra {

class PortBuffer {
 public:
  static constexpr std::size_t kBytes = 8192;

  // Writes the whole piece or nothing.
  bool Write(std::string_view piece) {
    std::lock_guard lock(mu_);
    if (piece.size() > kBytes - 1 - Used()) return false;
    for (char c : piece) {
      bytes_[write_] = c;
      write_ = (write_ + 1) % kBytes;
    }
    return true;
  }
  std::string Read(std::size_t max) {
    std::lock_guard lock(mu_);
    std::string out;
    while (out.size() < max && read_ != write_) {
      out += bytes_[read_];
      read_ = (read_ + 1) % kBytes;
    }
    return out;
  }
  bool empty() const {
    std::lock_guard lock(mu_);
    return read_ == write_;
  }

 private:
  std::size_t Used() const { return (write_ + kBytes - read_) % kBytes; }

  mutable std::mutex mu_;
  std::array<char, kBytes> bytes_{};
  std::size_t read_ = 0;
  std::size_t write_ = 0;
};

}  // namespace ventra
