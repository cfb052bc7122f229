/*
 * Implements the receive buffer as a string with a read head: taken bytes stay in front of FHead
 * until compaction, so taking a message only moves the head. AddBufferData keeps the limit by
 * dropping the oldest bytes. With the automatic limit it first completes the four-byte length of
 * the front message, because that length decides the limit. The Take methods cut the front message
 * out by its length prefix, then parse or decode it.
 */
#include "management/net_socket_buffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "management/text_codec.h"

namespace vardex {

TNetSocketBuffer::TNetSocketBuffer(TNetConnection* aSocket, TTypKodovaniUD aTypKodovaniUD,
                                   int32_t aMaxSizeBuffer)
    : FSocket(aSocket),
      FDatumVzniku(NowLocal()),
      FMaxSizeBuffer(aMaxSizeBuffer),
      FTypKodovaniUD(aTypKodovaniUD) {
  // Only -1 (automatic) and non-negative limits are accepted.
  if (aMaxSizeBuffer < kAutoMaxSize) throw std::invalid_argument("negative buffer size");
}

size_t TNetSocketBuffer::Limit() const {
  if (FMaxSizeBuffer != kAutoMaxSize) return static_cast<size_t>(FMaxSizeBuffer);
  if (Size() < 4) return std::numeric_limits<size_t>::max();
  // A negative or huge announced length must not let one connection hold unbounded memory.
  const int32_t announced = std::clamp(ReadLength(Data()), 0, kMaxMessageLength);
  return static_cast<size_t>(announced) + kAutoMargin;
}

void TNetSocketBuffer::AddBufferData(std::string_view S) {
  // The automatic limit depends on the first four bytes of the joined data; fill them first.
  if (FMaxSizeBuffer == kAutoMaxSize && Size() < 4) {
    const size_t head = std::min(S.size(), 4 - Size());
    FBuffer.append(S.substr(0, head));
    S.remove_prefix(head);
  }
  const size_t limit = Limit();
  const size_t total = Size() + S.size();
  if (total > limit) {
    const size_t drop = total - limit;
    // Example: limit 10 with 6 bytes held and 8 arriving drops the 4 oldest held bytes. When the
    // drop reaches everything held, only the newest limit bytes of S are kept.
    if (drop >= Size()) {
      FBuffer.assign(S.substr(drop - Size()));
      FHead = 0;
      return;
    }
    Consume(drop);
  }
  // Taken bytes are erased only once they make up at least half the string, so repeated takes do
  // not shift the rest each time.
  if (FHead > 0 && FHead >= FBuffer.size() / 2) {
    FBuffer.erase(0, FHead);
    FHead = 0;
  }
  FBuffer.append(S);
}

void TNetSocketBuffer::Consume(size_t n) {
  FHead += n;
  // Once everything is taken, the string and head reset to empty and 0.
  if (FHead == FBuffer.size()) {
    FBuffer.clear();
    FHead = 0;
  }
}

bool TNetSocketBuffer::TakeNetMessageAsAnsiString(std::string& aStrNetMessage) {
  aStrNetMessage.clear();
  const std::string_view data = Data();
  if (data.size() < 4) return false;
  const int32_t length = ReadLength(data);
  // An incomplete message, or a negative announced length, leaves the buffer unchanged. Such bytes
  // stay until newer bytes push them out under the limit.
  if (length < 0 || data.size() - 4 < static_cast<size_t>(length)) return false;
  aStrNetMessage.assign(data.substr(4, static_cast<size_t>(length)));
  Consume(4 + static_cast<size_t>(length));
  return true;
}

bool TNetSocketBuffer::TakeNetMessage(TNetMessage& aNetMessage) {
  std::string body;
  const bool taken = TakeNetMessageAsAnsiString(body);
  // The buffer's encoding is its connection's; naming it keeps a detached buffer's messages right.
  aNetMessage.SetNetMessage(body, FSocket, FTypKodovaniUD);
  // When nothing was taken, aNetMessage is still reset to an empty message bound to this
  // connection.
  return taken;
}

bool TNetSocketBuffer::TakeNetMessageAsUnicodeString(std::string& aStrNetMessage) {
  std::string body;
  const bool taken = TakeNetMessageAsAnsiString(body);
  aStrNetMessage = DecodeItemText(body, FTypKodovaniUD);
  return taken;
}

std::string TNetSocketBuffer::TakeBufferAsAnsiString(int32_t L) {
  const size_t n = std::min(static_cast<size_t>(std::max(L, 0)), Size());
  std::string out(Data().substr(0, n));
  Consume(n);
  return out;
}

std::string TNetSocketBuffer::TakeBufferAsUnicodeString(int32_t L) {
  // Example: L 3 with 5 bytes held takes 4 bytes, two characters; an odd last byte stays.
  const size_t n = std::min(2 * static_cast<size_t>(std::max(L, 0)), Size() & ~size_t{1});
  std::string out = Utf16leToUtf8(Data().substr(0, n));
  Consume(n);
  return out;
}

}  // namespace vardex
