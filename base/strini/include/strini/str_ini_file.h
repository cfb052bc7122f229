// TStrIniFile: INI-formatted settings held in memory. Filled from a text or a file, read and
// changed through the usual INI operations and turned back into text; nothing reaches the disk
// unless the owner saves it. Section and key names compare without regard to letter case.
//
// Not synchronised: a store that is filled once and only read afterwards may be read from any
// number of threads (reads touch no mutable state).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "strini/custom_ini_file.h"
#include "strini/date_time.h"

namespace vardex {

enum class TTextEncoding {
  teUTF8,     // UTF-8 without byte-order mark
  teUTF8BOM,  // UTF-8 with byte-order mark
  teUTF16LE,  // UTF-16 little endian with byte-order mark
};

class TStrIniFile : public TCustomIniFile {
 public:
  explicit TStrIniFile(std::string_view text = {});

  void SetString(std::string_view text);
  void SetStrings(const std::vector<std::string>& lines);
  std::string GetString() const;
  void GetStrings(std::vector<std::string>& lines) const;

  // File system errors raise std::system_error.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name,
                  TTextEncoding encoding = TTextEncoding::teUTF8) const;

  void UpdateFile() override {}
  void Clear();

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& key,
                   const std::string& value) override;
  void DeleteKey(const std::string& section, const std::string& key) override;
  void EraseSection(const std::string& section) override;
  // Empty prefix: clears everything. Otherwise removes every section whose name begins with the
  // prefix (equals true) or does not (equals false); the prefix test is case-sensitive.
  void EraseSections(const std::string& prefix, bool equals);
  void ReadSection(const std::string& section, std::vector<std::string>& names) const override;
  void ReadSections(std::vector<std::string>& sections) const override;
  void ReadSectionValues(const std::string& section,
                         std::vector<std::string>& lines) const override;
  void WriteSectionValues(const std::string& section, const std::vector<std::string>& lines);

  double ReadFloat(const std::string& section, const std::string& key, double def) const;
  void WriteFloat(const std::string& section, const std::string& key, double value);
  TDateTime ReadDateTime(const std::string& section, const std::string& key, TDateTime def) const;
  TDateTime ReadDate(const std::string& section, const std::string& key, TDateTime def) const;
  TDateTime ReadTime(const std::string& section, const std::string& key, TDateTime def) const;
  void WriteDate(const std::string& section, const std::string& key, TDateTime value);
  void WriteDateTime(const std::string& section, const std::string& key, TDateTime value);
  void WriteTime(const std::string& section, const std::string& key, TDateTime value);

  // The content was changed since it was last set from a text.
  bool BylaZmenaDat() const { return FBylaZmenaDat; }

  // The stored form of a value and back.
  static std::string EncodeValue(std::string_view value);
  static std::string DecodeValue(std::string_view stored);
  // The date-time text rules of ReadDateTime; false when the text does not parse.
  static bool TryParseDateTime(std::string_view text, TDateTime& out);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;                 // "name=value", as stored
    std::unordered_map<std::string, size_t> index;  // folded name -> first line of that name
    void Reindex();
    const std::string* FindValue(const std::string& key) const;  // stored text after "="
  };

  const Section* FindSection(const std::string& name) const;
  Section* FindSection(const std::string& name);
  Section& SectionForWrite(const std::string& name);
  void ReindexSections();
  void ParseLines(const std::vector<std::string_view>& lines);

  std::vector<Section> FSections;
  std::unordered_map<std::string, size_t> FSectionIndex;  // folded name -> first section
  bool FBylaZmenaDat = false;
};

}  // namespace vardex
