// Texts between UTF-8 and UTF-16 and the reader's bounds.
#include <gtest/gtest.h>

#include "wire.h"

namespace localdb::tds {
namespace {

TEST(Wire, TextsCrossBetweenUtf8AndUtf16) {
  const std::string text = "Počet kusů € 😀";
  ByteWriter w;
  w.utf16(text);
  EXPECT_EQ(w.size(), 2u * 15);  // the emoji is a surrogate pair
  EXPECT_EQ(utf16ToUtf8(w.bytes().data(), w.size()), text);
  const uint8_t lone[] = {0x00, 0xD8, 'a', 0};  // a high surrogate without its partner
  EXPECT_EQ(utf16ToUtf8(lone, sizeof lone),
            "\xEF\xBF\xBD"
            "a");
}

TEST(Wire, TheReaderRefusesToReadPastTheEnd) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ByteReader in(bytes);
  EXPECT_EQ(in.u16(), 0x0201);
  EXPECT_THROW(in.u16(), ProtocolError);
  EXPECT_THROW(in.take(SIZE_MAX), ProtocolError);
  EXPECT_EQ(in.u8(), 3);
}

}  // namespace
}  // namespace localdb::tds
