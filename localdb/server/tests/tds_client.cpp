/*
 * Decodes the bytes of a server reply into a Reply for the tests. parseReply walks the token
 * stream one token at a time, and each column-list token (0x81) replaces the column descriptions
 * that the row tokens after it are decoded by, through value. Each token also appends a letter to
 * order, so a test can check the sequence of tokens as well as their contents. Values come out as
 * text, with NULL as the string "NULL". A token or column type this client does not handle throws
 * ProtocolError, since the bytes after it could not be located.
 */
#include "tds_client.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace localdb::tds::testing {

namespace {

// What value needs to know about a column: its type byte, the size read from the metadata, and the
// scale, which only type 0x6C uses.
struct Col {
  uint8_t type = 0;
  uint32_t size = 0;
  uint8_t scale = 0;
};

// The one-byte prefix counts UTF-16 characters, so twice that many bytes are taken; at most 255
// characters fit.
std::string bVarChar(ByteReader& in) {
  const size_t n = in.u8();
  return utf16ToUtf8(in.take(n * 2), n * 2);
}

// The same, with a two-byte character count.
std::string usVarChar(ByteReader& in) {
  const size_t n = in.u16();
  return utf16ToUtf8(in.take(n * 2), n * 2);
}

// Reads n little-endian bytes. For a signed value shorter than eight bytes, the top bit of the
// last byte is spread into all higher bits: for n = 2, the bytes FF FF become all ones and print
// as -1.
std::string number(const uint8_t* p, size_t n, bool isSigned) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  if (isSigned && n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
  return isSigned ? std::to_string(static_cast<int64_t>(v)) : std::to_string(v);
}

std::string value(ByteReader& in, const Col& c) {
  char buf[64];
  switch (c.type) {
    case 0xA7:
    case 0xAF:
    case 0xE7:
    case 0xEF: {
      // A two-byte length of 0xFFFF means NULL. Of these four types, those from 0xE7 up are
      // UTF-16, and the others are copied as bytes as they stand.
      const uint16_t n = in.u16();
      if (n == 0xFFFF) return "NULL";
      const uint8_t* p = in.take(n);
      return c.type >= 0xE7 ? utf16ToUtf8(p, n) : std::string(p, p + n);
    }
    case 0x23:
    case 0x63: {
      // A zero pointer length means NULL; otherwise the pointer and eight further bytes are
      // skipped to reach the four-byte data length.
      const uint8_t ptr = in.u8();
      if (ptr == 0) return "NULL";
      in.take(ptr + 8u);
      const uint32_t n = in.u32();
      const uint8_t* p = in.take(n);
      return c.type == 0x63 ? utf16ToUtf8(p, n) : std::string(p, p + n);
    }
    default:
      break;
  }
  // Every type handled below has a one-byte length, and zero means NULL.
  const uint8_t n = in.u8();
  if (n == 0) return "NULL";
  const uint8_t* p = in.take(n);
  switch (c.type) {
    case 0x26:
      return number(p, n, n > 1);  // tinyint has no sign
    case 0x68:
      return number(p, n, false);
    case 0x6D: {
      double d;
      // Four bytes are read as a float and eight as a double, then printed with %g.
      if (n == 4) {
        float f;
        std::memcpy(&f, p, 4);
        d = f;
      } else {
        std::memcpy(&d, p, 8);
      }
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    case 0x6C: {
      // The first byte is the sign, with 0 printing a minus. The rest is the magnitude, of which
      // at most eight bytes are read, divided by 10^scale: magnitude 12345 with scale 2 prints
      // 123.45.
      const double mag = std::stod(number(p + 1, std::min<size_t>(n - 1, 8), false));
      std::snprintf(buf, sizeof buf, "%s%.*f", p[0] ? "" : "-", c.scale,
                    mag / std::pow(10.0, c.scale));
      return buf;
    }
    case 0x6E: {
      // Four bytes are one signed value. Eight bytes are the high half, then the low half, each
      // four little-endian bytes. The result counts ten-thousandths, so 1234567 prints 123.4567.
      int64_t m = n == 4 ? std::stoll(number(p, 4, true))
                         : static_cast<int64_t>(std::stoull(number(p, 4, false)) << 32 |
                                                std::stoull(number(p + 4, 4, false)));
      std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(m) / 10000.0);
      return buf;
    }
    case 0x6F:
      // Prints the two four-byte halves as signed:unsigned numbers rather than as a date.
      return number(p, 4, true) + ":" + number(p + 4, 4, false);
    default:
      throw ProtocolError("the test client does not know the type");
  }
}

}  // namespace

// Reads tokens until no bytes are left. A row token that comes before any column list yields an
// empty row.
Reply parseReply(const std::vector<uint8_t>& bytes) {
  Reply r;
  ByteReader in(bytes);
  std::vector<Col> cols;
  while (in.left() > 0) {
    const uint8_t token = in.u8();
    switch (token) {
      case 0x81: {
        r.order.push_back('C');
        cols.assign(in.u16(), Col{});
        for (Col& c : cols) {
          // The six bytes before each column's type are not needed here.
          in.take(4 + 2);
          c.type = in.u8();
          if (c.type == 0xA7 || c.type == 0xAF || c.type == 0xE7 || c.type == 0xEF) {
            c.size = in.u16();
            in.take(5);
          } else if (c.type == 0x23 || c.type == 0x63) {
            c.size = in.u32();
            in.take(5);
            // The table name comes as a count followed by that many strings, all of which are
            // dropped.
            for (uint8_t parts = in.u8(); parts > 0; --parts) usVarChar(in);
          } else {
            // Other types have a one-byte size; 0x6C adds a byte that is ignored, followed by the
            // scale that value divides by.
            c.size = in.u8();
            if (c.type == 0x6C) {
              in.u8();
              c.scale = in.u8();
            }
          }
          // The column's name is read and dropped.
          bVarChar(in);
        }
        break;
      }
      case 0xD1: {
        r.order.push_back('R');
        std::vector<std::string> row;
        for (const Col& c : cols) row.push_back(value(in, c));
        r.rows.push_back(std::move(row));
        break;
      }
      case 0xFD:
      case 0xFE:
      case 0xFF: {
        r.order.push_back('D');
        Reply::Done d;
        d.token = token;
        // The status, a skipped two-byte field, and then the count as two 32-bit halves with the
        // low half first.
        d.status = in.u16();
        in.u16();
        const uint32_t lo = in.u32(), hi = in.u32();
        d.count = static_cast<uint64_t>(hi) << 32 | lo;
        r.dones.push_back(d);
        break;
      }
      case 0xAA:
      case 0xAB: {
        r.order.push_back('M');
        in.u16();
        Reply::Msg m;
        m.error = token == 0xAA;
        m.number = static_cast<int>(in.u32());
        m.state = in.u8();
        m.severity = in.u8();
        m.text = usVarChar(in);
        bVarChar(in);
        // The string just before the procedure is read and dropped.
        m.procedure = bVarChar(in);
        m.line = static_cast<int>(in.u32());
        r.messages.push_back(m);
        break;
      }
      case 0xE3: {
        r.order.push_back('E');
        const uint16_t n = in.u16();
        // The change is read through its own reader over its n bytes, so anything left unread
        // there, such as an old value, cannot shift the tokens that follow.
        ByteReader env(in.take(n), n);
        const uint8_t type = env.u8();
        std::string value;
        if (type >= 8 && type <= 10) {  // transactions: the new descriptor's bytes, in hex
          for (uint8_t k = env.u8(); k > 0; --k) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", env.u8());
            value += hex;
          }
        } else if (type != 7) {
          value = bVarChar(env);
        }
        r.envChanges.emplace_back(type, value);
        break;
      }
      case 0xAD:
        r.order.push_back('L');
        // The acknowledgement's contents are skipped by their two-byte length.
        in.take(in.u16());
        r.loginAck = true;
        break;
      case 0x79:
        r.order.push_back('S');
        r.statuses.push_back(static_cast<int32_t>(in.u32()));
        break;
      default:
        throw ProtocolError("the test client met an unknown token");
    }
  }
  return r;
}

}  // namespace localdb::tds::testing
