/*
 * Folds section and key names for comparison and parses integer text. On top of that it builds the
 * integer, boolean and existence queries of TCustomIniFile from the virtual ReadString,
 * WriteString and ReadSection, so a concrete store supplies only the string operations.
 */
#include "strini/custom_ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vardex {

bool SameIniName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldIniChar(a[i]) != FoldIniChar(b[i])) return false;
  }
  return true;
}

std::string FoldIniName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldIniChar(c);
  return folded;
}

// Only spaces and tabs are trimmed. The running value is checked against UINT_MAX after every
// digit, so it cannot overflow long long. A bare sign fails, and "0x" alone is read as decimal and
// fails on the x.
bool TryParseIniInteger(const std::string& text, int& out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  std::string s = text.substr(b, e - b + 1);
  bool negative = false;
  size_t pos = 0;
  if (s[pos] == '-' || s[pos] == '+') negative = s[pos++] == '-';
  int base = 10;
  if (s.size() - pos > 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= s.size()) return false;
  long long value = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * base + digit;
    if (value > static_cast<long long>(UINT_MAX)) return false;
  }
  if (negative) value = -value;
  // A hexadecimal value fills all 32 bits: 0xFFFFFFFF is -1.
  if (base == 16 && !negative && value > INT_MAX) value -= 1LL << 32;
  // Decimal text beyond the int range fails here: 2147483648 is refused and -2147483648 passes.
  // Negative hexadecimal is plain negation, so -0x10 gives -16.
  if (value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int value;
  // The empty default fails to parse, so a missing key also yields def.
  return TryParseIniInteger(ReadString(section, key, ""), value) ? value : def;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // def goes in as 1 or 0, so a missing or unparsable value returns def itself; "2" or "-1" reads
  // as true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TCustomIniFile::SectionExists(const std::string& section) const {
  std::vector<std::string> names;
  ReadSection(section, names);
  // A section counts as present only when ReadSection reports at least one name in it.
  return !names.empty();
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::vector<std::string> names;
  ReadSection(section, names);
  for (const std::string& name : names) {
    if (SameIniName(name, key)) return true;
  }
  return false;
}

}  // namespace vardex
