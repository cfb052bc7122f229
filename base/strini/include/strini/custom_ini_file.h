// The abstract INI-file interface: string operations are left to the concrete store, the typed
// integer and boolean operations are built on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardex {

class TCustomIniFile {
 public:
  virtual ~TCustomIniFile() = default;

  virtual std::string ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const = 0;
  virtual void WriteString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
  virtual void ReadSection(const std::string& section, std::vector<std::string>& names) const = 0;
  virtual void ReadSections(std::vector<std::string>& sections) const = 0;
  virtual void ReadSectionValues(const std::string& section,
                                 std::vector<std::string>& lines) const = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& key) = 0;
  virtual void UpdateFile() = 0;

  // Decimal, or hexadecimal with a "0x" prefix; an unparsable or out-of-range value gives `def`.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Any non-zero integer reads as true; written as "1" and "0".
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
};

// Section and key names compare without regard to the letter case of ASCII letters; other
// characters (UTF-8 sequences included) compare exactly.
inline char FoldIniChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool SameIniName(std::string_view a, std::string_view b);
std::string FoldIniName(std::string_view name);

// The integer text rules of ReadInteger, for callers that hold a value already.
bool TryParseIniInteger(const std::string& text, int& out);

}  // namespace vardex
