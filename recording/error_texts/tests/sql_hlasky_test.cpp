/*
 * Tests the error texts with gtest. ServerError builds one-message server errors, and FakeTerminal
 * marks wrapped text with braces and centred text with angle brackets, so each expected string
 * shows which layout call produced it. The case tables are checked in loops. The last test needs
 * VARDEX_BIN pointing at the program folder that holds the shipped SQLMsg.txt.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "recording/error_texts/sql_hlasky.h"

namespace vardex {
namespace {

// The default severity 16 is above class 10, so MainSQLError treats the message as a real error.
ESQLServerError ServerError(int number, std::string text, int severity = 16) {
  TSQLServerMessage m;
  m.Number = number;
  m.Severity = severity;
  m.State = 1;
  m.Message = std::move(text);
  return ESQLServerError(m);
}

// A display that marks what the layout did, so the tests see which text went where.
class FakeTerminal : public ISQLHlaskaTerminal {
 public:
  // A row count of 8 exercises the 6x21 lookup, and 4 exercises the 2x20-only path.
  explicit FakeTerminal(int rows) : FRows(rows) {}
  int PocetRadku() const override { return FRows; }
  std::string WordWrap(const std::string& t) const override { return "{" + t + "}"; }
  std::string Center(const std::string& t) const override { return "<" + t + ">"; }

 private:
  int FRows;
};

TEST(GetSQLErrorInfo, ProcedureNumbersInTheMessage) {
  struct Case {
    int number;
    std::string message;
    int code;
    std::string msg;
  } cases[] = {
      {50000, "  77|Text", 77, "Text"},
      {50000, "2500131|Počet kusů je větší", 2500131, "Počet kusů je větší"},
      {50000, "-5|x", -5, "x"},
      {50000, "abc|Text", 50000, "abc|Text"},
      {50000, "12345678901|x", 50000, "12345678901|x"},  // "|" at position 12
      {50000, "1234567890|x", 1234567890, "x"},          // "|" at position 11
      {50000, "|Text", 50000, "|Text"},
      {50000, "77 |Text", 50000, "77 |Text"},
      {50000, "9999999999|x", 50000, "9999999999|x"},  // beyond 32 bits
      {208, "77|Text", 208, "77|Text"},                // only under 50000
  };
  // Each case is streamed its message, so a failure names the case.
  for (const auto& c : cases) {
    int code = 0;
    std::string msg;
    EXPECT_TRUE(GetSQLErrorInfo(ServerError(c.number, c.message), code, msg));
    EXPECT_EQ(code, c.code) << c.message;
    EXPECT_EQ(msg, c.msg) << c.message;
  }
  int code = 0;
  std::string msg;
  // A non-server error returns false with code -1 and its what() as the message.
  EXPECT_FALSE(GetSQLErrorInfo(std::runtime_error("disk full"), code, msg));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(msg, "disk full");
}

TEST(MainSQLError, TheRealErrorOfABatch) {
  TSQLServerMessage info{0, 0, 1, "", "", 1, "PRINT"};
  TSQLServerMessage ended{3609, 16, 1, "", "", 1, "The transaction ended in the trigger."};
  TSQLServerMessage real{547, 16, 0, "", "", 5, "The INSERT statement conflicted."};
  // The first argument is the exception's own message, and the list holds the batch. 547 is the
  // first entry that is neither 3609 nor at class 10 or below.
  EXPECT_EQ(MainSQLError(ESQLServerError(ended, {info, ended, real}))->Number, 547);
  // No real error among several: E itself.
  EXPECT_EQ(MainSQLError(ESQLServerError(ended, {info, ended}))->Number, 3609);
  // A single message is never searched, so even 3609 is returned.
  EXPECT_EQ(MainSQLError(ServerError(3609, "x"))->Number, 3609);
  EXPECT_FALSE(MainSQLError(std::runtime_error("x")).has_value());
  int code = 0;
  std::string msg;
  // GetSQLErrorInfo goes through MainSQLError, so the batch yields 547.
  GetSQLErrorInfo(ESQLServerError(ended, {ended, real}), code, msg);
  EXPECT_EQ(code, 547);
}

TEST(IsConnectionError, Numbers) {
  for (int n : {0, 233, 10004, 10005, 10025}) EXPECT_TRUE(IsConnectionError(ServerError(n, "x")));
  // A 50000 whose text has no "<number>|" prefix stays 50000, which is not a connection number.
  for (int n : {208, 50000, 2627}) EXPECT_FALSE(IsConnectionError(ServerError(n, "x")));
  // The lost-connection error carries 10005, as the last SQLHlaska case shows.
  EXPECT_TRUE(IsConnectionError(CreateConnectionLostError()));
  EXPECT_FALSE(IsConnectionError(std::runtime_error("x")));
}

TEST(SQLHlaska, TextsByFileAndTable) {
  // The 6x21 section has an entry for 208 but not 547, and 2x20 has both, so both fallbacks can be
  // seen.
  TStrIniFile msgs(
      "[6x21]\n2500127=Uzavřená operace (8)\n208=Tabulka chybí\n"
      "[2x20]\n208=Chybí tabulka (4)\n547=Vazba (4)\n");
  TStrIniFile none;
  FakeTerminal big(8), small(4);
  // "2500127|closed" resolves to 2500127, whose fixed text is "Operace je uzavřena. Nelze
  // evidovat.", while the log form keeps "closed" as the message.
  const ESQLServerError closed = ServerError(50000, "2500127|closed");
  // For example, "disk full" is code -1: on a terminal the fixed table gives "Nelze provést.\r"
  // without a number, but without a terminal the exception's own text is returned.
  struct Case {
    std::string got, want;
  } cases[] = {
      {SQLHlaska(closed, &big, none), "{Operace je uzavřena. Nelze evidovat.}"},
      {SQLChyba(closed, &big, none), "<!!! CHYBA !!!>{Operace je uzavřena. Nelze evidovat.}"},
      {SQLChyba(closed, &big, msgs), "<!!! CHYBA !!!>{Uzavřená operace (8)}"},
      // A 4-row display ignores section 6x21.
      {SQLHlaska(closed, &small, msgs), "{Operace je uzavřena. Nelze evidovat.}"},
      {SQLHlaska(ServerError(208, "Invalid object name 'x'."), &small, msgs),
       "{Chybí tabulka (4)}"},
      // An 8-row display falls back to 2x20 when 6x21 has nothing.
      {SQLHlaska(ServerError(547, "FK"), &big, msgs), "{Vazba (4)}"},
      {SQLHlaska(ServerError(208, "Invalid object name 'x'."), &big, none),
       "{Nelze provést.\r[208]}"},
      {SQLHlaska(std::runtime_error("disk full"), &big, none), "{Nelze provést.\r}"},
      {SQLHlaska(CreateConnectionLostError(), &big, none), "{Databázový server nereaguje.}"},
      {SQLHlaska(ESQLOutcomeUnknown(CreateConnectionLostError()), &big, none),
       "{Spojení přerušeno. Není jisté, zda byl záznam uložen.}"},
      {SQLHlaska(ServerError(50000, "2000000|Vlastní text"), &big, none), "{Vlastní text}"},
      {SQLHlaska(ServerError(2500134, "x"), &big, none),
       "{Výrobní příkaz nemá ukon. odchyl. řízení}"},
      // Without a terminal: the text for a log.
      {SQLHlaska(closed, nullptr, none),
       "Operace je uzavřena. Nelze evidovat.\r\n([SQL:2500127] closed)"},
      {SQLHlaska(ServerError(208, "Invalid object name 'x'."), nullptr, msgs),
       "Tabulka chybí\r\n([SQL:208] Invalid object name 'x'.)"},
      {SQLHlaska(std::runtime_error("disk full"), nullptr, none), "disk full"},
      {SQLChyba(ServerError(208, "bad"), nullptr, none),
       "!!! CHYBA !!!\rNelze provést.\r[208]\r\n([SQL:208] bad)"},
      {SQLChyba(CreateConnectionLostError(), nullptr, none),
       "!!! CHYBA !!!\rDatabázový server nereaguje.\r\n([SQL:10005] Connection to database lost "
       "(MultiThreadSQL).)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SQLMsgFile, ShippedInTheProgramFolderAndLoaded) {
  const char* bin = std::getenv("VARDEX_BIN");
  // Without the variable the file cannot be found, so the test stops here.
  ASSERT_NE(bin, nullptr);
  const std::string file = std::string(bin) + "/SQLMsg.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The stale section shows that a successful load replaces earlier contents.
  TStrIniFile store("[stale]\nx=1\n");
  LoadSQLMsg(store, file);
  std::vector<std::string> sections;
  store.ReadSections(sections);
  // The shipped file must give exactly these two sections, in this order, as ReadSections reports
  // them.
  EXPECT_EQ(sections, (std::vector<std::string>{"6x21", "2x20"}));
  // A failed load clears the store, so the stale section is gone too.
  LoadSQLMsg(store, file + ".missing");  // a missing file leaves the store empty
  store.ReadSections(sections);
  EXPECT_TRUE(sections.empty());
}

}  // namespace
}  // namespace vardex
