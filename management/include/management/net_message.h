// A management message: item 0 is the message number as decimal text, items 1 to n its values.
//
// On the wire a message is a signed 32-bit little-endian body length followed by the body; the
// body is a sequence of items, each a 32-bit little-endian length followed by that many bytes.
// Item data is text in the message's encoding, except raw byte strings, which are copied as they
// are.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "management/date_time.h"

namespace vardex {

class TNetConnection;

enum class TTypKodovaniUD {
  tkNULL,     // not set: the encoding of the connection
  tkUnicode,  // UTF-16LE without byte-order mark
  tkUTF8,     // UTF-8 without byte-order mark
};

// Bytes put into an item unconverted (the protocol's 8-bit strings).
struct TRawBytes {
  std::string Bytes;
};

// A date-time value, sent in the item form "YYYYMMDD HH:NN:SS.ZZZ".
struct TItemDateTime {
  TDateTime Value = 0;
};

// One typed value of a message being built; the default value is an empty item.
class TNetArg {
 public:
  using Value =
      std::variant<std::monostate, int64_t, bool, double, std::string, TRawBytes, TItemDateTime>;

  TNetArg() = default;
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) TNetArg(I v)
      : value_(static_cast<int64_t>(v)) {}
  TNetArg(bool v) : value_(v) {}
  TNetArg(double v) : value_(v) {}
  TNetArg(char c) : value_(std::string(1, c)) {}
  TNetArg(const char* s) : value_(std::string(s)) {}
  TNetArg(std::string s) : value_(std::move(s)) {}
  TNetArg(std::string_view s) : value_(std::string(s)) {}
  TNetArg(TRawBytes b) : value_(std::move(b)) {}
  TNetArg(TItemDateTime t) : value_(t) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

using TNetArgs = std::vector<TNetArg>;

class TNetMessage;

class TNetMessageItem {
 public:
  TNetMessageItem(const TNetMessage* owner, std::string data)
      : FNetMessage(owner), FData(std::move(data)) {}

  const std::string& Data() const { return FData; }

  // Every reader decodes the data with the owning message's encoding first.
  std::string AsString() const;
  int32_t AsInteger() const { return AsIntegerDef(0); }
  int32_t AsIntegerDef(int32_t aDef) const;
  double AsFloat() const { return AsFloatDef(0); }
  double AsFloatDef(double aDef) const;  // "," reads as "."
  TDateTime AsDateTime() const { return AsDateTimeDef(0); }
  TDateTime AsDateTimeDef(TDateTime aDef) const;
  bool AsBoolean() const;  // first character "1", "A" or "T"

 private:
  const TNetMessage* FNetMessage;
  std::string FData;
};

class TNetMessage {
 public:
  explicit TNetMessage(TTypKodovaniUD aTypKodovaniUD = TTypKodovaniUD::tkNULL);
  TNetMessage(std::string_view aStrNetMessage, TNetConnection* aSocket,
              TTypKodovaniUD aTypKodovaniUD);
  TNetMessage(int aMsgNo, const TNetArgs& aArgMsg, TTypKodovaniUD aTypKodovaniUD);
  // Items point back at their message, so a message stays where it was made.
  TNetMessage(const TNetMessage&) = delete;
  TNetMessage& operator=(const TNetMessage&) = delete;

  // Parses a body (without the leading length). Items that do not fit their announced lengths end
  // the parsing; the items read so far stay.
  void SetNetMessage(std::string_view aStrNetMessage, TNetConnection* aSocket,
                     TTypKodovaniUD aTypKodovaniUD);
  // Builds the message from its number and typed values. Throws std::length_error for an item or
  // body that does not fit a 32-bit length.
  void SetNetMessage(int aMsgNo, const TNetArgs& aArgMsg, TTypKodovaniUD aTypKodovaniUD);

  // The body, preceded by its 4-byte length when aVcetnePrefixuSDelkouMsg is true.
  std::string GetNetMessage(bool aVcetnePrefixuSDelkouMsg) const;

  // Item Index (0 is the number); an empty item for any index outside the message.
  const TNetMessageItem& ReadItem(int Index) const;
  int ItemCount() const;  // number of values, never below 0
  int MsgNo() const;      // 0 when there is no number item or it is not a number
  // The message's own encoding, else its connection's, else UTF-16.
  TTypKodovaniUD TypKodovaniUD() const;
  TNetConnection* Socket() const { return FSocket; }

 private:
  std::vector<TNetMessageItem> FItemsList;
  TNetMessageItem FEmptyArg;
  TNetConnection* FSocket = nullptr;
  TTypKodovaniUD FTypKodovaniUD;
};

// Text to item bytes and back in the given encoding (tkNULL counts as UTF-16).
std::string EncodeItemText(std::string_view text, TTypKodovaniUD enc);
std::string DecodeItemText(std::string_view data, TTypKodovaniUD enc);

// A signed 32-bit little-endian length, as the framing writes it.
void AppendLength(std::string& out, int32_t length);
int32_t ReadLength(std::string_view fourBytes);

}  // namespace vardex
