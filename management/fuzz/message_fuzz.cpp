// Management bytes as a connection receives them: cut into messages by the connection's buffer in
// reads of some size, every message parsed into items, every item read in each of the ways the
// receivers read items, and the message built again from its items.
//
// Input: one byte choosing the buffer (bits 0-1: its limit, the connections' 100000 bytes, the
// automatic limit or 64 bytes; bit 2: UTF-16 instead of UTF-8), one byte for the size of the
// reads (1 to 256 bytes), then the received bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_connection.h"
#include "management/catalogue.h"

namespace {

using namespace vardex;

void Check(bool holds) {
  if (!holds) std::abort();
}

void ReadEverything(const TNetMessage& m) {
  const int count = m.ItemCount();
  Check(count >= 0);
  m.MsgNo();
  for (int i = -1; i <= count + 1; ++i) {
    const TNetMessageItem& item = m.ReadItem(i);
    item.AsString();
    item.AsInteger();
    item.AsFloat();
    item.AsDateTime();
    item.AsBoolean();
  }
  ReadTermAdded(m);
  ReadGlobParametry(m);
  ReadLoginAccepted(m);

  // The body written again parses into the same items.
  const TNetMessage again(m.GetNetMessage(false), nullptr, m.TypKodovaniUD());
  Check(again.ItemCount() == count);
  for (int i = 0; i <= count; ++i) Check(again.ReadItem(i).Data() == m.ReadItem(i).Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int32_t limits[] = {kConnectionBufferSize, TNetSocketBuffer::kAutoMaxSize, 64,
                            kConnectionBufferSize};
  const int32_t limit = limits[data[0] & 3];
  const TTypKodovaniUD encoding = data[0] & 4 ? TTypKodovaniUD::tkUnicode : kConnectionEncoding;
  const std::size_t read_size = std::size_t{data[1]} + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  testing::FakeConnection connection;
  connection.AttachNetBuffer(encoding, limit);
  while (!bytes.empty()) {
    ReceiveNetData(connection, bytes.substr(0, read_size), ReadEverything);
    bytes.remove_prefix(std::min(read_size, bytes.size()));
    const TNetSocketBuffer& buffer = *connection.NetBuffer();
    Check(limit == TNetSocketBuffer::kAutoMaxSize || buffer.Size() <= buffer.Limit());
  }
  // What no message took is still readable as text.
  connection.NetBuffer()->TakeBufferAsUnicodeString(INT32_MAX);
  Check(!connection.NetBuffer()->ExistBufferData() || connection.NetBuffer()->Size() == 1);
  return 0;
}
