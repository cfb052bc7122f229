/*
 * Encodes and decodes the byte layouts of the TDS protocol. ByteWriter appends to one growing
 * vector, so a length that is known only after later fields can be reserved first and filled in
 * afterwards with patch16. ByteReader walks a borrowed buffer, and every fixed-width getter reads
 * through take. take throws ProtocolError instead of reading past the end, so that single test
 * guards every read.
 */
#include "wire.h"

#include <cstring>

namespace localdb::tds {

void ByteWriter::raw(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void ByteWriter::utf16(std::string_view utf8) {
  for (char16_t c : vardex::Utf8ToUtf16(utf8)) u16(static_cast<uint16_t>(c));
}

void ByteWriter::bVarChar(std::string_view utf8) {
  std::u16string w = vardex::Utf8ToUtf16(utf8);
  // The limit counts UTF-16 code units, so a text of 300 units sends its first 255 units after a
  // length byte of 255.
  if (w.size() > 255) w.resize(255);
  u8(static_cast<uint8_t>(w.size()));
  for (char16_t c : w) u16(static_cast<uint16_t>(c));
}

void ByteWriter::usVarChar(std::string_view utf8) {
  std::u16string w = vardex::Utf8ToUtf16(utf8);
  if (w.size() > 65535) w.resize(65535);
  u16(static_cast<uint16_t>(w.size()));
  for (char16_t c : w) u16(static_cast<uint16_t>(c));
}

// at must be a position already written, since vector::at throws std::out_of_range otherwise; the
// low byte goes first, as in u16.
void ByteWriter::patch16(size_t at, uint16_t v) {
  bytes_.at(at) = static_cast<uint8_t>(v);
  bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

const uint8_t* ByteReader::take(size_t n) {
  // Comparing n with left() instead of computing pos_ + n means a huge n cannot wrap around and
  // pass the test.
  if (n > left()) throw ProtocolError("a length reaches past the end of the message");
  const uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}

uint8_t ByteReader::u8() { return *take(1); }

uint16_t ByteReader::u16() {
  const uint8_t* p = take(2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint16_t ByteReader::u16be() {
  const uint8_t* p = take(2);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t ByteReader::u32() {
  const uint8_t* p = take(4);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string utf16ToUtf8(const uint8_t* data, size_t bytes) {
  // An odd byte count drops the last byte: 5 bytes give 2 code units.
  std::u16string units(bytes / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return vardex::Utf16ToUtf8(units);
}

}  // namespace localdb::tds
