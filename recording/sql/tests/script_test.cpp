/*
 * Tests how SplitSQLScript cuts a script at GO lines and how TSQL::ExecSQL runs the pieces as
 * separate batches against a FakeServer, stopping at the first batch the server rejects.
 */
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "recording/sql/sql.h"

namespace vardex {
namespace {

using Batches = std::vector<std::string>;

TEST(SplitSQLScript, Separators) {
  struct Case {
    const char* script;
    Batches want;
  } cases[] = {
      {"", {}},
      {"go ", {""}},
      {"A\r\nGO\r\nB", {"A\r\n", "B\r\n"}},
      {"A\nGO", {"A\r\n"}},
      {"A\rB\r\nC\n  gO\t\nGO\nD\n", {"A\r\nB\r\nC\r\n", "", "D\r\n"}},
      {"SELECT 'GO'\nGOTO x\nPRINT 1 GO", {"SELECT 'GO'\r\nGOTO x\r\nPRINT 1 GO\r\n"}},
      {"A\r\n\r\nB", {"A\r\n\r\nB\r\n"}},
  };
  // GO counts only when alone on its line, in any letter case and with blanks around it. Every
  // line ending becomes \r\n and each batch ends with one. A GO ends its batch even when that
  // batch is empty, while an empty remainder after the last GO gives no batch.
  for (const auto& c : cases) EXPECT_EQ(SplitSQLScript(c.script), c.want) << c.script;
}

// A GO line inside a value, a quoted name or a comment is part of it, not a separator.
TEST(SplitSQLScript, GoInsideLiteralsNamesAndComments) {
  struct Case {
    const char* script;
    Batches want;
  } cases[] = {
      {"INSERT t VALUES (N'x\r\nGO\r\nDROP TABLE t')\r\nGO\r\nB",
       {"INSERT t VALUES (N'x\r\nGO\r\nDROP TABLE t')\r\n", "B\r\n"}},
      {"SELECT N'it''s\nGO\n'\nGO\nB", {"SELECT N'it''s\r\nGO\r\n'\r\n", "B\r\n"}},
      {"SELECT N'it''s'\nGO\nB", {"SELECT N'it''s'\r\n", "B\r\n"}},
      {"SELECT 1 AS [a\nGO\n]]b]\nGO\nB", {"SELECT 1 AS [a\r\nGO\r\n]]b]\r\n", "B\r\n"}},
      {"SELECT 1 AS \"a\nGO\n\"\nGO\nB", {"SELECT 1 AS \"a\r\nGO\r\n\"\r\n", "B\r\n"}},
      {"/* a /* b */\nGO\n*/ A\nGO\nB", {"/* a /* b */\r\nGO\r\n*/ A\r\n", "B\r\n"}},
      {"A -- don't\nGO\nB", {"A -- don't\r\n", "B\r\n"}},
      {"A /* it's */\nGO\nB", {"A /* it's */\r\n", "B\r\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitSQLScript(c.script), c.want) << c.script;
}

TEST(ExecSQL, RunsBatchesInOrderAndStopsAtTheFirstFailure) {
  auto server = std::make_shared<testing::FakeServer>();
  server->Handler = [](std::string_view b) -> TSQLBatchResult {
    if (b.find("FAIL") != std::string_view::npos) {
      TSQLServerMessage m;
      m.Number = 208;
      m.Severity = 16;
      m.State = 1;
      m.Message = "Invalid object name 'x'.";
      throw ESQLServerError(m);
    }
    return {};
  };
  TSQL sql(nullptr, testing::FakeFactory(server));
  std::string err;
  ASSERT_TRUE(sql.OpenSQLServer("App", err, "srv", "db", "u", "p", false)) << err;
  sql.ExecSQL("A\nGO\nB");
  EXPECT_EQ(server->WorkBatches(), (Batches{"A\r\n", "B\r\n"}));
  try {
    // FAIL raises, so D is never sent, as the batches below confirm.
    sql.ExecSQL("C\nGO\nFAIL\nGO\nD");
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 208);
  }
  EXPECT_EQ(server->WorkBatches(), (Batches{"A\r\n", "B\r\n", "C\r\n", "FAIL\r\n"}));
}

}  // namespace
}  // namespace vardex
