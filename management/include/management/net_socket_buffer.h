// The receive buffer of one management connection: collects the bytes of the stream and cuts
// complete messages out of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "management/date_time.h"
#include "management/net_message.h"

namespace vardex {

class TNetSocketBuffer {
 public:
  // aMaxSizeBuffer: the most bytes kept, or kAutoMaxSize: the length announced by the first message
  // in the buffer plus 100000, where an announced length counts as at most kMaxMessageLength.
  static constexpr int32_t kAutoMaxSize = -1;
  static constexpr int32_t kAutoMargin = 100000;
  static constexpr int32_t kMaxMessageLength = 16 * 1024 * 1024;

  TNetSocketBuffer(TNetConnection* aSocket, TTypKodovaniUD aTypKodovaniUD, int32_t aMaxSizeBuffer);
  TNetSocketBuffer(const TNetSocketBuffer&) = delete;
  TNetSocketBuffer& operator=(const TNetSocketBuffer&) = delete;

  // Appends received bytes and keeps only the newest bytes up to the limit.
  void AddBufferData(std::string_view S);
  bool ExistBufferData() const { return Size() > 0; }
  size_t Size() const { return FBuffer.size() - FHead; }
  // The limit that applies to the bytes held now; SIZE_MAX while an automatic limit is not known.
  size_t Limit() const;

  // Takes the next complete message's body (without its length); false and an empty string when
  // no complete message is there.
  bool TakeNetMessageAsAnsiString(std::string& aStrNetMessage);
  // The same, parsed into aNetMessage with this connection and the connection's encoding.
  bool TakeNetMessage(TNetMessage& aNetMessage);
  // The same, the body decoded as one text with the buffer's encoding.
  bool TakeNetMessageAsUnicodeString(std::string& aStrNetMessage);
  // Removes and returns the first L bytes (L below 0 counts as 0).
  std::string TakeBufferAsAnsiString(int32_t L);
  // Removes the first L UTF-16 characters (at most the whole even number of bytes held) and
  // returns them as text.
  std::string TakeBufferAsUnicodeString(int32_t L);

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t aTag) { FTag = aTag; }
  TDateTime DatumVzniku() const { return FDatumVzniku; }
  TTypKodovaniUD TypKodovaniUD() const { return FTypKodovaniUD; }
  TNetConnection* Socket() const { return FSocket; }

 private:
  std::string_view Data() const { return std::string_view(FBuffer).substr(FHead); }
  void Consume(size_t n);

  TNetConnection* FSocket;
  TDateTime FDatumVzniku;
  std::string FBuffer;  // bytes before FHead are already taken
  size_t FHead = 0;
  int32_t FMaxSizeBuffer;
  std::atomic<int32_t> FTag{0};  // read by senders on other threads
  TTypKodovaniUD FTypKodovaniUD;
};

}  // namespace vardex
