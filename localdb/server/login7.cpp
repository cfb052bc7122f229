#include "login7.h"

#include "wire.h"

namespace localdb::tds {

namespace {

constexpr size_t kFixedPart = 86;              // up to the attach-file field, as in TDS 7.1
constexpr uint8_t kIntegratedSecurity = 0x80;  // OptionFlags2: fIntSecurity

uint8_t unscramble(uint8_t b) {
  b ^= 0xA5;
  return static_cast<uint8_t>(b << 4 | b >> 4);
}

}  // namespace

std::vector<uint8_t> scramblePassword(const std::u16string& password) {
  std::vector<uint8_t> out;
  for (char16_t c : password) {
    for (uint8_t b : {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)})
      out.push_back(static_cast<uint8_t>((b << 4 | b >> 4) ^ 0xA5));
  }
  return out;
}

Login7 parseLogin7(const std::vector<uint8_t>& payload) {
  ByteReader in(payload);
  const uint32_t length = in.u32();
  // The length field must agree with what arrived: a record that claims 2 GB is not trusted.
  if (length > payload.size() || length < kFixedPart)
    throw ProtocolError("a login record whose length does not match");
  Login7 l;
  l.tdsVersion = in.u32();
  l.packetSize = in.u32();
  in.take(4 + 4 + 4);  // client program version, process id, connection id
  in.u8();             // OptionFlags1
  l.integratedSecurity = (in.u8() & kIntegratedSecurity) != 0;
  in.take(1 + 1 + 4 + 4);  // TypeFlags, OptionFlags3, time zone, LCID
  auto text = [&](bool password = false) {
    const uint16_t offset = in.u16();
    const uint16_t chars = in.u16();
    const size_t bytes = size_t{chars} * 2;
    if (offset + bytes > payload.size())
      throw ProtocolError("a login field reaches past the record");
    std::vector<uint8_t> raw(payload.begin() + offset,
                             payload.begin() + offset + static_cast<std::ptrdiff_t>(bytes));
    if (password)
      for (uint8_t& b : raw) b = unscramble(b);
    return utf16ToUtf8(raw.data(), raw.size());
  };
  l.hostName = text();
  l.userName = text();
  l.password = text(true);
  l.appName = text();
  l.serverName = text();
  text();  // extension or unused
  text();  // client interface name
  l.language = text();
  l.database = text();
  return l;
}

}  // namespace localdb::tds
