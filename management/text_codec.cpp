/*
 * Converts text between UTF-8, UTF-32 code points and UTF-16 little-endian bytes. UTF-8 decoding
 * replaces each bad byte with U+FFFD and tries again at the next byte. UTF-8 to UTF-16LE goes
 * through the code points, splitting those above U+FFFF into surrogate pairs. UTF-16LE to UTF-8
 * joins valid pairs and drops an odd trailing byte.
 */
#include "management/text_codec.h"

#include <cstdint>

#include "strini/text.h"

namespace vardex {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf16le(std::string& out, char32_t c) {
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  // Above U+FFFF, for example U+1F600: subtracting 0x10000 leaves 0xF600, the high unit is 0xD800
  // + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
  if (c >= 0x10000) {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c);
  }
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // len stays 0 for a continuation byte or a lead byte of 0xF8 and above, which marks the byte
    // invalid.
    size_t len = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
      len = 1, c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    // A sequence cut short by the end of the input is invalid.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates; for example C0 80 decodes to
    // 0, which is below its minimum of 0x80.
    if (ok && (c < min || c > 0x10FFFF || IsSurrogate(c))) ok = false;
    if (ok) {
      out += c;
      i += len;
    } else {
      out += kReplacement;
      // Only the bad lead byte is consumed; the bytes after it are read again as new lead bytes.
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

std::string Utf8ToUtf16le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char32_t c : DecodeUtf8(s)) AppendUtf16le(out, c);
  return out;
}

std::string Utf16leToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // An odd last byte forms no unit and is ignored.
  const size_t units = bytes.size() / 2;
  auto unit = [&bytes](size_t k) -> char32_t {
    return static_cast<unsigned char>(bytes[2 * k]) |
           (static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
  };
  for (size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    // A high surrogate is joined only with a low surrogate right after it: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

}  // namespace vardex
