// Dotted IPv4 text as the control reads it: four decimal numbers separated by dots, each 0 to
// 255 (leading blanks and signs are read as scanf reads "%d"; text after the fourth is ignored).
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>

namespace ventra {

inline std::optional<std::uint32_t> ParseDottedIPv4(const char* text) {
  if (!text) return std::nullopt;
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != '.') return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*text))) return std::nullopt;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
      if (value <= 255) value = value * 10 + (*text - '0');
      ++text;
    }
    if (negative) value = -value;
    if (value < 0 || value > 255) return std::nullopt;
    address = (address << 8) | static_cast<std::uint32_t>(value);
  }
  return address;
}

}  // namespace ventra
