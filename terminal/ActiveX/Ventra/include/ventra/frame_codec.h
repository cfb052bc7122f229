// Byte-level pieces of the terminal wire protocol, shared by the terminal server and the
// terminal simulator. Wire bytes are 8-bit characters held in std::string; a frame ends with one
// NUL that never occurs inside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ventra {

constexpr std::size_t kMaxFrameText = 64;      // a frame received from a terminal, before its NUL
constexpr std::size_t kMaxNumberedFrame = 64;  // a numbered frame the host sends, with its NUL
constexpr std::size_t kMaxLargeFrame = 511;    // a large frame, before its NUL

// A 7-bit value travels as one byte with bit 7 set, so it can never be NUL.
constexpr char Byte7(int v) { return static_cast<char>((v & 0x7F) | 0x80); }
constexpr int Value7(char c) { return static_cast<unsigned char>(c) & 0x7F; }
constexpr int Unsigned(char c) { return static_cast<unsigned char>(c); }

// "#", letter, payload, NUL: sent once, neither numbered nor acknowledged.
std::string ControlFrame(char letter, std::string_view payload);
// "#", (number | 0x80), payload, NUL.
std::string NumberedFrame(int number, std::string_view payload);
// "@", letter, payload, NUL: host to terminal only.
std::string LargeFrame(char letter, std::string_view payload);

// The two frames the host sends right after connecting: the clock ("#F"/"#I" on the first/later
// connection) and the seconds ("#f"/"#i").
std::string HostClockFrame(bool first_connection, std::int64_t unix_seconds, const std::tm& local);
std::string HostSecondsFrame(bool first_connection, std::int64_t unix_seconds);

// A terminal's greeting ("#F"/"#I" from the terminal): identifier, name [CR version [CR date]].
struct Greeting {
  std::string identifier;
  std::string name;
  std::string version = "N/A";
  std::string date = "N/A";
};
constexpr std::size_t kMaxIdentityText = 20;  // longer names, versions, descriptions are cut
Greeting ParseGreeting(std::string_view payload);
std::string GreetingPayload(const Greeting& greeting);

// Text of the first CR-delimited part, cut to kMaxIdentityText (the "S" frame).
std::string FirstField(std::string_view payload, std::size_t* next = nullptr);

// The payloads of the other frames a terminal sends. A payload is what follows the frame's two
// leading bytes; the decoders take any bytes at all: a payload too short for its frame decodes to
// nothing, never to a fault.

// Control frame "A": the acknowledged number, then the inputs and the port credits as far as the
// payload reaches.
struct Acknowledgement {
  int number = 0;
  std::optional<int> inputs;  // the four digital inputs, 0 to 15
  std::array<std::optional<int>, 3> credits;
};
std::optional<Acknowledgement> ParseAcknowledgement(std::string_view payload);

// Control frame "V": the model name and, after CR, the display driver (cut like FirstField).
struct TerminalModel {
  std::string model;
  std::string driver;
};
TerminalModel ParseModel(std::string_view payload);

// Numbered frame "D": port, form identifier (-1 for none) and the unescaped port bytes.
struct PortData {
  int port = 0;
  int form_id = -1;
  std::string bytes;
};
std::optional<PortData> ParsePortData(std::string_view payload);

// Cuts frames out of the received byte stream. Garbage (a frame that is empty, too long or does
// not begin with "#") empties the whole buffer; the resend rules recover what it held.
class ReceiveBuffer {
 public:
  static constexpr std::size_t kCapacity = 1024;
  enum class Result { kFrame, kIncomplete, kGarbage };

  void Append(std::string_view bytes);
  Result Next(std::string& frame);  // frame: its text without the NUL
  void Clear() { fill_ = 0; }
  std::size_t size() const { return fill_; }

 private:
  std::array<char, kCapacity> buf_{};
  std::size_t fill_ = 0;
};

// Port data: 0x00 travels as 0xFF 0x20 and 0xFF as 0xFF 0xFF.
std::string EscapePortData(std::string_view raw);
// 0xFF before any other byte is dropped and that byte kept; a trailing lone 0xFF is dropped.
std::string UnescapePortData(std::string_view wire);

// Port credits in the "A" frame: ports 0 and 1 in two 7-bit halves, low first (both 127 = port
// not available, -1); port 2 in one byte (255 = not available).
int DecodeCredit14(char low, char high);
int DecodeCredit8(char b);
std::string EncodeCredit14(int credit);
char EncodeCredit8(int credit);

}  // namespace ventra
