// Terminal parameters: a text of numbered lines (line N holds parameter N) that switches the
// features of a terminal's session. Each parameter is a flag ("0"/"1"), a choice among small
// integers, or a text; an unreadable or missing value reads as the parameter's default.
#pragma once

#include <string>
#include <string_view>

namespace vardex {

enum TParametr : int {
  ppVstupKlavesnice = 1,             // identification typed on the keyboard
  ppZpusobPrihlaseni = 2,            // 0 personal number, 1 external code
  ppPracovniRezim = 3,               // 0 start/end, 1 end only, 2 assign external codes, 3 none
  ppProstoje = 4,                    // 0 none, 1 chosen from a list, 2 by bar code
  ppOperOpravitelneZmetky = 5,       // operations: repairable scrap
  ppOperNeopravitelneZmetky = 6,     // operations: irreparable scrap
  ppOperKodZavady = 7,               // operations: defect codes 0 none, 1 required, 2/3 allowed
  ppOperOdpracovanyCas = 8,          // operations: worked time 0 none, 1-3 units, 4-6 time wage
  ppVstupSnimacCarKodu = 9,          // identification from the bar-code scanner
  ppVstupCteckaKaret = 10,           // identification from the card reader
  ppNepouzity = 11,                  // not read
  ppOperPripravnyCasJednou = 12,     // operations: set-up time only once
  ppRezimViceStrojoveObsluhy = 13,   // multi-machine operation mode
  ppOperZiveMnozstvi = 14,           // operations: live quantity 0-4
  ppOperZmetkyIO = 15,               // operations: scrap IO
  ppOperKalendarPreruseni = 16,      // operations: interruption calendar
  ppOperTypEvidMnozstvi = 17,        // operations: quantity in 0 pieces, 1 operations
  ppGenerovatVydejkuMaterialu = 18,  // stock documents (read by the document generation)
  ppRealizovatVydejky = 19,
  ppGenerovatPrijemkuNeopravZmetku = 20,
  ppRealizovatPrijemkuNeopravZmetku = 21,
  ppGenerovatPrijemkuNaSklad = 22,
  ppRealizovatPrijemkuNaSklad = 23,
  ppGenerovatPrijemkuVedlProduktu = 24,
  ppRealizovatPrijemkuVedlProduktu = 25,
  ppPrimyPrevodDoNadrizenehoCelku = 26,
  ppOperPrefixZavad = 27,             // operations: defect code prefix
  ppOperPrefixProstoju = 28,          // operations: downtime code prefix
  ppProstojePoOperacich = 29,         // downtimes per operation (needs 4 not 0 and 13)
  ppOperStroj = 30,                   // operations: record the machine
  ppGenerovatVydejkuPolotovaru = 31,  // stock documents: semi-product issue
  ppRezimViceLidiNaOperaci = 32,      // several people per operation mode
  ppAutomatickeOdhlasovani = 33,      // automatic logout after each action
  ppOperPracovniSmena = 34,           // operations: record the work shift
  ppOperRezimRozpisuZavad = 35,       // operations: defect breakdown mode
  ppPovolitEvidenciOperaci = 36,      // allow the evidence of operations
  ppPovolitEvidenciKooperaci = 37,    // allow the evidence of cooperation
  ppKoopOpravitelneZmetky = 38,       // cooperation: repairable scrap
  ppKoopZmetkyIO = 39,                // cooperation: scrap IO
  ppKoopNeopravitelneZmetky = 40,     // cooperation: irreparable scrap
  ppKoopKodZavady = 41,               // cooperation: defect codes, as 7
  ppKoopPrefixZavad = 42,             // cooperation: defect code prefix
  ppKoopZiveMnozstvi = 43,            // cooperation: live quantity, as 14
  ppKoopRezimRozpisuZavad = 44,       // cooperation: defect breakdown mode
  ppOperVyrobniCislo = 45,            // operations: serial number 0 none, 1 allowed, 2 required
  ppKoopVyrobniCislo = 46,            // cooperation: serial number, as 45
};

constexpr int kPocetParametru = 46;

enum class TDruhParametru { dpNecteny, dpPriznak, dpVolba, dpText };

struct TPopisParametru {
  TDruhParametru Druh;
  int Vychozi;   // flags: 0 or 1; choices: the default value
  int Nejvyssi;  // choices: the allowed values are 0 to Nejvyssi
};

// The kind, default and allowed values of parameter n (1 to 46); throws std::out_of_range else.
const TPopisParametru& PopisParametru(int n);

// Line n (from 1) of the parameters text, trimmed; empty when missing.
std::string ParamText(std::string_view aParametry, int n);
// Line n as it is stored, blanks included; empty when missing.
std::string ParamRadek(std::string_view aParametry, int n);
// Flag n: "1" true, "0" false, anything else the default. Throws when n is not a flag.
bool ParamPriznak(std::string_view aParametry, int n);
// Choice n: a decimal integer among the allowed values, else the default. Throws when n is not
// a choice.
int ParamVolba(std::string_view aParametry, int n);

// The parameters text with line n set to the trimmed value (empty lines appended first when the
// text is shorter); lines are joined by CR LF.
std::string SetParamText(std::string_view aParametry, int n, std::string_view aHodnota);
// The same with the value as given, blanks included.
std::string SetParamRadek(std::string_view aParametry, int n, std::string_view aHodnota);
std::string SetParamPriznak(std::string_view aParametry, int n, bool aHodnota);
std::string SetParamVolba(std::string_view aParametry, int n, int aHodnota);

}  // namespace vardex
