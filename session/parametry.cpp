/*
 * Describes each numbered terminal parameter by its kind, its default and its highest allowed
 * choice, and reads or writes those parameters in a text where parameter n sits on line n. Readers
 * split the text with RozdelNaRadky, take line n and fall back to the table's default when that
 * line is missing or malformed. Writers rebuild the whole text and put CRLF after every line.
 */
#include "session/parametry.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "session/screen_text.h"

namespace vardex {
namespace {

using D = TDruhParametru;
constexpr TPopisParametru F0{D::dpPriznak, 0, 1};  // flag, false
constexpr TPopisParametru F1{D::dpPriznak, 1, 1};  // flag, true
constexpr TPopisParametru T{D::dpText, 0, 0};
constexpr TPopisParametru V(int nejvyssi) { return {D::dpVolba, 0, nejvyssi}; }

// Entry n-1 describes parameter n. Flags accept 0 or 1, and each choice made by V defaults to 0
// and accepts 0 up to the number given to V.
constexpr std::array<TPopisParametru, kPocetParametru> kParametry{{
    F1,
    V(1),
    V(3),
    V(2),
    F0,
    F0,
    V(3),
    V(6),
    F1,
    F0,  // 1-10
    {D::dpNecteny, 0, 0},
    F0,
    F0,
    V(4),
    F0,
    T,
    V(1),
    F0,
    F0,
    F0,  // 11-20
    F0,
    F0,
    F0,
    F0,
    F0,
    F0,
    T,
    T,
    F0,
    F0,  // 21-30
    F0,
    F0,
    F1,
    F0,
    F0,
    F1,
    F0,
    F0,
    F0,
    F0,  // 31-40
    V(3),
    T,
    V(4),
    F0,
    V(2),
    V(2),  // 41-46
}};

// The typed readers go through this check, so asking for a flag as a choice, or for parameter 11
// in either way, throws instead of reading the line with the wrong rules.
const TPopisParametru& Popis(int n, TDruhParametru druh) {
  const TPopisParametru& p = PopisParametru(n);
  if (p.Druh != druh) throw std::invalid_argument("terminal parameter of another kind");
  return p;
}

}  // namespace

const TPopisParametru& PopisParametru(int n) {
  if (n < 1 || n > kPocetParametru) throw std::out_of_range("no such terminal parameter");
  return kParametry[n - 1];
}

std::string ParamText(std::string_view aParametry, int n) {
  return std::string(Trim(ParamRadek(aParametry, n)));
}

std::string ParamRadek(std::string_view aParametry, int n) {
  const std::vector<std::string> lines = RozdelNaRadky(aParametry);
  // A missing line reads as empty, and so does any n below 1 or past the end; the typed readers
  // turn that into the default.
  if (n < 1 || static_cast<size_t>(n) > lines.size()) return {};
  return lines[n - 1];
}

bool ParamPriznak(std::string_view aParametry, int n) {
  const TPopisParametru& p = Popis(n, D::dpPriznak);
  const std::string v = ParamText(aParametry, n);
  // Only an exact "1" or "0" left after trimming counts. Anything else, such as "yes" or an empty
  // line, gives the default.
  if (v == "1") return true;
  if (v == "0") return false;
  return p.Vychozi != 0;
}

int ParamVolba(std::string_view aParametry, int n) {
  const TPopisParametru& p = Popis(n, D::dpVolba);
  const std::string v = ParamText(aParametry, n);
  std::string_view digits = v;
  // One leading plus sign is skipped here, because from_chars does not accept it. Example for
  // V(3): "+2" gives 2; "2x" stops before the end and "4" is above 3, so both give the default 0.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() ||
      value < 0 || value > p.Nejvyssi) {
    return p.Vychozi;
  }
  return value;
}

std::string SetParamText(std::string_view aParametry, int n, std::string_view aHodnota) {
  return SetParamRadek(aParametry, n, Trim(aHodnota));
}

std::string SetParamRadek(std::string_view aParametry, int n, std::string_view aHodnota) {
  if (n < 1) throw std::out_of_range("no such terminal parameter");
  std::vector<std::string> lines = RozdelNaRadky(aParametry);
  // Missing lines up to n are added as empty lines, so setting n=3 in an empty text gives
  // "\r\n\r\nvalue\r\n".
  if (lines.size() < static_cast<size_t>(n)) lines.resize(n);
  lines[n - 1] = aHodnota;
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string SetParamPriznak(std::string_view aParametry, int n, bool aHodnota) {
  return SetParamText(aParametry, n, aHodnota ? "1" : "0");
}

std::string SetParamVolba(std::string_view aParametry, int n, int aHodnota) {
  return SetParamText(aParametry, n, std::to_string(aHodnota));
}

}  // namespace vardex
