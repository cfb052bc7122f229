// The first two messages of a connection: pre-login and the login record.
#include <gtest/gtest.h>

#include "login7.h"
#include "prelogin.h"
#include "tds_client.h"
#include "wire.h"

namespace localdb::tds {
namespace {

TEST(PreLogin, TheClientsWishForEncryptionIsReadAndNoneIsOffered) {
  // The helper's argument is the encryption value the client sends: 0 and 2 pass, 1 and 3 demand
  // encryption, and 9 is refused.
  EXPECT_FALSE(parsePreLogin(testing::preLoginPayload(0)).demandsEncryption());
  EXPECT_FALSE(parsePreLogin(testing::preLoginPayload(2)).demandsEncryption());
  EXPECT_TRUE(parsePreLogin(testing::preLoginPayload(1)).demandsEncryption());
  EXPECT_TRUE(parsePreLogin(testing::preLoginPayload(3)).demandsEncryption());
  EXPECT_THROW(parsePreLogin(testing::preLoginPayload(9)), ProtocolError);
  // The option's offset, 0x7FFF, lies far past these six bytes.
  EXPECT_THROW(parsePreLogin({1, 0x7F, 0xFF, 0, 1, 0xFF}), ProtocolError);  // past the end
  EXPECT_THROW(parsePreLogin({0, 0, 5}), ProtocolError);                    // no terminator

  std::vector<uint8_t> r = preLoginResponse();
  // The encryption option of the answer says "not supported".
  ByteReader in(r);
  // Each entry in the table is an option byte followed by a big-endian offset and length into the
  // payload. The length is skipped here, and 0xFF ends the table, so reaching 0xFF means the
  // answer has no option 1.
  for (;;) {
    uint8_t option = in.u8();
    ASSERT_NE(option, 0xFF) << "no encryption option";
    uint16_t offset = in.u16be();
    in.u16be();
    if (option == 1) {
      EXPECT_EQ(r.at(offset), 2);
      break;
    }
  }
}

TEST(Login7, FieldsAndTheScrambledPasswordAreRead) {
  // The password holds a semicolon, a brace and an accented letter, so it comes back intact only
  // if parsing undoes the scramble and the encoding exactly.
  Login7 l = parseLogin7(testing::login7Payload("vardex", "Tajné;heslo}", "Vyroba", kTds73, 8192));
  EXPECT_EQ(l.userName, "vardex");
  EXPECT_EQ(l.password, "Tajné;heslo}");
  EXPECT_EQ(l.database, "Vyroba");
  EXPECT_EQ(l.appName, "test");
  EXPECT_EQ(l.tdsVersion, kTds73);
  EXPECT_EQ(l.packetSize, 8192u);
  EXPECT_FALSE(l.integratedSecurity);
}

TEST(Login7, LengthsThatDoNotFitAreRefused) {
  std::vector<uint8_t> p = testing::login7Payload("vardex", "x", "db");
  // Rewrites the first four bytes, the record's total length, in little-endian order.
  auto withLength = [&](uint32_t n) {
    std::vector<uint8_t> q = p;
    for (int i = 0; i < 4; ++i) q[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return q;
  };
  EXPECT_THROW(parseLogin7(withLength(0x80000000u)), ProtocolError);  // claims 2 GB
  EXPECT_THROW(parseLogin7(withLength(20)), ProtocolError);
  std::vector<uint8_t> q = p;
  // Bytes 40 and 41 hold this offset little-endian, here 0xFFF0.
  q[40] = 0xF0;  // the user name's offset beyond the record
  q[41] = 0xFF;
  EXPECT_THROW(parseLogin7(q), ProtocolError);
  // Three bytes cannot hold even the four-byte length field.
  EXPECT_THROW(parseLogin7({1, 2, 3}), ProtocolError);
}

}  // namespace
}  // namespace localdb::tds
