/*
 * Keeps INI text as a list of sections. Each section holds its lines verbatim as "name=value",
 * plus a map from the case-folded name to the first line of that name; a second map finds the
 * first section of each folded name. ParseLines rebuilds both maps from text and clears the change
 * flag, and each mutating method sets the flag. Every removal shifts positions and so rebuilds the
 * affected map. Values are escaped on write and unescaped on read, and the float and date-time
 * accessors add fixed text formats on top of ReadString and WriteString.
 */
#include "strini/str_ini_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "strini/text.h"
#include "strini/text_file.h"

namespace vardex {
namespace {

// Lines end at CR LF, LF or a lone CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // A final terminator adds no empty line, but two terminators in a row do: "a\r\nb\rc\n" gives a,
  // b, c, and "\n\n" gives two empty lines. The views point into text.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

bool ParseDigits(std::string_view text, size_t pos, size_t count, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::string FormatDate(const DateTimeParts& p) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", p.year, p.month, p.day);
  return buffer;
}

std::string FormatTime(const DateTimeParts& p) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return buffer;
}

}  // namespace

// Lines without "=" are not indexed, and emplace keeps the earliest line for a repeated name.
// Names are folded here but not trimmed.
void TStrIniFile::Section::Reindex() {
  index.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq != std::string::npos)
      index.emplace(FoldIniName(std::string_view(lines[i]).substr(0, eq)), i);
  }
}

const std::string* TStrIniFile::Section::FindValue(const std::string& key) const {
  const auto it = index.find(FoldIniName(key));
  return it == index.end() ? nullptr : &lines[it->second];
}

TStrIniFile::TStrIniFile(std::string_view text) { SetString(text); }

const TStrIniFile::Section* TStrIniFile::FindSection(const std::string& name) const {
  const auto it = FSectionIndex.find(FoldIniName(name));
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

TStrIniFile::Section* TStrIniFile::FindSection(const std::string& name) {
  const auto it = FSectionIndex.find(FoldIniName(name));
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

// A new section may reallocate FSections, so no Section reference or pointer taken before this
// call may be used after it.
TStrIniFile::Section& TStrIniFile::SectionForWrite(const std::string& name) {
  if (Section* s = FindSection(name)) return *s;
  FSections.push_back(Section{name, {}, {}});
  FSectionIndex.emplace(FoldIniName(name), FSections.size() - 1);
  return FSections.back();
}

void TStrIniFile::ReindexSections() {
  FSectionIndex.clear();
  for (size_t i = 0; i < FSections.size(); ++i) {
    FSectionIndex.emplace(FoldIniName(FSections[i].name), i);
  }
}

// Header and blank tests use the trimmed line. The key is trimmed, but the value after "=" is kept
// byte for byte, leading blanks included. Lines without "=" are stored trimmed.
void TStrIniFile::ParseLines(const std::vector<std::string_view>& lines) {
  FSections.clear();
  FSectionIndex.clear();
  Section* current = nullptr;
  for (std::string_view raw : lines) {
    const std::string_view line = Trim(raw);
    // Blank lines and ";" comment lines are not stored, so GetString does not give them back.
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A repeated header makes a second section; lookups keep finding the first.
      FSections.push_back(Section{std::string(Trim(line.substr(1, line.size() - 2))), {}, {}});
      FSectionIndex.emplace(FoldIniName(FSections.back().name), FSections.size() - 1);
      // current is taken afresh after each push_back, because the push may move earlier sections.
      current = &FSections.back();
      continue;
    }
    if (current == nullptr) continue;  // text before the first section is dropped
    const size_t eq = raw.find('=');
    std::string stored;
    if (eq == std::string_view::npos) {
      stored = std::string(line);
    } else {
      stored = std::string(Trim(raw.substr(0, eq)));
      stored += '=';
      stored.append(raw.substr(eq + 1));
      // A key repeated in a section keeps its first line in the index; the later line is stored
      // but ReadString does not find it.
      current->index.emplace(FoldIniName(Trim(raw.substr(0, eq))), current->lines.size());
    }
    current->lines.push_back(std::move(stored));
  }
  FBylaZmenaDat = false;
}

void TStrIniFile::SetString(std::string_view text) { ParseLines(SplitLines(text)); }

void TStrIniFile::SetStrings(const std::vector<std::string>& lines) {
  // An entry may itself hold line breaks; each becomes a line of its own.
  std::vector<std::string_view> split;
  for (const std::string& entry : lines) {
    const auto parts = SplitLines(entry);
    // SplitLines gives nothing for an empty entry, so one empty view keeps it as a line. The views
    // point into the caller's strings, which live through ParseLines.
    if (parts.empty()) split.emplace_back();
    split.insert(split.end(), parts.begin(), parts.end());
  }
  ParseLines(split);
}

void TStrIniFile::GetStrings(std::vector<std::string>& lines) const {
  lines.clear();
  for (const Section& s : FSections) {
    lines.push_back("[" + s.name + "]");
    lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    lines.emplace_back();
  }
}

std::string TStrIniFile::GetString() const {
  std::vector<std::string> lines;
  GetStrings(lines);
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

void TStrIniFile::LoadFromFile(const std::string& file_name) { SetString(ReadTextFile(file_name)); }

void TStrIniFile::SaveToFile(const std::string& file_name, TTextEncoding encoding) const {
  const std::string text = GetString();
  switch (encoding) {
    case TTextEncoding::teUTF8:
      WriteFileAtomically(file_name, text);
      break;
    case TTextEncoding::teUTF8BOM:
      WriteFileAtomically(file_name, "\xEF\xBB\xBF" + text);
      break;
    case TTextEncoding::teUTF16LE: {
      // The mark FF FE starts the bytes, and each code unit follows with its low byte first.
      std::string bytes = "\xFF\xFE";
      for (size_t i = 0; i < text.size();) {
        // Decode one UTF-8 sequence; a malformed byte is carried as U+FFFD.
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
          cp = c;
        } else if ((c & 0xE0) == 0xC0) {
          len = 2;
        } else if ((c & 0xF0) == 0xE0) {
          len = 3;
        } else if ((c & 0xF8) == 0xF0) {
          len = 4;
        }
        if (len > 1) {
          bool ok = i + len <= text.size();
          // 0x7F >> len keeps the payload bits of the lead byte: 5 for two bytes, 4 for three, 3
          // for four. For example, C3 A9 gives 0x03 << 6 | 0x29, which is U+00E9.
          uint32_t v = c & (0x7F >> len);
          for (size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            ok = (cc & 0xC0) == 0x80;
            v = v << 6 | (cc & 0x3F);
          }
          if (ok) {
            cp = v;
          } else {
            // A short or broken sequence yields U+FFFD for its lead byte alone, and decoding
            // resumes at the next byte.
            len = 1;
          }
        }
        i += len;
        auto put = [&](uint32_t unit) {
          bytes += static_cast<char>(unit & 0xFF);
          bytes += static_cast<char>(unit >> 8);
        };
        // A code point above U+FFFF becomes a surrogate pair: U+1F600 gives D83D, then DE00.
        if (cp >= 0x10000) {
          put(0xD800 + ((cp - 0x10000) >> 10));
          put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          put(cp);
        }
      }
      WriteFileAtomically(file_name, bytes);
      break;
    }
  }
}

void TStrIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
  // Unlike a parse, clearing leaves BylaZmenaDat reporting true.
  FBylaZmenaDat = true;
}

std::string TStrIniFile::EncodeValue(std::string_view value) {
  // Backslashes are doubled before the line-break markers are added, so a\b is stored as a\\b
  // while a marker keeps a single backslash. CR LF is replaced before a lone CR so that the pair
  // gives one marker.
  std::string s = ReplaceAll(value, "\\", "\\\\");
  s = ReplaceAll(s, "\r\n", " \\n");
  s = ReplaceAll(s, "\r", " \\n");
  // A bare LF would otherwise split the line on the next parse and lose the value's tail.
  return ReplaceAll(s, "\n", " \\n");
}

std::string TStrIniFile::DecodeValue(std::string_view stored) {
  // Every marker decodes to CR LF, so a value written with a lone LF or CR reads back with CR LF.
  return ReplaceAll(ReplaceAll(stored, " \\n", "\r\n"), "\\\\", "\\");
}

std::string TStrIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return def;
  const std::string* line = s->FindValue(key);
  if (line == nullptr) return def;
  // Indexed lines always contain "=", so the cut always lands after the key.
  return DecodeValue(std::string_view(*line).substr(line->find('=') + 1));
}

void TStrIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  FBylaZmenaDat = true;
  Section& s = SectionForWrite(section);
  std::string line = key + "=" + EncodeValue(value);
  const auto it = s.index.find(FoldIniName(key));
  if (it != s.index.end()) {
    // An existing key keeps its position but takes the spelling passed now; a new key goes to the
    // section's end.
    s.lines[it->second] = std::move(line);
  } else {
    s.index.emplace(FoldIniName(key), s.lines.size());
    s.lines.push_back(std::move(line));
  }
}

void TStrIniFile::DeleteKey(const std::string& section, const std::string& key) {
  FBylaZmenaDat = true;
  Section* s = FindSection(section);
  if (s == nullptr) return;
  const auto it = s->index.find(FoldIniName(key));
  if (it == s->index.end()) return;
  s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts the later lines up, so the positions are rebuilt. If the key occurred twice,
  // its second line now becomes the one found.
  s->Reindex();
}

void TStrIniFile::EraseSection(const std::string& section) {
  FBylaZmenaDat = true;
  const auto it = FSectionIndex.find(FoldIniName(section));
  if (it == FSectionIndex.end()) return;
  // Only the first section of that name is removed; after ReindexSections a later duplicate
  // becomes the one found.
  FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(it->second));
  ReindexSections();
}

void TStrIniFile::EraseSections(const std::string& prefix, bool equals) {
  if (prefix.empty()) {
    Clear();
    return;
  }
  FBylaZmenaDat = true;
  // Walking from the end keeps the indices of sections not yet visited valid while erasing. With
  // prefix "Db" and equals true, "Db1" goes and "db1" stays.
  for (size_t i = FSections.size(); i-- > 0;) {
    const bool begins = FSections[i].name.compare(0, prefix.size(), prefix) == 0;
    if (begins == equals) FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
  }
  ReindexSections();
}

void TStrIniFile::ReadSection(const std::string& section, std::vector<std::string>& names) const {
  names.clear();
  const Section* s = FindSection(section);
  if (s == nullptr) return;
  for (const std::string& line : s->lines) names.push_back(line.substr(0, line.find('=')));
}

void TStrIniFile::ReadSections(std::vector<std::string>& sections) const {
  sections.clear();
  for (const Section& s : FSections) sections.push_back(s.name);
}

void TStrIniFile::ReadSectionValues(const std::string& section,
                                    std::vector<std::string>& lines) const {
  lines.clear();
  // The lines are copied as stored, so the values still carry their escapes.
  if (const Section* s = FindSection(section)) lines = s->lines;
}

void TStrIniFile::WriteSectionValues(const std::string& section,
                                     const std::vector<std::string>& lines) {
  FBylaZmenaDat = true;
  Section& s = SectionForWrite(section);
  s.lines = lines;
  s.Reindex();
}

double TStrIniFile::ReadFloat(const std::string& section, const std::string& key,
                              double def) const {
  // The ReadString temporary lives until the copy is made, so the view from Trim stays valid. A
  // comma counts as the decimal point, so "1,5" reads as 1.5.
  std::string text(Trim(ReadString(section, key, "")));
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  std::string_view digits = text;
  // from_chars takes no leading "+", so one is skipped here. Trailing text, overflow, inf or nan
  // give def.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return def;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return def;
  }
  return value;
}

void TStrIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  char buffer[64];
  // to_chars writes the shortest text that reads back to the same double, with "." as the decimal
  // point, so ReadFloat restores a finite value exactly.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, std::string(buffer, result.ptr));
}

bool TStrIniFile::TryParseDateTime(std::string_view text, TDateTime& out) {
  std::string s(text);
  // The accepted forms are the full YYYYMMDD HH:MM:SS.mmm, the same without milliseconds, the date
  // alone, and the time alone placed on day zero. For example, "12:30:00" becomes "18991230
  // 12:30:00.000", which gives 0.5208333. The character between date and time is not checked.
  if (s.size() == 8) s = s[2] == ':' ? "18991230 " + s : s + " 00:00:00.000";
  if (s.size() == 17) s += ".000";
  if (s.size() != 21 || s[11] != ':' || s[14] != ':' || s[17] != '.') return false;
  DateTimeParts p;
  // Years above 3999 are refused here, although TryEncodeDateTime accepts years up to 9999.
  if (!ParseDigits(s, 0, 4, p.year) || !ParseDigits(s, 4, 2, p.month) ||
      !ParseDigits(s, 6, 2, p.day) || !ParseDigits(s, 9, 2, p.hour) ||
      !ParseDigits(s, 12, 2, p.minute) || !ParseDigits(s, 15, 2, p.second) ||
      !ParseDigits(s, 18, 3, p.millisecond) || p.year > 3999) {
    return false;
  }
  return TryEncodeDateTime(p, out);
}

TDateTime TStrIniFile::ReadDateTime(const std::string& section, const std::string& key,
                                    TDateTime def) const {
  TDateTime value;
  return TryParseDateTime(ReadString(section, key, ""), value) ? value : def;
}

TDateTime TStrIniFile::ReadDate(const std::string& section, const std::string& key,
                                TDateTime def) const {
  TDateTime value;
  return TryParseDateTime(ReadString(section, key, ""), value) ? std::trunc(value) : def;
}

TDateTime TStrIniFile::ReadTime(const std::string& section, const std::string& key,
                                TDateTime def) const {
  TDateTime value;
  if (!TryParseDateTime(ReadString(section, key, ""), value)) return def;
  return std::fabs(value - std::trunc(value));
}

void TStrIniFile::WriteDate(const std::string& section, const std::string& key, TDateTime value) {
  // Written as YYYYMMDD, which TryParseDateTime reads as that date at midnight.
  WriteString(section, key, FormatDate(DecodeDateTime(value)));
}

void TStrIniFile::WriteDateTime(const std::string& section, const std::string& key,
                                TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  // Only whole seconds are written, so milliseconds are lost on a read back.
  WriteString(section, key, FormatDate(p) + " " + FormatTime(p));
}

void TStrIniFile::WriteTime(const std::string& section, const std::string& key, TDateTime value) {
  // HH:MM:SS reads back as a time on day zero, that is, as the fraction alone.
  WriteString(section, key, FormatTime(DecodeDateTime(value)));
}

}  // namespace vardex
