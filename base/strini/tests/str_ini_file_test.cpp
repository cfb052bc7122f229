/*
 * Exercises TStrIniFile through its public calls: tolerant parsing, value escaping, typed reads
 * and writes, the change flag, and loading and saving files. A fixture gives each file test its
 * own temporary folder. Expected strings spell out the exact text GetString produces, so these
 * tests pin down the format as well as the lookups.
 */
#include "strini/str_ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "strini/text_file.h"

namespace vardex {
namespace {

using Lines = std::vector<std::string>;

TStrIniFile Parsed(std::string_view text) { return TStrIniFile(text); }

// Lines before the first header are dropped. Headers and names are trimmed, but a value keeps its
// spaces. A bare CR also ends a line, a line without '=' still counts as a name, and only the
// first '=' splits. Lookups ignore case, and parsing leaves the change flag clear.
TEST(StrIniFileParse, TrimsHeadersAndNamesButKeepsValuesAsWritten) {
  TStrIniFile ini(
      "lost=before any section\r\n"
      "[  Hlavni  ]\r\n"
      "; a comment\n"
      "\n"
      "   Jmeno   =  hodnota s mezerami  \r"
      "bez rovnitka   \n"
      "a=b=c\n");
  Lines sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, Lines{"Hlavni"});
  EXPECT_EQ(ini.ReadString("hlavni", "JMENO", "?"), "  hodnota s mezerami  ");
  EXPECT_EQ(ini.ReadString("Hlavni", "a", "?"), "b=c");
  EXPECT_EQ(ini.ReadString("Hlavni", "lost", "?"), "?");
  Lines values;
  ini.ReadSectionValues("Hlavni", values);
  EXPECT_EQ(values, (Lines{"Jmeno=  hodnota s mezerami  ", "bez rovnitka", "a=b=c"}));
  Lines names;
  ini.ReadSection("Hlavni", names);
  EXPECT_EQ(names, (Lines{"Jmeno", "bez rovnitka", "a"}));
  EXPECT_FALSE(ini.BylaZmenaDat());
  EXPECT_EQ(ini.GetString(), "[Hlavni]\nJmeno=  hodnota s mezerami  \nbez rovnitka\na=b=c\n\n");
}

// [A] and [a] match regardless of case, so reads find the first. EraseSection removes only that
// first one and exposes [a]. DeleteKey then removes its k while x stays.
TEST(StrIniFileParse, DuplicateSectionsAndKeysFindTheFirst) {
  TStrIniFile ini("[A]\nk=1\nk=2\n[a]\nk=3\nx=4\n");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("A", "x", "none"), "none");
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "3");
  ini.DeleteKey("a", "K");
  EXPECT_EQ(ini.ReadString("A", "k", "gone"), "gone");
  EXPECT_EQ(ini.ReadString("A", "x", ""), "4");
}

// Arbitrary bytes must parse without throwing. An unterminated last value still reads, and an
// unclosed header gives the default.
TEST(StrIniFileParse, BinaryAndTruncatedTextNeverFails) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) & 0xFF);
  TStrIniFile ini(binary);
  EXPECT_EQ(ini.ReadInteger("Pripojeni", "PortETH", 1234), 1234);
  TStrIniFile cut("[Pripojeni]\nPortETH=12");
  EXPECT_EQ(cut.ReadInteger("Pripojeni", "PortETH", 1234), 12);
  TStrIniFile header_only("[Pripoj");
  EXPECT_EQ(header_only.ReadString("Pripoj", "x", "d"), "d");
}

// Each case lists the value written, the raw text after "k=", and what reads back. A backslash is
// doubled. Any CR, LF or CRLF is stored as a space followed by backslash-n and always reads back
// as CRLF.
TEST(StrIniFileValues, EncodingRoundTrips) {
  struct Case {
    std::string value, stored, read_back;
  };
  const Case cases[] = {
      {"C:\\Vardex", "C:\\\\Vardex", "C:\\Vardex"},
      {"radek1\r\nradek2", "radek1 \\nradek2", "radek1\r\nradek2"},
      {"a\rb", "a \\nb", "a\r\nb"},
      {"a\nb", "a \\nb", "a\r\nb"},
      {"\\n literally", "\\\\n literally", "\\n literally"},
      {" \\n literally", " \\\\n literally", " \\n literally"},
      {"end\\\r\n", "end\\\\ \\n", "end\\\r\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    TStrIniFile ini;
    ini.WriteString("S", "k", c.value);
    Lines stored;
    ini.ReadSectionValues("S", stored);
    EXPECT_EQ(stored, Lines{"k=" + c.stored}) << c.value;
    EXPECT_EQ(ini.ReadString("S", "k", "?"), c.read_back) << c.value;
    // Survives a trip through text too.
    EXPECT_EQ(Parsed(ini.GetString()).ReadString("s", "K", "?"), c.read_back) << c.value;
  }
}

// Writing an existing key replaces its line in place, with the new spelling of the name. New keys
// go after the section's last line and new sections at the end. SetString clears the flag.
TEST(StrIniFileValues, WriteReplacesInPlaceAndAppendsAtTheEnd) {
  TStrIniFile ini("[S]\na=1\nb=2\n");
  ini.WriteString("s", "A", "x");
  ini.WriteString("S", "c", "3");
  ini.WriteString("New", "k", "v");
  EXPECT_TRUE(ini.BylaZmenaDat());
  EXPECT_EQ(ini.GetString(), "[S]\nA=x\nb=2\nc=3\n\n[New]\nk=v\n\n");
  ini.SetString(ini.GetString());
  EXPECT_FALSE(ini.BylaZmenaDat());
}

// Even calls that change nothing, such as deleting a missing key, must set the flag.
TEST(StrIniFileValues, EveryChangeMarksTheStoreChanged) {
  const std::function<void(TStrIniFile&)> changes[] = {
      [](TStrIniFile& i) { i.DeleteKey("none", "none"); },
      [](TStrIniFile& i) { i.EraseSection("none"); },
      [](TStrIniFile& i) { i.EraseSections("x", true); },
      [](TStrIniFile& i) { i.Clear(); },
      [](TStrIniFile& i) { i.WriteSectionValues("S", {"a=1"}); },
      [](TStrIniFile& i) { i.WriteInteger("S", "a", 1); },
  };
  for (const auto& change : changes) {
    TStrIniFile ini("[S]\na=0\n");
    change(ini);
    EXPECT_TRUE(ini.BylaZmenaDat());
  }
}

// The section's old lines go, so b disappears, and a missing section is appended.
TEST(StrIniFileValues, WriteSectionValuesReplacesTheLines) {
  TStrIniFile ini("[S]\na=1\nb=2\n");
  ini.WriteSectionValues("S", {"c=3", "a=9"});
  EXPECT_EQ(ini.ReadString("S", "a", ""), "9");
  EXPECT_EQ(ini.ReadString("S", "b", "none"), "none");
  ini.WriteSectionValues("T", {"x=1"});
  Lines sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (Lines{"S", "T"}));
}

// true erases the sections starting with the prefix and false erases all the others. 6X99 shows
// the match is case-sensitive, and an empty prefix matches every section.
TEST(StrIniFileSections, EraseSectionsByCaseSensitivePrefix) {
  const char* text = "[6x21]\n[2x20]\n[6X99]\n";
  TStrIniFile with(text), without(text), all(text);
  with.EraseSections("6x", true);
  without.EraseSections("6x", false);
  all.EraseSections("", true);
  Lines left;
  with.ReadSections(left);
  EXPECT_EQ(left, (Lines{"2x20", "6X99"}));
  without.ReadSections(left);
  EXPECT_EQ(left, Lines{"6x21"});
  all.ReadSections(left);
  EXPECT_TRUE(left.empty());
}

// Hex and signs are accepted. Trailing junk or an overflowing value gives the default, and
// 0xFFFFFFFF wraps to -1. ReadBool is true for any nonzero integer and defaults on non-numbers.
TEST(StrIniFileTyped, IntegersAndBooleans) {
  TStrIniFile ini("[S]\nhex=0x1F\nneg=-5\nbad=12a\nbig=99999999999\nt=7\nf=0\nall=0xFFFFFFFF\n");
  EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -5);
  EXPECT_EQ(ini.ReadInteger("S", "bad", 42), 42);
  EXPECT_EQ(ini.ReadInteger("S", "big", 42), 42);
  EXPECT_EQ(ini.ReadInteger("S", "all", 0), -1);
  EXPECT_TRUE(ini.ReadBool("S", "t", false));
  EXPECT_FALSE(ini.ReadBool("S", "f", true));
  EXPECT_TRUE(ini.ReadBool("S", "bad", true));
  ini.WriteBool("S", "b", true);
  ini.WriteInteger("S", "i", -17);
  EXPECT_EQ(ini.ReadString("S", "b", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "i", ""), "-17");
  EXPECT_TRUE(ini.ValueExists("s", "HEX"));
  EXPECT_FALSE(ini.ValueExists("S", "nothing"));
  EXPECT_TRUE(ini.SectionExists("s"));
}

// A comma counts as the decimal point and spaces or a plus sign are accepted. A second point,
// empty text and inf give the default.
TEST(StrIniFileTyped, Floats) {
  TStrIniFile ini("[S]\ncomma=3,5\npadded=  -0.25 \nbad=1.2.3\nempty=\ninf=inf\nplus=+2\n");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", 0), 3.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "padded", 0), -0.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "bad", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "empty", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "inf", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "plus", 0), 2);
  ini.WriteFloat("S", "w", 0.1);
  EXPECT_EQ(ini.ReadString("S", "w", ""), "0.1");
  ini.WriteFloat("S", "w", 1234.5);
  EXPECT_EQ(ini.ReadString("S", "w", ""), "1234.5");
}

// Dates are read as yyyymmdd, and times as hh:mm:ss with optional milliseconds after a space or T.
// A time alone lands on 1899-12-30. Impossible dates, hour 24, other separators and unpadded
// fields all give the default.
TEST(StrIniFileTyped, DateTimes) {
  auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
  };
  const TDateTime def = -1;
  struct Case {
    const char* text;
    TDateTime expected;
  };
  const Case cases[] = {
      {"20240229", at(2024, 2, 29)},
      {"20230229", def},
      {"12:30:00", at(1899, 12, 30, 12, 30)},
      {"20240131 23:59:58", at(2024, 1, 31, 23, 59, 58)},
      {"20240131T23:59:58.125", at(2024, 1, 31, 23, 59, 58, 125)},
      {"40000101", def},
      {"20241301", def},
      {"20240101 24:00:00", def},
      {"20240101 12-00-00", def},
      {"2024-1-1", def},
      {"abcdefgh", def},
      {"", def},
  };
  for (const Case& c : cases) {
    TStrIniFile ini(std::string("[S]\nv=") + c.text + "\n");
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("S", "v", def), c.expected) << c.text;
  }
  TStrIniFile ini;
  const TDateTime when = at(2025, 3, 7, 8, 5, 9, 600);
  ini.WriteDateTime("S", "dt", when);
  ini.WriteDate("S", "d", when);
  ini.WriteTime("S", "t", when);
  // Writes drop the milliseconds: 09.600 is stored as 09, not rounded up to 10.
  EXPECT_EQ(ini.ReadString("S", "dt", ""), "20250307 08:05:09");
  EXPECT_EQ(ini.ReadString("S", "d", ""), "20250307");
  EXPECT_EQ(ini.ReadString("S", "t", ""), "08:05:09");
  EXPECT_DOUBLE_EQ(ini.ReadDate("S", "dt", def), at(2025, 3, 7));
  EXPECT_NEAR(ini.ReadTime("S", "dt", def), at(1899, 12, 30, 8, 5, 9), 1e-9);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("S", "t", def), at(1899, 12, 30, 8, 5, 9));
}

class StrIniFileFiles : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart, and TearDown removes whatever a test
  // left behind.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("strini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

TEST_F(StrIniFileFiles, SavesAndLoadsEveryEncoding) {
  TStrIniFile ini;
  ini.WriteString("Chyby", "547", "Záznam nelze smazat 😀\r\nvolejte mistra");
  // Every encoding overwrites the same file and is loaded without naming it, so the encoding must
  // be detected. The value holds accents, a character outside the BMP and a line break.
  for (auto enc : {TTextEncoding::teUTF8, TTextEncoding::teUTF8BOM, TTextEncoding::teUTF16LE}) {
    const auto file = dir_ / "SQLMsg.txt";
    ini.SaveToFile(file, enc);
    TStrIniFile back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.GetString(), ini.GetString());
    EXPECT_FALSE(back.BylaZmenaDat());
  }
}

TEST_F(StrIniFileFiles, LoadsBigEndianUtf16AndReportsMissingFiles) {
  // Written by hand: the expected text has the mark dropped, the units re-encoded as UTF-8 and a
  // blank line added after the section.
  WriteBytes(dir_ / "be.txt", std::string("\xFE\xFF\0[\0A\0]\0\n\0k\0=\x01\x61\0\n", 18));
  TStrIniFile ini;
  ini.LoadFromFile(dir_ / "be.txt");
  EXPECT_EQ(ini.GetString(), "[A]\nk=\xC5\xA1\n\n");
  EXPECT_THROW(ini.LoadFromFile(dir_ / "missing.txt"), std::system_error);
  EXPECT_THROW(ini.SaveToFile(dir_ / "no-such-dir" / "x.ini"), std::system_error);
}

TEST_F(StrIniFileFiles, FailedWriteLeavesThePreviousFile) {
  const auto file = dir_ / "registry.ini";
  WriteBytes(file, "[A]\nk=old\n");
  ::chmod(file.c_str(), 0640);
  WriteFileAtomically(file, "[A]\nk=new\n");
  EXPECT_EQ(ReadTextFile(file), "[A]\nk=new\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file kept the 0640 it had before, not the default for new files.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A folder where the temporary file cannot be created: the write fails and the file stays.
  if (::geteuid() != 0) {
    ::chmod(dir_.c_str(), 0500);
    // mkostemp fails in the read-only folder. The check is skipped for root, which the permission
    // would not stop.
    EXPECT_THROW(WriteFileAtomically(file, "[A]\nk=lost\n"), std::system_error);
    ::chmod(dir_.c_str(), 0700);
  }
  // Renaming onto a folder fails after the temporary file was written: it is cleaned up.
  std::filesystem::create_directories(dir_ / "occupied" / "inner");
  // The target is a non-empty folder: stat succeeds, the temporary is written, and the rename
  // fails. The count below shows the temporary was removed.
  EXPECT_THROW(WriteFileAtomically(dir_ / "occupied", "x"), std::system_error);
  EXPECT_EQ(ReadTextFile(file), "[A]\nk=new\n");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 2u);  // registry.ini and occupied/, no temporary left over
}

}  // namespace
}  // namespace vardex
