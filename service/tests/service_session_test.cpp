// The program's whole path: the service with the session engine behind its hooks, the control and
// a simulated terminal, on the demo plant. A worker logs in, starts and ends an operation by its
// bar code, and the records land in the database.
#include "recording/sql/sql.h"
#include "service/session_hooks.h"
#include "service_fixture.h"

namespace vardex {
namespace {

using namespace servicetest;

class ServiceSessionTest : public ServiceTest {
 protected:
  ServiceSessionTest() : FEngine(CreateSessionHooks()) { FHooks = FEngine.get(); }

  int64_t Rows(const std::string& where) {
    TSQL sql;
    std::string error;
    EXPECT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
    TVariant v;
    sql.SELECT("SELECT COUNT(*) FROM dbo.Norvik_TermETH WHERE " + where, {&v});
    return v.AsInt64();
  }
  // Typed on the keyboard and confirmed, then waits for the screen that follows.
  bool TypeAndSee(const std::string& text, const std::string& then) {
    Terminal(0).Type(text);
    Terminal(0).Enter();
    return Shows(0, then);
  }

  std::unique_ptr<TSessionHooks> FEngine;
};

TEST_F(ServiceSessionTest, AWorkerLogsInStartsAndEndsAnOperation) {
  PrepareDatabase({{"Lis 1"}}, true);
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  StartService();
  // The login screen, with or without diacritics.
  ASSERT_TRUE(Shows(0, "IHL")) << ::testing::PrintToString(Terminal(0).Rows());

  // The demo worker 1001 and the workplace 1: the main menu.
  ASSERT_TRUE(TypeAndSee("1001", "Nov")) << ::testing::PrintToString(Terminal(0).Rows());
  ASSERT_TRUE(TypeAndSee("1", "Zah")) << ::testing::PrintToString(Terminal(0).Rows());

  // Start of the operation with the bar code 110 of the demo order.
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "OPERACE")) << ::testing::PrintToString(Terminal(0).Rows());
  Terminal(0).Scan("110");
  ASSERT_TRUE(Shows(0, "?")) << ::testing::PrintToString(Terminal(0).Rows());
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "zah")) << ::testing::PrintToString(Terminal(0).Rows());
  EXPECT_EQ(Rows("Akce=10 AND IDZam=1 AND IDKolegy IS NULL"), 1);

  // The worker is logged out after the start; logged in again, the menu offers the end, and five
  // good pieces end the operation and book the wage record.
  ASSERT_TRUE(Shows(0, "IHL")) << ::testing::PrintToString(Terminal(0).Rows());
  ASSERT_TRUE(TypeAndSee("1001", "Nov")) << ::testing::PrintToString(Terminal(0).Rows());
  if (!Terminal(0).WaitForText("2:Uko", 2s)) {
    ASSERT_TRUE(TypeAndSee("1", "2:Uko")) << ::testing::PrintToString(Terminal(0).Rows());
  }
  Terminal(0).Button(2);
  ASSERT_TRUE(Shows(0, "UKON")) << ::testing::PrintToString(Terminal(0).Rows());
  ASSERT_TRUE(TypeAndSee("5", "ukon")) << ::testing::PrintToString(Terminal(0).Rows());
  EXPECT_EQ(Rows("Akce=11 AND IDZam=1 AND KusyDobre=5 AND IDMzdy>0"), 1);
  EXPECT_EQ(Rows("Akce=10 AND IDKolegy IS NULL"), 0);  // no longer an open start
}

}  // namespace
}  // namespace vardex
