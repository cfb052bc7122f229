// A Stream over memory: what the client sent, handed out a few bytes per read, and what the
// server wrote.
#pragma once

#include <algorithm>
#include <vector>

#include "packet.h"

namespace localdb::tds::testing {

class MemoryStream : public Stream {
 public:
  explicit MemoryStream(std::vector<uint8_t> in = {}, size_t chunk = 3)
      : in_(std::move(in)), chunk_(chunk) {}
  size_t read(uint8_t* buf, size_t n) override {
    n = std::min({n, chunk_, in_.size() - pos_});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf);
    pos_ += n;
    return n;
  }
  void write(const uint8_t* data, size_t n) override { out.insert(out.end(), data, data + n); }
  void shutdown() override {}
  std::vector<uint8_t> out;

 private:
  std::vector<uint8_t> in_;
  size_t chunk_;
  size_t pos_ = 0;
};

// Packets with the given type, status and payload, as a client would put them on the wire.
inline std::vector<uint8_t> packet(uint8_t type, uint8_t status, const std::vector<uint8_t>& body,
                                   size_t claimedLength = 0) {
  const size_t length = claimedLength ? claimedLength : body.size() + kHeaderSize;
  std::vector<uint8_t> p = {
      type, status, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0, 1, 0};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

}  // namespace localdb::tds::testing
