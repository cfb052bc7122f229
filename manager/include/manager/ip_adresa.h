// A terminal's IP address as the terminal list stores it and the service matches it: four groups
// of three digits, "127.077.000.005". The terminal editor lets a group be typed short ("127.77.0.5"
// leaves blanks in the field); its digits keep their value.
#pragma once

#include <string>
#include <string_view>

namespace vardex {

enum class TStavIP { siPrazdna, siNeuplna, siNad255, siPlatna };

struct TRozborIP {
  TStavIP Stav = TStavIP::siPrazdna;
  std::string Adresa;  // the stored form; only for siPlatna
  int PosledniSkupina = -1;
};

// Four groups separated by dots, each of up to three digits among blanks. No digit at all is
// empty; a group without a digit, a character that is neither, or another number of groups is
// incomplete.
TRozborIP RozeberIP(std::string_view aText);

// The stored form of an address for comparing two of them; a text that is no address stays as
// it is, trimmed.
std::string PorovnavaciIP(std::string_view aText);

}  // namespace vardex
