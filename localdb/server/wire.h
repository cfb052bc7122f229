// Bytes of the TDS protocol: little-endian integers, UTF-16LE texts, and a reader that refuses
// to read past what a client sent.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "strini/text.h"

namespace localdb::tds {

// A client broke the protocol; the connection ends.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) { little(v, 2); }
  void u16be(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) { little(v, 4); }
  void u64(uint64_t v) { little(v, 8); }
  void raw(const void* data, size_t n);
  void utf16(std::string_view utf8);  // the text as UTF-16LE, no length
  // A text with its length in characters before it, in one byte (B_VARCHAR) or two (US_VARCHAR).
  void bVarChar(std::string_view utf8);
  void usVarChar(std::string_view utf8);
  // Writes v as a 16-bit little-endian value at position at (a length known only later).
  void patch16(size_t at, uint16_t v);

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void little(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}
  uint8_t u8();
  uint16_t u16();
  uint16_t u16be();
  uint32_t u32();
  const uint8_t* take(size_t n);  // throws ProtocolError when fewer than n bytes are left
  size_t pos() const { return pos_; }
  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const uint8_t* data, size_t bytes);

}  // namespace localdb::tds
