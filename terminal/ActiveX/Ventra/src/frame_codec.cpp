/*
 * Encodes and decodes the frames of the terminal link. Each frame is a lead byte ('#' for control
 * and numbered frames, '@' for large ones), a second byte and a payload, ended by a zero byte.
 * ReceiveBuffer cuts the incoming stream at those zero bytes and accepts only '#' frames. The
 * parse functions take payloads apart and clip text fields to kMaxIdentityText. EscapePortData
 * keeps the zero byte out of port data, and the credit helpers map counts onto 7-bit or 8-bit
 * fields with a reserved value for -1.
 */
#include "ventra/frame_codec.h"

#include <algorithm>
#include <cstdio>

namespace ventra {

namespace {

std::string Frame(char lead, char second, std::string_view payload) {
  std::string f;
  // The payload plus the two lead bytes and the closing zero.
  f.reserve(payload.size() + 3);
  f += lead;
  f += second;
  f.append(payload);
  f += '\0';
  return f;
}

std::string Cut(std::string_view s) { return std::string(s.substr(0, kMaxIdentityText)); }

}  // namespace

std::string ControlFrame(char letter, std::string_view payload) {
  return Frame('#', letter, payload);
}

std::string NumberedFrame(int number, std::string_view payload) {
  return Frame('#', Byte7(number), payload);
}

std::string LargeFrame(char letter, std::string_view payload) {
  return Frame('@', letter, payload);
}

std::string HostClockFrame(bool first_connection, std::int64_t unix_seconds, const std::tm& local) {
  char text[128];
  // Space-separated decimals: Unix seconds, then local hour, minute and second, the year counted
  // from 2000, the month 0 to 11 and the day.
  std::snprintf(text, sizeof text, "%u %u %u %u %u %u %u", static_cast<unsigned>(unix_seconds),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(local.tm_year - 100),
                static_cast<unsigned>(local.tm_mon), static_cast<unsigned>(local.tm_mday));
  // 'F' marks the first connection and 'I' a later one.
  return ControlFrame(first_connection ? 'F' : 'I', text);
}

std::string HostSecondsFrame(bool first_connection, std::int64_t unix_seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u   ", static_cast<unsigned>(unix_seconds));
  return ControlFrame(first_connection ? 'f' : 'i', text);
}

std::string FirstField(std::string_view payload, std::size_t* next) {
  std::size_t cr = payload.find('\r');
  // Points *next past the carriage return, or to the end when there is none.
  if (next) *next = cr == std::string_view::npos ? payload.size() : cr + 1;
  return Cut(payload.substr(0, cr));
}

Greeting ParseGreeting(std::string_view payload) {
  Greeting g;
  // The first 12 bytes are the identifier, or fewer when the payload is shorter. Name, version and
  // date follow, separated by carriage returns and each clipped; fields that are missing at the
  // end stay empty.
  g.identifier = std::string(payload.substr(0, 12));
  std::string_view rest = payload.substr(std::min<std::size_t>(12, payload.size()));
  std::size_t cr = rest.find('\r');
  g.name = Cut(rest.substr(0, cr));
  if (cr == std::string_view::npos) return g;
  rest.remove_prefix(cr + 1);
  cr = rest.find('\r');
  g.version = Cut(rest.substr(0, cr));
  if (cr == std::string_view::npos) return g;
  rest.remove_prefix(cr + 1);
  g.date = Cut(rest.substr(0, rest.find('\r')));
  return g;
}

std::optional<Acknowledgement> ParseAcknowledgement(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  Acknowledgement ack;
  // The payload length alone decides which fields are read; absent ones keep the defaults of
  // Acknowledgement, and inputs keeps only four bits.
  ack.number = Value7(payload[0]);
  if (payload.size() >= 2) ack.inputs = Value7(payload[1]) & 0x0F;
  if (payload.size() >= 4) ack.credits[0] = DecodeCredit14(payload[2], payload[3]);
  if (payload.size() >= 6) ack.credits[1] = DecodeCredit14(payload[4], payload[5]);
  if (payload.size() >= 7) ack.credits[2] = DecodeCredit8(payload[6]);
  return ack;
}

TerminalModel ParseModel(std::string_view payload) {
  std::size_t next = 0;
  TerminalModel m;
  m.model = FirstField(payload, &next);
  if (next < payload.size()) m.driver = FirstField(payload.substr(next));
  return m;
}

std::optional<PortData> ParsePortData(std::string_view payload) {
  if (payload.size() < 3 || payload[0] != 'D') return std::nullopt;
  PortData d;
  d.port = Value7(payload[1]);
  // A form byte below 0x80 means no form and gives -1.
  d.form_id = Unsigned(payload[2]) >= 0x80 ? Value7(payload[2]) : -1;
  d.bytes = UnescapePortData(payload.substr(3));
  return d;
}

std::string GreetingPayload(const Greeting& g) {
  // The inverse of ParseGreeting only when the identifier is exactly 12 bytes long.
  return g.identifier + g.name + '\r' + g.version + '\r' + g.date;
}

void ReceiveBuffer::Append(std::string_view bytes) {
  // A chunk that would overflow discards what is held, since no frame can be that long. A chunk
  // larger than the whole buffer is dropped as well; otherwise it starts the buffer over.
  if (fill_ + bytes.size() > kCapacity) {
    fill_ = 0;  // cannot hold a frame of that size: it is garbage
    if (bytes.size() > kCapacity) return;
  }
  std::copy(bytes.begin(), bytes.end(), buf_.begin() + fill_);
  fill_ += bytes.size();
}

ReceiveBuffer::Result ReceiveBuffer::Next(std::string& frame) {
  if (fill_ == 0) return Result::kIncomplete;
  const char* begin = buf_.data();
  const char* nul = std::find(begin, begin + fill_, '\0');
  std::size_t text = static_cast<std::size_t>(nul - begin);
  // A frame must start with '#', be non-empty and hold at most kMaxFrameText bytes before its
  // zero; otherwise all held bytes are discarded. The length test also catches an overlong frame
  // before its zero has arrived.
  if (text == 0 || text > kMaxFrameText || buf_[0] != '#') {
    fill_ = 0;
    return Result::kGarbage;
  }
  if (nul == begin + fill_) return Result::kIncomplete;
  frame.assign(begin, text);
  // The rest of the buffer moves to the front, so the next frame starts at offset 0.
  std::copy(begin + text + 1, begin + fill_, buf_.begin());
  fill_ -= text + 1;
  return Result::kFrame;
}

// 0x00 becomes 0xFF 0x20 and 0xFF is doubled, so the escaped data holds no zero byte to end the
// frame early: 41 00 FF gives 41 FF 20 FF FF.
std::string EscapePortData(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (char c : raw) {
    if (c == '\0') {
      out += '\xFF';
      out += '\x20';
    } else if (c == '\xFF') {
      out += '\xFF';
      out += '\xFF';
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapePortData(std::string_view wire) {
  std::string out;
  out.reserve(wire.size());
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != '\xFF') {
      out += wire[i];
      continue;
    }
    // A lone 0xFF at the end is dropped; 0xFF followed by any byte other than 0x20 yields that
    // byte.
    if (++i == wire.size()) break;
    out += wire[i] == '\x20' ? '\0' : wire[i];
  }
  return out;
}

// Two 7-bit values with the low one first. 127 in both means -1; otherwise the value is hi*128+lo,
// so 3 and 2 give 259.
int DecodeCredit14(char low, char high) {
  int lo = Value7(low), hi = Value7(high);
  if (lo == 127 && hi == 127) return -1;
  return hi * 128 + lo;
}

// 255 is reserved for -1.
int DecodeCredit8(char b) { return Unsigned(b) == 255 ? -1 : Unsigned(b); }

std::string EncodeCredit14(int credit) {
  if (credit < 0) return std::string{Byte7(127), Byte7(127)};
  // Capped at 127*128+126 = 16382, so a count never produces the 127, 127 pair that means -1.
  credit = std::min(credit, 127 * 128 + 126);
  return std::string{Byte7(credit & 0x7F), Byte7(credit >> 7)};
}

char EncodeCredit8(int credit) {
  if (credit < 0) return '\xFF';
  // Counts are clamped to 1..254, which keeps out the zero byte and the 255 of -1: 0 is sent as 1
  // and 300 as 254.
  return static_cast<char>(std::clamp(credit, 1, 254));
}

}  // namespace ventra
