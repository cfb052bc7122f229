// Fixed store of 32 frames of at most 64 bytes, each with its 7-bit number: the send queue of
// unacknowledged frames (kept in sending order) and the reorder store of early arrivals.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ventra {

class FrameSlots {
 public:
  static constexpr std::size_t kSlots = 32;
  static constexpr std::size_t kFrameBytes = 64;

  std::size_t size() const { return count_; }
  std::size_t free() const { return kSlots - count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kSlots; }
  void Clear() { count_ = 0; }

  // Appends a frame (the newest); false when full. Frames longer than 64 bytes are cut.
  bool Push(int number, std::string_view bytes) {
    if (full()) return false;
    Slot& s = slots_[(first_ + count_) % kSlots];
    s.number = number;
    s.length = bytes.size() < kFrameBytes ? bytes.size() : kFrameBytes;
    bytes.copy(s.bytes.data(), s.length);
    ++count_;
    return true;
  }
  // Replaces a frame with the same number, or appends; false when there is no room.
  bool Put(int number, std::string_view bytes) {
    if (std::optional<std::size_t> i = IndexOf(number)) RemoveAt(*i);
    return Push(number, bytes);
  }
  std::optional<std::string_view> Find(int number) const {
    std::optional<std::size_t> i = IndexOf(number);
    if (!i) return std::nullopt;
    return At(*i);
  }
  int OldestNumber() const { return slots_[first_].number; }
  std::string_view Oldest() const { return At(0); }
  // The i-th oldest frame, i below size().
  std::string_view At(std::size_t i) const {
    const Slot& s = slots_[(first_ + i) % kSlots];
    return std::string_view(s.bytes.data(), s.length);
  }
  void RemoveOldest() { RemoveAt(0); }
  void Remove(int number) {
    if (std::optional<std::size_t> i = IndexOf(number)) RemoveAt(*i);
  }
  // The stored number closest after x: smallest (number - x) modulo 128.
  std::optional<int> Closest(int x) const {
    std::optional<int> best;
    for (std::size_t i = 0; i < count_; ++i) {
      int n = slots_[(first_ + i) % kSlots].number;
      if (!best || ((n - x) & 0x7F) < ((*best - x) & 0x7F)) best = n;
    }
    return best;
  }

 private:
  struct Slot {
    int number = 0;
    std::size_t length = 0;
    std::array<char, kFrameBytes> bytes{};
  };

  std::optional<std::size_t> IndexOf(int number) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (slots_[(first_ + i) % kSlots].number == number) return i;
    }
    return std::nullopt;
  }
  // Removes the i-th oldest, keeping the order of the others.
  void RemoveAt(std::size_t i) {
    if (i == 0) {
      first_ = (first_ + 1) % kSlots;
    } else {
      for (std::size_t k = i; k + 1 < count_; ++k) {
        slots_[(first_ + k) % kSlots] = slots_[(first_ + k + 1) % kSlots];
      }
    }
    --count_;
  }

  std::array<Slot, kSlots> slots_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace ventra
