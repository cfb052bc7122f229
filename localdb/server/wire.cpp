#include "wire.h"

#include <cstring>

namespace localdb::tds {

void ByteWriter::raw(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void ByteWriter::utf16(std::string_view utf8) {
  for (char16_t c : utf8ToUtf16(utf8)) u16(static_cast<uint16_t>(c));
}

void ByteWriter::bVarChar(std::string_view utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  if (w.size() > 255) w.resize(255);
  u8(static_cast<uint8_t>(w.size()));
  for (char16_t c : w) u16(static_cast<uint16_t>(c));
}

void ByteWriter::usVarChar(std::string_view utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  if (w.size() > 65535) w.resize(65535);
  u16(static_cast<uint16_t>(w.size()));
  for (char16_t c : w) u16(static_cast<uint16_t>(c));
}

void ByteWriter::patch16(size_t at, uint16_t v) {
  bytes_.at(at) = static_cast<uint8_t>(v);
  bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

const uint8_t* ByteReader::take(size_t n) {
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

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string utf16ToUtf8(const uint8_t* data, size_t bytes) {
  std::string out;
  out.reserve(bytes / 2);
  size_t n = bytes / 2;
  auto unit = [&](size_t i) { return static_cast<uint32_t>(data[2 * i] | data[2 * i + 1] << 8); };
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > s.size()) {
        cp = 0xFFFD;
        len = 1;
      } else {
        cp = c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k)
          cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace localdb::tds
