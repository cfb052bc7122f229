/*
 * Parses dotted address text, ignoring spaces, into a state, the last group's value and a form
 * padded to three digits per group. PorovnavaciIP uses that form, whose plain text order matches
 * the numeric order, or else the trimmed text.
 */
#include "manager/ip_adresa.h"

#include <vector>

namespace vardex {

TRozborIP RozeberIP(std::string_view aText) {
  TRozborIP r;
  std::vector<std::string> groups(1);
  bool anyDigit = false, foreign = false;
  for (const char c : aText) {
    if (c == '.') {
      groups.emplace_back();
    } else if (c >= '0' && c <= '9') {
      groups.back() += c;
      anyDigit = true;
    } else if (c != ' ') {
      foreign = true;
    }
  }
  // Text of spaces only returns r untouched. Anything else is incomplete until four non-empty
  // digit groups pass.
  if (!anyDigit && !foreign) return r;
  r.Stav = TStavIP::siNeuplna;
  if (foreign || groups.size() != 4) return r;
  std::string address;
  for (const std::string& g : groups) {
    if (g.empty()) return r;
    // Leading zeros are dropped, but one remains for a group of zeros: "007" gives "7" and "000"
    // gives "0".
    const size_t first = std::min(g.find_first_not_of('0'), g.size() - 1);
    const std::string digits = g.substr(first);
    if (digits.size() > 3 || std::stoi(digits) > 255) {
      r.Stav = TStavIP::siNad255;
      return r;
    }
    r.PosledniSkupina = std::stoi(digits);
    if (!address.empty()) address += '.';
    address += std::string(3 - digits.size(), '0') + digits;
  }
  r.Stav = TStavIP::siPlatna;
  r.Adresa = std::move(address);
  return r;
}

std::string PorovnavaciIP(std::string_view aText) {
  TRozborIP r = RozeberIP(aText);
  if (r.Stav == TStavIP::siPlatna) return r.Adresa;
  const size_t b = aText.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(aText.substr(b, aText.find_last_not_of(' ') - b + 1));
}

}  // namespace vardex
