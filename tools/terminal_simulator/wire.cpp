/*
 * Escapes NUL and 0xFF bytes for the terminal simulator's port stream and undoes it. NUL becomes
 * 0xFF 0x20 and 0xFF becomes 0xFF 0xFF, so "a\0b" goes out as a, FF, 20, b.
 */
#include "termsim/wire.h"

namespace termsim {

std::string EscapePortData(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '\0') {
      out += "\xFF\x20";
    } else if (c == '\xFF') {
      out += "\xFF\xFF";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UnescapePortData(std::string_view wire) {
  std::string out;
  for (size_t i = 0; i < wire.size(); ++i) {
    // A lone 0xFF in last place has nothing to pair with and is kept as data.
    if (wire[i] != '\xFF' || i + 1 == wire.size()) {
      out.push_back(wire[i]);
      continue;
    }
    char next = wire[++i];
    out.push_back(next == '\x20' ? '\0' : next);
  }
  return out;
}

}  // namespace termsim
