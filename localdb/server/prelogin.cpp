/*
 * Reads the option list of a client's pre-login message, keeping only its encryption choice, and
 * builds this server's fixed answer in the same layout. Both use a table of 5-byte entries (option
 * id, big-endian offset, big-endian length) ended by 0xFF, with offsets counted from the start of
 * the payload and pointing into data after the table.
 */
#include "prelogin.h"

#include "wire.h"

namespace localdb::tds {

namespace {
constexpr uint8_t kOptVersion = 0, kOptEncryption = 1, kOptInstance = 2, kOptThreadId = 3,
                  kOptMars = 4, kOptTerminator = 0xFF;
}

PreLoginRequest parsePreLogin(const std::vector<uint8_t>& payload) {
  PreLoginRequest r;
  ByteReader in(payload);
  for (;;) {
    uint8_t option = in.u8();
    if (option == kOptTerminator) break;
    uint16_t offset = in.u16be();
    uint16_t length = in.u16be();
    // The sum is taken in size_t so that 0xFFFF + 0xFFFF cannot wrap and pass the check against
    // the payload's size.
    if (static_cast<size_t>(offset) + length > payload.size())
      throw ProtocolError("a pre-login option reaches past the message");
    if (option == kOptEncryption) {
      if (length < 1) throw ProtocolError("an empty encryption option");
      // Only the first byte of the option is used; options other than encryption are skipped
      // unread.
      uint8_t e = payload[offset];
      if (e > 3) throw ProtocolError("an unknown encryption option");
      r.encryption = static_cast<Encryption>(e);
    }
  }
  return r;
}

std::vector<uint8_t> preLoginResponse() {
  // Options: version (6 bytes), encryption (1), instance (1), thread id (0), MARS (1).
  struct Opt {
    uint8_t id;
    std::vector<uint8_t> data;
  };
  const Opt opts[] = {
      {kOptVersion, {16, 0, 0x10, 0, 0, 0}},  // 16.0.4096, sub-build 0
      {kOptEncryption, {static_cast<uint8_t>(Encryption::NotSupported)}},
      {kOptInstance, {0}},
      {kOptThreadId, {}},
      {kOptMars, {0}},
  };
  ByteWriter w;
  // The data starts after every 5-byte entry and the terminator: with five options, at 5 * 5 + 1 =
  // 26.
  uint16_t offset = static_cast<uint16_t>(std::size(opts) * 5 + 1);
  for (const Opt& o : opts) {
    w.u8(o.id);
    w.u16be(offset);
    w.u16be(static_cast<uint16_t>(o.data.size()));
    offset = static_cast<uint16_t>(offset + o.data.size());
  }
  w.u8(kOptTerminator);
  for (const Opt& o : opts) w.raw(o.data.data(), o.data.size());
  return w.bytes();
}

}  // namespace localdb::tds
