// Byte-level helpers of the terminal wire protocol, shared by the simulated terminal and its
// tests. Frames end with one NUL; numbers that travel in one byte are 7-bit values with bit 7 set.
#pragma once

#include <string>
#include <string_view>

namespace termsim {

inline constexpr size_t kMaxTerminalFrame = 64;  // a frame from the terminal, without its NUL
inline constexpr size_t kMaxLargeFrame = 511;    // a large frame from the host, without its NUL
inline constexpr int kQueueSlots = 32;

inline char Byte7(int n) { return static_cast<char>((n & 0x7F) | 0x80); }
inline int Value7(char c) { return static_cast<unsigned char>(c) & 0x7F; }
inline int Modulo128(int n) { return ((n % 128) + 128) % 128; }

// Port data escaping: 0x00 travels as 0xFF 0x20 and 0xFF as 0xFF 0xFF.
std::string EscapePortData(std::string_view raw);
// The reverse; 0xFF before any other byte is dropped and that byte kept.
std::string UnescapePortData(std::string_view wire);

}  // namespace termsim
