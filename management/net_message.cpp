/*
 * Builds, frames and parses management messages and reads their items as typed values. Building
 * turns each TNetArg into item bytes: numbers, booleans, floats and date-times become text in the
 * message encoding, and raw bytes stay as they are. GetNetMessage writes each item after its
 * little-endian length, with the body length in front when asked. Parsing cuts a body back into
 * items. Items keep a pointer to their message, so every reader decodes with the message's
 * effective encoding: its own, else its connection's, else UTF-16.
 */
#include "management/net_message.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "management/net_connection.h"
#include "management/text_codec.h"

namespace vardex {
namespace {

// Only spaces and tabs are stripped, so a number surrounded by any other whitespace reads as the
// default.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// General form with up to 15 significant digits, "." as separator, exponent as "E-5" / "E20".
std::string FormatFloat(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  const auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  // Example: to_chars gives "1e-05" for 0.00001 and "1e+20" for 1e20; these become "1E-5" and
  // "1E20". A positive sign is dropped and leading exponent zeros are stripped, keeping at least
  // one digit.
  std::string_view exp = std::string_view(s).substr(e + 1);
  const bool negative = exp.front() == '-';
  exp.remove_prefix(1);  // the sign to_chars always writes
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "E" + (negative ? "-" : "") + std::string(exp);
}

std::string ItemData(const TNetArg& arg, TTypKodovaniUD enc) {
  struct Visitor {
    TTypKodovaniUD enc;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t v) const { return EncodeItemText(std::to_string(v), enc); }
    std::string operator()(bool v) const { return EncodeItemText(v ? "1" : "0", enc); }
    std::string operator()(double v) const { return EncodeItemText(FormatFloat(v), enc); }
    std::string operator()(const std::string& v) const { return EncodeItemText(v, enc); }
    // Raw bytes bypass EncodeItemText, so they are identical in either encoding.
    std::string operator()(const TRawBytes& v) const { return v.Bytes; }
    std::string operator()(const TItemDateTime& v) const {
      return EncodeItemText(FormatItemDateTime(v.Value), enc);
    }
  };
  return std::visit(Visitor{enc}, arg.value());
}

}  // namespace

std::string EncodeItemText(std::string_view text, TTypKodovaniUD enc) {
  // tkNULL and tkUnicode both produce UTF-16LE; UTF-8 text passes through as it is.
  return enc == TTypKodovaniUD::tkUTF8 ? std::string(text) : Utf8ToUtf16le(text);
}

std::string DecodeItemText(std::string_view data, TTypKodovaniUD enc) {
  // UTF-8 data is decoded and encoded again, so invalid sequences come out as U+FFFD instead of
  // passing through.
  return enc == TTypKodovaniUD::tkUTF8 ? EncodeUtf8(DecodeUtf8(data)) : Utf16leToUtf8(data);
}

void AppendLength(std::string& out, int32_t length) {
  // The unsigned cast keeps the bit pattern, so -1 is written as four 0xFF bytes, lowest byte
  // first.
  const auto u = static_cast<uint32_t>(length);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((u >> shift) & 0xFF);
}

int32_t ReadLength(std::string_view b) {
  uint32_t u = 0;
  // Bytes 3 down to 0 are shifted in, so byte 0 ends lowest. The caller must supply at least four
  // bytes.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(b[i]);
  return static_cast<int32_t>(u);
}

// --- TNetMessageItem ---

std::string TNetMessageItem::AsString() const {
  return DecodeItemText(FData, FNetMessage->TypKodovaniUD());
}

int32_t TNetMessageItem::AsIntegerDef(int32_t aDef) const {
  const std::string text = AsString();
  std::string_view s = TrimBlanks(text);
  // from_chars rejects a leading plus, so it is dropped first. The whole trimmed text must be
  // consumed, so "12x", an empty item or a value beyond int32 all give aDef.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int32_t v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return aDef;
  return v;
}

double TNetMessageItem::AsFloatDef(double aDef) const {
  std::string text = AsString();
  // Commas become dots, so "1,5" reads as 1.5. Infinity and NaN text give aDef through the
  // isfinite check.
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return aDef;
  }
  return v;
}

TDateTime TNetMessageItem::AsDateTimeDef(TDateTime aDef) const {
  return ParseItemDateTime(AsString()).value_or(aDef);
}

bool TNetMessageItem::AsBoolean() const {
  const std::string s = AsString();
  // Only the first character counts, and case matters: "True" and "1x" are true, while "t" and
  // "yes" are false.
  return !s.empty() && (s[0] == '1' || s[0] == 'A' || s[0] == 'T');
}

// --- TNetMessage ---

TNetMessage::TNetMessage(TTypKodovaniUD aTypKodovaniUD)
    : FEmptyArg(this, {}), FTypKodovaniUD(aTypKodovaniUD) {}

TNetMessage::TNetMessage(std::string_view aStrNetMessage, TNetConnection* aSocket,
                         TTypKodovaniUD aTypKodovaniUD)
    : TNetMessage(aTypKodovaniUD) {
  SetNetMessage(aStrNetMessage, aSocket, aTypKodovaniUD);
}

TNetMessage::TNetMessage(int aMsgNo, const TNetArgs& aArgMsg, TTypKodovaniUD aTypKodovaniUD)
    : TNetMessage(aTypKodovaniUD) {
  SetNetMessage(aMsgNo, aArgMsg, aTypKodovaniUD);
}

void TNetMessage::SetNetMessage(std::string_view body, TNetConnection* aSocket,
                                TTypKodovaniUD aTypKodovaniUD) {
  FItemsList.clear();
  FSocket = aSocket;
  FTypKodovaniUD = aTypKodovaniUD;
  while (body.size() >= 4) {
    const int32_t n = ReadLength(body);
    // Each item needs four length bytes and then n data bytes. A negative length, or one running
    // past the body, stops parsing. Fewer than four trailing bytes are ignored.
    if (n < 0 || body.size() - 4 < static_cast<size_t>(n)) break;
    FItemsList.emplace_back(this, std::string(body.substr(4, n)));
    body.remove_prefix(4 + static_cast<size_t>(n));
  }
}

void TNetMessage::SetNetMessage(int aMsgNo, const TNetArgs& aArgMsg,
                                TTypKodovaniUD aTypKodovaniUD) {
  FItemsList.clear();
  FSocket = nullptr;
  FTypKodovaniUD = aTypKodovaniUD;
  // The effective encoding is used. FSocket was just cleared, so tkNULL means UTF-16 here.
  const TTypKodovaniUD enc = TypKodovaniUD();
  FItemsList.emplace_back(this, EncodeItemText(std::to_string(aMsgNo), enc));
  // bodySize counts four length bytes per item and is checked after each value, so the int32_t
  // casts in GetNetMessage cannot wrap. The items are cleared before throwing, leaving an empty
  // message.
  size_t bodySize = 4 + FItemsList.back().Data().size();
  for (const TNetArg& arg : aArgMsg) {
    std::string data = ItemData(arg, enc);
    bodySize += 4 + data.size();
    if (bodySize > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      FItemsList.clear();
      throw std::length_error("management message too long");
    }
    FItemsList.emplace_back(this, std::move(data));
  }
}

std::string TNetMessage::GetNetMessage(bool aVcetnePrefixuSDelkouMsg) const {
  size_t bodySize = 0;
  for (const auto& item : FItemsList) bodySize += 4 + item.Data().size();
  std::string out;
  out.reserve(bodySize + 4);
  // The prefix counts only the body, not its own four bytes.
  if (aVcetnePrefixuSDelkouMsg) AppendLength(out, static_cast<int32_t>(bodySize));
  for (const auto& item : FItemsList) {
    AppendLength(out, static_cast<int32_t>(item.Data().size()));
    out += item.Data();
  }
  return out;
}

const TNetMessageItem& TNetMessage::ReadItem(int Index) const {
  // FEmptyArg belongs to this message, so an index out of range still decodes with the message's
  // encoding and reads as empty or the default.
  if (Index < 0 || static_cast<size_t>(Index) >= FItemsList.size()) return FEmptyArg;
  return FItemsList[Index];
}

int TNetMessage::ItemCount() const {
  // Item 0 is the number, so a message holding only its number has 0 values.
  return FItemsList.empty() ? 0 : static_cast<int>(FItemsList.size()) - 1;
}

int TNetMessage::MsgNo() const { return ReadItem(0).AsIntegerDef(0); }

TTypKodovaniUD TNetMessage::TypKodovaniUD() const {
  if (FTypKodovaniUD != TTypKodovaniUD::tkNULL) return FTypKodovaniUD;
  return FSocket != nullptr ? FSocket->TypKodovaniUD() : TTypKodovaniUD::tkUnicode;
}

}  // namespace vardex
