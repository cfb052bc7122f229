// The operations' statements, their order and transaction frame, and what they ask the session
// to show, checked against a scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.h"
#include "recording/operations/evidence.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"

namespace vardex::testing {
namespace {

using ::testing::HasSubstr;

// A function, not a global: the calendar it needs may not be initialised before this file's
// globals.
TDateTime Ted() { return EncodeSQLDateTime(2026, 12, 12, 10, 0, 0, 0); }
// The server time as the statements carry it.
std::string TedSQL() { return SQLDateTimeOrNull(Ted()); }

// Substring test that every scripted rule below uses to match a batch; an empty co matches any
// batch, because find of an empty string returns 0.
bool Obsahuje(const std::string& s, const std::string& co) {
  return s.find(co) != std::string::npos;
}

// Each test gets a two-connection pool over the scripted server and one TEvidence wired to the
// terminal, session state and response record. Members are built in declaration order, so Server
// must come before Pool, whose connections come from Server.Tovarna(), and E must come last
// because it holds references to the other four.
class OperationsTest : public ::testing::Test {
 protected:
  // Opens the pool on the scripted driver and answers the server-time query with Ted(). It also
  // sets the worker 3, workplace 1, IP and terminal name that the expected statements in every
  // test carry as @IDZam, CP.ID/@IDCP, @IPTerm and @NazevTerm.
  void SetUp() override {
    std::string chyba;
    // A failed open is a fatal failure in SetUp, so gtest skips the test body and prints chyba.
    ASSERT_TRUE(Pool.OpenSQLServer("VardexTest", chyba, "scripted", "Vyroba", "", "", true))
        << chyba;
    // Matches only the exact batch "SELECT getdate()". Bookings of more than one operation send it
    // first, and its value becomes @CasOd/@CasDo in each of their statements.
    Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
      if (d == "SELECT getdate()") return Radek({TVariant::Date(Ted())});
      return std::nullopt;
    });
    Terminal.IP = "10.0.0.7";
    Terminal.Nazev = "Soustruh 1";
    Stav.GIDZam = 3;
    Stav.GIDPracov = 1;
  }

  // Appends an operation to Stav.DA with Alt "A" and returns a reference so the test can set more
  // fields. A lastIDAkce of 0 is booked as @GLastIDAkce=NULL, and any other value is passed as it
  // is, e.g. 17 gives @GLastIDAkce=17.
  TEvidOperace& Operace(int32_t idPrikaz, int32_t doklad, int32_t lastIDAkce) {
    TEvidOperace& eo = Stav.DA.Pridej();
    eo.IDPrikaz = idPrikaz;
    eo.Doklad = doklad;
    eo.Alt = "A";
    eo.LastIDAkce = lastIDAkce;
    return eo;
  }

  // Answers every batch that contains co with the given row.
  void Odpoved(const std::string& co, std::vector<TVariant> radek) {
    // co and radek are captured by value, so the rule keeps its own copies after this helper
    // returns; batches not containing co get nullopt.
    Server.Pravidlo([co, radek](const std::string& d) -> std::optional<TSQLBatchResult> {
      if (Obsahuje(d, co)) return Radek(radek);
      return std::nullopt;
    });
  }
  // The n-th batch that contains co fails with a server error.
  void Selhani(const std::string& co, int n) {
    // The counter lives in a shared_ptr so that every copy of the lambda updates one count across
    // calls. Each matching batch increments it, so only the n-th one throws. With n=2 and three
    // operations, the first EXEC passes, the second fails and the third is never sent.
    auto pocet = std::make_shared<int>(0);
    Server.Pravidlo([co, n, pocet](const std::string& d) -> std::optional<TSQLBatchResult> {
      if (Obsahuje(d, co) && ++*pocet == n) throw ChybaServeru(2500127, "Operace je uzavřena.");
      return std::nullopt;
    });
  }
  // True only when InUse is 0 for every pooled connection, i.e. each one was handed back, also
  // after a booking threw.
  bool VsechnaSpojeniVracena() {
    for (int i = 0; i < Pool.Count(); ++i)
      if (Pool.InUse(Pool.Item(i)) != 0) return false;
    return true;
  }

  // Records every batch sent (Davky), the booking tokens (Tokeny) and the rules that script
  // answers.
  TFakeServer Server;
  // Two connections, created by the server's factory.
  TMultiThreadSQL Pool{2, Server.Tovarna()};
  TTerminalEvidence Terminal;
  TStavEvidence Stav;
  TZaznamOdezvy Odezva;
  // Takes the four members above by reference; tests drive it and then inspect Stav, Odezva and
  // Server.
  TEvidence E{Pool, Terminal, Stav, Odezva};
};

// Builds a one-row, 31-column result shaped like a row of the operation-reading query. Only IDAkce
// and KusyZive vary: a non-zero idAkce makes the operation look already started (see the refusal
// test), and kusyZive can be made negative to check clamping.
TSQLBatchResult RadekOperace(int32_t idAkce, double kusyZive) {
  TSQLBatchResult r;
  TSQLResultSet set;
  set.Columns = {"Typ",
                 "NazevVyrobku",
                 "NazOperace",
                 "IDPrikaz",
                 "Doklad",
                 "Alt",
                 "SZRegCisVyrobku",
                 "VyrPrikaz",
                 "CisOperace",
                 "CisStred",
                 "KodPrac",
                 "NazevPrac",
                 "IDAkce",
                 "CasOd",
                 "KusyZive",
                 "Odvadeci",
                 "IDPracoviste",
                 "IDStroje",
                 "KodStroje",
                 "NasezStroje",
                 "Prac_TypMzdy",
                 "KVO",
                 "PocetLidi",
                 "ZpusobOdvedeniDilceZVyroby",
                 "NazevSdruzeni",
                 "IDSdruzVyrOperace",
                 "IDSdruzVyrOperaceR",
                 "DavkaTPV_VO",
                 "TBC_S",
                 "TAC_S",
                 "TEC_S"};
  // Short constructors that keep the row literal below aligned with the column list.
  auto I = [](int64_t i) { return TVariant::Integer(i); };
  auto S = [](const char* s) { return TVariant::String(s); };
  auto F = [](double d) { return TVariant::Double(d); };
  // Values pair one-to-one with Columns. VyrPrikaz "VP-1", KodPrac "SOU-01", PocetLidi 2 and
  // Odvadeci 1 are what the reading test expects in Stav.DA. CasOd is NULL, which loads as
  // EvidCasOd 0.
  set.Rows.push_back({I(0),
                      S("Hřídel"),
                      S("Soustružení"),
                      I(1),
                      I(1),
                      S("A"),
                      S("100-HRI"),
                      S("VP-1"),
                      S("10"),
                      S("100"),
                      S("SOU-01"),
                      S("Soustružení CNC"),
                      I(idAkce),
                      TVariant::Null(),
                      F(kusyZive),
                      I(1),
                      I(1),
                      I(0),
                      S(""),
                      S(""),
                      I(1),
                      F(1),
                      I(2),
                      I(1),
                      S(""),
                      I(0),
                      I(0),
                      F(1),
                      F(1800),
                      F(240),
                      F(0)});
  // One result set only; the reading code gets this as the answer to its single query.
  r.ResultSets.push_back(std::move(set));
  return r;
}

// --- start -----------------------------------------------------------------------------------

// One operation too is one transaction, which records the booking's token first: a lost reply
// to its commit is then cleared up by the token.
TEST_F(OperationsTest, StartOfOneOperationLetsTheProcedureTakeTheTime) {
  // LastIDAkce 0, so the statement carries @GLastIDAkce=NULL.
  Operace(1, 1, 0);
  // 41 plays the group id that the statement's SELECT @IDSkupiny returns.
  Odpoved("EXEC UP_ETH_ZahajeniOperace", {TVariant::Integer(41)});
  EXPECT_TRUE(E.ZahajeniOper_Save());
  // Unlike the two-operation case, no getdate batch is sent: @CasOd, @IDStroje and @IDSmeny stay
  // NULL, and the group starts as NULL. Zapis supplies the frame around the listed statement;
  // judging by batch counts elsewhere in this file, one statement ends up at index 2 of four
  // batches.
  const std::vector<std::string> ocekavane = Zapis(
      {"DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniOperace @IDZam=3, @GLastIDAkce=NULL, "
       "@IDPrikaz=1, @Doklad=1, @Alt=N'A', @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', "
       "@IDStroje=NULL, @IDSmeny=NULL, @CasOd=NULL, @IDSkupiny=@IDSkupiny OUT, "
       "@IDSdruzVyrOperaceR=NULL \rSELECT @IDSkupiny "});
  EXPECT_EQ(Server.Davky(), ocekavane);
  // A successful start sets the status text and one info line with the OK sound and a 2000 ms
  // pause.
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno.");
  ASSERT_EQ(Odezva.Info.size(), 1u);
  EXPECT_EQ(Odezva.Info[0].Text, "\rOperace byla zahájena.");
  EXPECT_EQ(Odezva.Info[0].Zvuk, TZvuk::zvOk);
  EXPECT_EQ(Odezva.Info[0].Sleep, 2000);
  // One booking ends the action exactly once.
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  EXPECT_TRUE(VsechnaSpojeniVracena());
  // every booking has a token of its own
  EXPECT_TRUE(E.ZahajeniOper_Save());
  const auto tokeny = Server.Tokeny();
  ASSERT_EQ(tokeny.size(), 2u);
  // Each token is 32 characters long.
  EXPECT_EQ(tokeny[0].size(), 32u);
  EXPECT_NE(tokeny[0], tokeny[1]);
}

// Two operations share one transaction and one server time, and the group id returned by the first
// statement is fed into the second.
TEST_F(OperationsTest, StartOfTwoOperationsIsOneTransactionWithOneGroupAndTheServerTime) {
  Operace(1, 1, 0);
  TEvidOperace& druha = Operace(2, 2, 17);
  // The apostrophe must come out doubled in the N'' literal: O'B becomes N'O''B'.
  druha.Alt = "O'B";
  // Set only on the second operation, so the statements carry NULL and then 2.
  druha.IDSdruzVyrOperaceR = 2;
  // Machine 4 and shift 2 appear in both statements as @IDStroje=4 and @IDSmeny=2.
  Stav.DA.Stroj_ID = 4;
  Stav.GIDSmeny = 2;
  // Both EXECs answer 41. The first's answer shows up in the second's DECLARE @IDSkupiny int=41,
  // so the group is carried forward rather than read again.
  Odpoved("EXEC UP_ETH_ZahajeniOperace", {TVariant::Integer(41)});
  EXPECT_TRUE(E.ZahajeniOper_Save());
  const std::vector<std::string> ocekavane = {
      "SELECT getdate()",
      "BEGIN TRAN",
      kZapisTokenu,
      std::string("DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniOperace @IDZam=3, "
                  "@GLastIDAkce=NULL, @IDPrikaz=1, @Doklad=1, @Alt=N'A', @IPTerm=N'10.0.0.7', "
                  "@NazevTerm=N'Soustruh 1', @IDStroje=4, @IDSmeny=2, @CasOd=") +
          TedSQL() + ", @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL \rSELECT @IDSkupiny ",
      std::string("DECLARE @IDSkupiny int=41 \rEXEC UP_ETH_ZahajeniOperace @IDZam=3, "
                  "@GLastIDAkce=17, @IDPrikaz=2, @Doklad=2, @Alt=N'O''B', @IPTerm=N'10.0.0.7', "
                  "@NazevTerm=N'Soustruh 1', @IDStroje=4, @IDSmeny=2, @CasOd=") +
          TedSQL() + ", @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=2 \rSELECT @IDSkupiny ",
      "COMMIT TRAN"};
  EXPECT_EQ(Server.Davky(), ocekavane);
}

// Three operations; the second start fails, so only two EXECs are sent and the third never reaches
// the server.
TEST_F(OperationsTest, FailedStartRollsBackEndsTheActionAndRaises) {
  for (int i = 1; i <= 3; ++i) Operace(i, 1, 0);
  // The failure rule is registered before the answering rule; together they make EXEC one succeed
  // with 41 and EXEC two throw.
  Selhani("EXEC UP_ETH_ZahajeniOperace", 2);
  Odpoved("EXEC UP_ETH_ZahajeniOperace", {TVariant::Integer(41)});
  EXPECT_THROW(E.ZahajeniOper_Save(), ESQLServerError);
  const auto davky = Server.Davky();
  // Six batches: getdate, BEGIN TRAN, token, EXEC one, the failing EXEC two, and the rollback.
  ASSERT_EQ(davky.size(), 6u);
  EXPECT_EQ(davky[1], "BEGIN TRAN");
  // The rollback is guarded by @@trancount, so it does nothing if the server already ended the
  // transaction.
  EXPECT_EQ(davky[5], "IF @@trancount>0 ROLLBACK TRAN");
  // A failed booking leaves no info line and no status text, but the action is still ended once
  // and every connection is returned.
  EXPECT_TRUE(Odezva.Info.empty());
  EXPECT_EQ(Odezva.PopisStavu, "");
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  EXPECT_TRUE(VsechnaSpojeniVracena());
}

// One case: the value the state query's @Ret returns, the ZahPrev the session should then hold,
// and the phase expected.
struct TVolbaZahajeni {
  TVariant Ret;
  std::string ZahPrev;
  TFazeZahajeni Faze;
};

// Ret 0 offers a choice (ZAHÁJ/PŘEV), 1 and 2 go straight to the operation with their own label,
// and 7 or NULL need confirmation with ZahPrev cleared.
TEST_F(OperationsTest, StartPhaseFollowsTheWorkplaceState) {
  const TVolbaZahajeni pripady[] = {
      {TVariant::Integer(0), "ZAHÁJ/PŘEV", TFazeZahajeni::fzVyber},
      {TVariant::Integer(1), "PŘEVZETÍ", TFazeZahajeni::fzOperace},
      {TVariant::Integer(2), "ZAHÁJENÍ", TFazeZahajeni::fzOperace},
      {TVariant::Integer(7), "", TFazeZahajeni::fzPotvrzeni},
      {TVariant::Null(), "", TFazeZahajeni::fzPotvrzeni},
  };
  // Shared so the loop can change the answer after the rule is installed; the rule dereferences it
  // on every call.
  auto ret = std::make_shared<TVariant>();
  Server.Pravidlo([ret](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "@SoubehP")) return Radek({*ret});
    return std::nullopt;
  });
  for (const auto& p : pripady) {
    *ret = p.Ret;
    // Preset to a non-empty value so that clearing it to "" for 7 and NULL is actually observed.
    Stav.ZahPrev = "x";
    EXPECT_EQ(E.VratFazi_ZahjitOperaci(), p.Faze) << p.Ret.AsString();
    EXPECT_EQ(Stav.ZahPrev, p.ZahPrev) << p.Ret.AsString();
  }
  // Only the last query is checked: it sets @IDCP from workplace 1, filters rows with no
  // colleague, and ends by selecting @Ret.
  const std::string d = Server.Davky().back();
  EXPECT_THAT(d, HasSubstr("SET @IDCP=1 \r"));
  EXPECT_THAT(d, HasSubstr("            Where CP.ID = @IDCP and T.IDKolegy is null \r"));
  EXPECT_EQ(d.substr(d.size() - 11), "Select @Ret");
}

// --- end -------------------------------------------------------------------------------------

TEST_F(OperationsTest, EndWithDefectBreakdownSendsTheTableAndDropsIt) {
  Terminal.Parametry.EvidovaneMnozstvi = 1;  // recorded in operations
  // Booked as @TBCOnlyOne=1.
  Terminal.Parametry.TBCJedenkrat = true;
  // Passed as @KalendarPreruseni=N'PAUZY'; unset, the parameter is NULL.
  Terminal.Parametry.KalendarPreruseni = "PAUZY";
  TEvidOperace& eo = Operace(1, 1, 12);
  eo.KusyDobre = 10;
  // Defect lines are indexed from 1 up to LastIndexRozpisuZmetku. With two lines, the breakdown
  // goes through #TabRozpisZavad and @KodZavady is NULL; a single line is passed by code instead
  // (next test).
  eo.LastIndexRozpisuZmetku = 2;
  eo.IDZavady[1] = 4;
  eo.KodZavady[1] = "Z01";
  // Line totals become the procedure's own quantities: @KusySpatneOpr=2 and @KusySpatneNeopr=1.5,
  // with IO at 0.
  eo.KusySpatneOpr[1] = 2;
  eo.IDZavady[2] = 5;
  eo.KodZavady[2] = "Z02";
  eo.KusySpatneNeopr[2] = 1.5;
  // Passed as @SkutecnyPocetLidi=2; otherwise it is 1.
  Stav.DA.SkutecnyPocetLidi = 2;
  // The first column is the wage record id that is stored in eo.IDMzdy (77); the second is the
  // group.
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  EXPECT_TRUE(E.UkonceniOper_Save());
  // The table is created and filled in the same batch as the EXEC. Because quantities are recorded
  // in operations here, the rows go into the Operace_zmet_* columns and @TypEvidMnoz_Kusy=0. The
  // table is then dropped in a separate, guarded batch before COMMIT.
  const std::vector<std::string> ocekavane = Zapis(
      {"CREATE TABLE #TabRozpisZavad(IDZavady int NULL, kusy_zmet_opr numeric(19,6) NULL, "
       "kusy_zmet_opr_IO numeric(19,6) NULL, kusy_zmet_neopr numeric(19,6) NULL, \r"
       "                             Operace_zmet_opr numeric(19,6) NULL, Operace_zmet_opr_IO "
       "numeric(19,6) NULL, Operace_zmet_neopr numeric(19,6) NULL, PlatitMzduZaZmetky bit NULL) \r"
       "INSERT INTO #TabRozpisZavad(IDZavady, Operace_zmet_opr, Operace_zmet_opr_IO, "
       "Operace_zmet_neopr) VALUES(4, 2, 0, 0) \r"
       "INSERT INTO #TabRozpisZavad(IDZavady, Operace_zmet_opr, Operace_zmet_opr_IO, "
       "Operace_zmet_neopr) VALUES(5, 0, 0, 1.5) \r"
       "DECLARE @IDMzdy int, @IDSkupiny int=NULL \r"
       "EXEC @IDMzdy=UP_ETH_UkonceniOperace @GLastIDAkce=12, @KusyDobre=10, @KusySpatneOpr=2, "
       "@KusySpatneIO=0, @KusySpatneNeopr=1.5, @KodZavady=NULL, @TBCOnlyOne=1, "
       "@KalendarPreruseni=N'PAUZY', \r"
       "                                    @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', "
       "@TypEvidMnoz_Kusy=0, @SkutecnyPocetSoubeznychOperaci=1, @SkutecnyPocetLidi=2, "
       "@IDSmeny=NULL, @IDVyrCis=NULL, \r"
       "                                    @CasDo=NULL, @IDSkupiny=@IDSkupiny OUT, "
       "@PomerSdruzeniC=1, @PomerSdruzeniJ=1, @SkCasS=NULL \r"
       "SELECT @IDMzdy, @IDSkupiny ",
       "IF OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NOT NULL BEGIN DROP TABLE #TabRozpisZavad "
       "END"});
  EXPECT_EQ(Server.Davky(), ocekavane);
  EXPECT_EQ(eo.IDMzdy, 77);
  // The first info line is a silent progress message; the second reports completion.
  ASSERT_EQ(Odezva.Info.size(), 2u);
  EXPECT_EQ(Odezva.Info[0].Text, "\rEvidence operace...");
  EXPECT_EQ(Odezva.Info[0].Zvuk, TZvuk::zvNone);
  EXPECT_EQ(Odezva.Info[1].Text, "\rOperace byla ukončena.");
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno.");
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
}

// One defect line: its code goes straight into @KodZavady and no temporary table is created.
TEST_F(OperationsTest, EndWithOneDefectLinePassesItsCodeAndTheMachineTime) {
  TEvidOperace& eo = Operace(1, 1, 12);
  eo.KusyDobre = 3;
  eo.LastIndexRozpisuZmetku = 1;
  eo.IDZavady[1] = 4;
  eo.KodZavady[1] = "Z01";
  eo.KusySpatneIO[1] = 1;
  Stav.GCasEvidStroje = true;
  Stav.DA.EvidCas_S = 1800;
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  EXPECT_TRUE(E.UkonceniOper_Save());
  const auto davky = Server.Davky();
  // Four batches, with no CREATE or DROP batch; the statement is at index 2.
  ASSERT_EQ(davky.size(), 4u);
  EXPECT_EQ(davky[2].rfind("DECLARE @IDMzdy int, @IDSkupiny int=NULL \r", 0), 0u);
  EXPECT_THAT(davky[2], HasSubstr("@KusyDobre=3, @KusySpatneOpr=0, @KusySpatneIO=1, "
                                  "@KusySpatneNeopr=0, @KodZavady=N'Z01', @TBCOnlyOne=0, "
                                  "@KalendarPreruseni=NULL, \r"));
  // The default terminal setting books quantities in pieces, hence 1 here against 0 in the
  // previous test.
  EXPECT_THAT(davky[2], HasSubstr("@TypEvidMnoz_Kusy=1,"));
  EXPECT_THAT(davky[2], HasSubstr("@SkCasS=1800 \r"));
  EXPECT_FALSE(Stav.GCasEvidStroje);
}

// Each operation's TAC is 60*i and the batch size is 2, so the two norm times differ. Sdruzeni_ID
// marks them as one combined operation whose measured time is split by those norms.
TEST_F(OperationsTest, EndOfTwoOperationsOfACombinedOperationSplitsTheTimeByNorm) {
  for (int i = 1; i <= 2; ++i) {
    TEvidOperace& eo = Operace(i, 2, 20 + i);
    eo.KusyDobre = 10;
    eo.PrP_DavkaTPV_VO = 2;
    eo.PrP_TAC_S = 60 * i;
    eo.PrP_TBC_S = 100;
  }
  // Without Sdruzeni_ID both ratios are booked as 1, as in the single-operation tests.
  Stav.DA.Sdruzeni_ID = 1;
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  EXPECT_TRUE(E.UkonceniOper_Save());
  const auto davky = Server.Davky();
  // getdate, BEGIN TRAN, token, two statements, COMMIT TRAN.
  ASSERT_EQ(davky.size(), 6u);
  // Norm times 10*60/2+100=400 and 10*120/2+100=700.
  EXPECT_THAT(davky[3], HasSubstr(std::string("@CasDo=") + TedSQL() +
                                  ", @IDSkupiny=@IDSkupiny OUT, @PomerSdruzeniC=400, "
                                  "@PomerSdruzeniJ=1100, @SkCasS=NULL \r"));
  // Group 50, returned by the first end, is carried into the second statement.
  EXPECT_THAT(davky[4], HasSubstr("DECLARE @IDMzdy int, @IDSkupiny int=50 \r"));
  EXPECT_THAT(davky[4], HasSubstr("@PomerSdruzeniC=700, @PomerSdruzeniJ=1100"));
  EXPECT_EQ(davky[5], "COMMIT TRAN");
}

// The procedure answering a NULL wage id counts as a failed booking: the code raises its own
// EEvidence rather than a server error, and the transaction is rolled back.
TEST_F(OperationsTest, EndThatBooksNoWageRecordFailsAndRollsBack) {
  Operace(1, 1, 12);
  Operace(1, 2, 13);
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Null(), TVariant::Integer(50)});
  EXPECT_THROW(E.UkonceniOper_Save(), EEvidence);
  const auto davky = Server.Davky();
  EXPECT_EQ(davky.back(), "IF @@trancount>0 ROLLBACK TRAN");
  // No success status is shown, but the action is still ended once and the connections are
  // returned.
  EXPECT_EQ(Odezva.PopisStavu, "");
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  EXPECT_TRUE(VsechnaSpojeniVracena());
}

// Both operations carry a two-line breakdown, so each statement creates the table and each is
// followed by a drop.
TEST_F(OperationsTest, FailedEndWithBreakdownDropsTheTableAndRollsBack) {
  for (int i = 1; i <= 2; ++i) {
    TEvidOperace& eo = Operace(1, i, 10 + i);
    eo.LastIndexRozpisuZmetku = 2;
    // Only the second line has a defect id; the first line's row gets NULL.
    eo.IDZavady[2] = 5;
  }
  Selhani("EXEC @IDMzdy=UP_ETH_UkonceniOperace", 2);
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  EXPECT_THROW(E.UkonceniOper_Save(), ESQLServerError);
  const auto davky = Server.Davky();
  // Eight batches: getdate, BEGIN TRAN, token, first end, its drop, the failing second end
  // (LastIDAkce 12), a guarded drop, and the rollback.
  ASSERT_EQ(davky.size(), 8u);
  EXPECT_THAT(davky[4], HasSubstr("DROP TABLE #TabRozpisZavad"));
  EXPECT_THAT(davky[5], HasSubstr("UP_ETH_UkonceniOperace @GLastIDAkce=12"));
  // After the failure the drop is sent anyway. The OBJECT_ID guard lets it run without error
  // whether or not the failed batch left the table.
  EXPECT_EQ(davky[6],
            "IF OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NOT NULL BEGIN DROP TABLE "
            "#TabRozpisZavad END");
  EXPECT_EQ(davky[7], "IF @@trancount>0 ROLLBACK TRAN");
}

// One unattended-running variant: the TEvidence method to call, substrings its end statement must
// contain, the expected restart statement, and its final info text.
struct TVariantaKonce {
  const char* Nazev;
  bool (TEvidence::*Operace)();
  std::vector<std::string> VDavceKonce;
  // Empty means the variant sends only the end booking.
  std::string Restart;  // text of the restart batch, empty: no restart
  std::string Text;
};

// All three variants end the operation with zero quantities, although the operation holds 5 good
// pieces and a defect line. The two switching variants then start it again in a second booking,
// and the switch into unattended running flags the new rows by group.
TEST_F(OperationsTest, UnattendedEndsAndSwitchesBookZeroQuantities) {
  const TVariantaKonce varianty[] = {
      {"BezObsluznyProvoz",
       &TEvidence::UkonceniOper_Save_BezObsluznyProvoz,
       {"@GLastIDAkce=12, @KusyDobre=0, @KusySpatneOpr=0, @KusySpatneIO=0, @KusySpatneNeopr=0,"},
       "",
       "\rOperace byla ukončena."},
      {"PrepnutiDoBP",
       &TEvidence::UkonceniOper_Save_PrepnutiDoBP,
       {"@GLastIDAkce=12, @KusyDobre=0,",
        "@SkCasS=NULL \rif(Select T.BezobProvoz From Norvik_TermETH T Where T.ID=12)=1 \r  begin "
        "\r    if exists(Select * From TabPrikazMzdyAZmetky_EXT Where ID=@IDMzdy) \r      Update "
        "TabPrikazMzdyAZmetky_EXT SET _BezobProvoz=1 Where ID=@IDMzdy \r    else \r      Insert "
        "into TabPrikazMzdyAZmetky_EXT(ID,_BezobProvoz) Values(@IDMzdy,1) \r  end \rSELECT "
        "@IDMzdy, @IDSkupiny "},
       "DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniOperace @IDZam=3, @GLastIDAkce=NULL, "
       "@IDPrikaz=1, @Doklad=1, @Alt=N'A', @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', "
       "@IDStroje=NULL, @IDSmeny=NULL, @CasOd=NULL, @IDSkupiny=@IDSkupiny OUT, "
       "@IDSdruzVyrOperaceR=NULL \rUpdate Norvik_TermETH SET BezobProvoz=1 Where "
       "IDSkupiny=@IDSkupiny \rSELECT @IDSkupiny ",
       "\rPřepnutí do B.P. proběhlo úspěšně."},
      {"PrepnutiZBP",
       &TEvidence::UkonceniOper_Save_PrepnutiZBP,
       {"DECLARE @IDMzdy int, @IDSkupiny int=NULL, @LastIDAkce int=12 \rEXEC "
        "@IDMzdy=UP_ETH_UkonceniOperace @GLastIDAkce=@LastIDAkce, @KusyDobre=0, ",
        "@SkCasS=NULL \r  begin \r    if exists(Select * From TabPrikazMzdyAZmetky_EXT Where "
        "ID=@IDMzdy) \r"},
       "DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniOperace @IDZam=3, @GLastIDAkce=NULL, "
       "@IDPrikaz=1, @Doklad=1, @Alt=N'A', @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', "
       "@IDStroje=NULL, @IDSmeny=NULL, @CasOd=NULL, @IDSkupiny=@IDSkupiny OUT, "
       "@IDSdruzVyrOperaceR=NULL \rSELECT @IDSkupiny ",
       "\rPřepnutí z B.P. proběhlo úspěšně."},
  };
  // Both procedures are scripted once for all variants: ends return wage 77 and group 50, starts
  // return group 90.
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  Odpoved("EXEC UP_ETH_ZahajeniOperace", {TVariant::Integer(90)});
  for (const auto& v : varianty) {
    SCOPED_TRACE(v.Nazev);
    // The log, response and operation list are reset so that batch indexes and info counts start
    // from zero in each variant.
    Server.Vymaz();
    Odezva = TZaznamOdezvy();
    Stav.DA.SeznamEvidOperaci.clear();
    TEvidOperace& eo = Operace(1, 1, 12);
    eo.KusyDobre = 5;
    eo.LastIndexRozpisuZmetku = 1;
    eo.KusySpatneOpr[1] = 1;
    // Calls the variant's member through the pointer to member function.
    EXPECT_TRUE((E.*v.Operace)());
    const auto davky = Server.Davky();
    // the end and the restart are two bookings
    ASSERT_EQ(davky.size(), v.Restart.empty() ? 4u : 8u);
    for (const auto& cast : v.VDavceKonce) EXPECT_THAT(davky[2], HasSubstr(cast));
    if (!v.Restart.empty()) {
      EXPECT_EQ(davky[6], v.Restart);
    }
    ASSERT_EQ(Odezva.Info.size(), 2u);
    EXPECT_EQ(Odezva.Info[1].Text, v.Text);
    EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  }
}

// Takeover first reads the worker on row 12, then ends the operation with zero quantities and the
// forced-end flag, then starts it for the session's worker 3.
TEST_F(OperationsTest, TakeoverEndsForTheOwnerAndStartsForTheWorker) {
  Operace(1, 1, 12);
  Odpoved("SELECT T.IDZam", {TVariant::Integer(9)});
  Odpoved("EXEC @IDMzdy=UP_ETH_UkonceniOperace", {TVariant::Integer(77), TVariant::Integer(50)});
  Odpoved("EXEC UP_ETH_ZahajeniOperace", {TVariant::Integer(90)});
  EXPECT_TRUE(E.ZahajeniOper_Save_Prevziti());
  const auto davky = Server.Davky();
  // Nine batches: the owner lookup at index 2 is followed by the end at 3, and the start sits at
  // 7.
  ASSERT_EQ(davky.size(), 9u);
  EXPECT_EQ(davky[2], "SELECT T.IDZam \r  FROM Norvik_TermETH T \r  WHERE T.ID=12 ");
  EXPECT_THAT(davky[3], HasSubstr("@KusyDobre=0, @KusySpatneOpr=0,"));
  EXPECT_THAT(davky[3],
              HasSubstr("@PomerSdruzeniJ=1 \rif exists(Select * From TabPrikazMzdyAZmetky_EXT "
                        "Where ID=@IDMzdy) \r  update TabPrikazMzdyAZmetky_EXT SET "
                        "_NuceneUkonceni=1 Where ID=@IDMzdy \relse \r  Insert into "
                        "TabPrikazMzdyAZmetky_EXT(ID,_NuceneUkonceni) Values(@IDMzdy,1) \rSELECT "
                        "@IDMzdy, @IDSkupiny "));
  EXPECT_THAT(davky[7], HasSubstr("@IDZam=3, @GLastIDAkce=NULL,"));
  // The session's worker is 3 again once the takeover is done.
  EXPECT_EQ(Stav.GIDZam, 3);
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno převzetí.");
  EXPECT_EQ(Odezva.Info.back().Text, "\rOperace převzata.");
  // Two bookings, so the action is ended twice.
  EXPECT_EQ(Odezva.PocetKonecAkce, 2);
}

// If the end fails, the exception reaches the caller, the session keeps worker 3 and the start is
// never sent.
TEST_F(OperationsTest, FailedTakeoverKeepsTheSessionsWorker) {
  Operace(1, 1, 12);
  Odpoved("SELECT T.IDZam", {TVariant::Integer(9)});
  Selhani("EXEC @IDMzdy=UP_ETH_UkonceniOperace", 1);
  EXPECT_THROW(E.ZahajeniOper_Save_Prevziti(), ESQLServerError);
  EXPECT_EQ(Stav.GIDZam, 3);
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  for (const auto& d : Server.Davky()) EXPECT_FALSE(Obsahuje(d, "UP_ETH_ZahajeniOperace"));
}

// One case: the @existZOvBP answer, the count of started operations, the production-number
// setting, and the expected phase and unattended flag.
struct TVolbaKonce {
  int64_t Ret;
  int32_t Pocet;
  int VyrCislo;
  TFazeUkonceni Faze;
  bool BP;
};

// Ret 1 means unattended running: machine time for one operation, and operation choice for three.
// Ret 2 offers a choice; 0 and 5 go to good pieces, or to the production number when that setting
// is 2, or to operation choice when two operations are running.
TEST_F(OperationsTest, EndPhaseFollowsUnattendedRunning) {
  const TVolbaKonce pripady[] = {
      {0, 1, 0, TFazeUkonceni::fuKusyDobre, false}, {0, 1, 2, TFazeUkonceni::fuVyrCislo, false},
      {0, 2, 0, TFazeUkonceni::fuOperace, false},   {5, 1, 0, TFazeUkonceni::fuKusyDobre, false},
      {1, 1, 0, TFazeUkonceni::fuCasStroje, true},  {1, 3, 0, TFazeUkonceni::fuOperace, true},
      {2, 1, 0, TFazeUkonceni::fuVyber, false},
  };
  auto ret = std::make_shared<int64_t>();
  Server.Pravidlo([ret](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "@existZOvBP")) return Radek({TVariant::Integer(*ret)});
    return std::nullopt;
  });
  for (const auto& p : pripady) {
    *ret = p.Ret;
    Stav.GPocet_ZahajeniUkonceniOperace = p.Pocet;
    Terminal.Parametry.VyrobniCislo = p.VyrCislo;
    // Preset to the opposite of the expected value so that every case proves the flag is written.
    Stav.BezObsluznyProvoz = !p.BP;
    EXPECT_EQ(E.VratFazi_UkoncitOperaci(), p.Faze) << p.Ret << " " << p.Pocet;
    EXPECT_EQ(Stav.BezObsluznyProvoz, p.BP) << p.Ret;
  }
  // The last query binds workplace 1 and worker 3.
  EXPECT_THAT(Server.Davky().back(), HasSubstr("SET @IDCP=1 \rSET @IDZam=3 \r"));
}

// Each operation's row is counted in its own query inside one transaction without a token batch;
// counts 0 and 1 make the check report true.
TEST_F(OperationsTest, UnattendedCheckAddsTheCountsOfAllOperations) {
  Operace(1, 1, 12);
  Operace(1, 2, 13);
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "T.ID=12")) return Radek({TVariant::Integer(0)});
    if (Obsahuje(d, "T.ID=13")) return Radek({TVariant::Integer(1)});
    return std::nullopt;
  });
  EXPECT_TRUE(E.KontrolaNaBP());
  const std::vector<std::string> ocekavane = {
      "BEGIN TRAN",
      "Select Count(*) \r  From Norvik_TermETH T \r  Where T.BezobProvoz=1 AND T.ID=12 \r  ",
      "Select Count(*) \r  From Norvik_TermETH T \r  Where T.BezobProvoz=1 AND T.ID=13 \r  ",
      "COMMIT TRAN"};
  EXPECT_EQ(Server.Davky(), ocekavane);
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rKontrola B.P...");
}

// --- downtime and cancellation ----------------------------------------------------------------

TEST_F(OperationsTest, DowntimeWithNothingRunningIsAGeneralOne) {
  // With Sloupcu 10, the expected message carries only the first eight characters of the downtime
  // name.
  Odezva.Sloupcu = 10;
  // No operation is loaded, so the downtime is general. The first batch looks for the worker's
  // groups, and the procedure is then called with positional arguments and no group.
  EXPECT_TRUE(E.ZahajeniProstoje("AB", "Porucha stroje"));
  const auto davky = Server.Davky();
  ASSERT_EQ(davky.size(), 5u);
  EXPECT_THAT(davky[0], HasSubstr("SELECT DISTINCT T.IDSkupiny FROM Norvik_TermETH T \r"));
  EXPECT_THAT(davky[0], HasSubstr("  WHERE T.IDZam=3 AND T.IDKolegy IS NULL AND (CP.ID=1 OR "));
  EXPECT_EQ(std::vector<std::string>(davky.begin() + 1, davky.end()),
            Zapis({"DECLARE @ret integer\r\nEXEC @ret=UP_ETH_ZahajeniProstoje 3, NULL, N'AB', "
                   "N'10.0.0.7', N'Soustruh 1', NULL\r\nSELECT @ret"}));
  EXPECT_EQ(Odezva.Info.at(0).Text, "Prostoj\r\"Porucha \" byl zahájen.");
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
}

// Each loaded operation gets its own downtime statement. The group 60 returned for row 12 is
// passed to row 13's statement, and both carry the server time.
TEST_F(OperationsTest, DowntimeOfLoadedOperationsInterruptsEach) {
  Operace(1, 1, 12);
  Operace(1, 2, 13);
  Odpoved("EXEC UP_ETH_ZahajeniProstoje", {TVariant::Integer(60)});
  EXPECT_TRUE(E.ZahajeniProstoje("P02", "Porucha"));
  const auto davky = Server.Davky();
  ASSERT_EQ(davky.size(), 6u);
  EXPECT_EQ(davky[3], std::string("DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniProstoje "
                                  "@IDZam=3, @GLastIDAkce=12, @Prostoj=N'P02', "
                                  "@IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', @IDSmeny=NULL, "
                                  "@CasOd=") +
                          TedSQL() + ", @IDSkupiny=@IDSkupiny OUT \rSELECT @IDSkupiny ");
  EXPECT_THAT(davky[4], HasSubstr("DECLARE @IDSkupiny int=60 \r"));
  EXPECT_THAT(davky[4], HasSubstr("@GLastIDAkce=13,"));
}

// The search for an open downtime (T.Akce=20) finds nothing, so no booking is sent, yet the
// downtime is reported as ended.
TEST_F(OperationsTest, DowntimeEndWithoutOpenDowntimeWritesNothing) {
  EXPECT_TRUE(E.UkonceniProstoje());
  const auto davky = Server.Davky();
  ASSERT_EQ(davky.size(), 1u);
  EXPECT_THAT(davky[0], HasSubstr("AND T.Akce=20"));
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rProstoj byl ukončen.");
}

// Group 7 is found, its rows are read, and the downtime is ended by that row's IDAkce 7. The
// workplace filter also admits rows with neither IDPrikaz nor IDSdruzVyrOperaceR, which is how a
// general downtime with no workplace is found.
TEST_F(OperationsTest, GeneralDowntimeIsFoundAndEndedAlthoughItHasNoWorkplace) {
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "SELECT DISTINCT T.IDSkupiny")) return Radek({TVariant::Integer(7)});
    if (Obsahuje(d, "WHERE T.IDSkupiny=7")) return RadekOperace(7, 0);
    return std::nullopt;
  });
  EXPECT_TRUE(E.UkonceniProstoje());
  const auto davky = Server.Davky();
  // Group search, row read, then the booking frame with the end statement at index 4.
  ASSERT_EQ(davky.size(), 6u);
  const std::string naPracovisti =
      "(CP.ID=1 OR (T.IDPrikaz IS NULL AND T.IDSdruzVyrOperaceR IS NULL))";
  EXPECT_THAT(davky[0], HasSubstr("WHERE T.IDZam=3 AND T.IDKolegy IS NULL AND " + naPracovisti +
                                  " AND T.Akce=20"));
  EXPECT_THAT(davky[1], HasSubstr(" WHERE T.IDSkupiny=7 AND T.IDKolegy IS NULL \r AND " +
                                  naPracovisti + " \r"));
  EXPECT_THAT(davky[4], HasSubstr("EXEC UP_ETH_UkonceniProstoje @GLastIDAkce=7,"));
}

// With one operation, @CasDo stays NULL and no getdate is sent; the interruption calendar is
// passed through.
TEST_F(OperationsTest, DowntimeEndOfOneOperationUsesTheCalendar) {
  Terminal.Parametry.KalendarPreruseni = "PAUZY";
  Operace(0, 0, 33);
  EXPECT_TRUE(E.UkonceniProstoje());
  const std::vector<std::string> ocekavane = Zapis(
      {"DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_UkonceniProstoje @GLastIDAkce=33, "
       "@KalendarPreruseni=N'PAUZY', @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', @IDSmeny=NULL, "
       "@CasDo=NULL, @IDSkupiny=@IDSkupiny OUT \rSELECT @IDSkupiny "});
  EXPECT_EQ(Server.Davky(), ocekavane);
}

// Each cancel EXEC is preceded by its own guard batch, which raises an error unless row 12 or 13
// still has no positive IDKolegy; both pairs run inside one transaction.
TEST_F(OperationsTest, CancelOfTwoOperationsIsOneTransaction) {
  Operace(1, 1, 12);
  Operace(1, 2, 13);
  EXPECT_TRUE(E.ZruseniAktualniOper());
  const std::vector<std::string> ocekavane = {
      "BEGIN TRAN",
      kZapisTokenu,
      "IF NOT EXISTS(SELECT * FROM Norvik_TermETH WHERE ID=12 AND ISNULL(IDKolegy,-1)<0) BEGIN "
      "RAISERROR(N'2000000|Operace již byla ukončena nebo zrušena.', 16, 1) RETURN END ",
      "DECLARE @ret integer\r\nEXEC @ret=UP_ETH_ZruseniAktualOperace 3, 12\r\nSELECT @ret",
      "IF NOT EXISTS(SELECT * FROM Norvik_TermETH WHERE ID=13 AND ISNULL(IDKolegy,-1)<0) BEGIN "
      "RAISERROR(N'2000000|Operace již byla ukončena nebo zrušena.', 16, 1) RETURN END ",
      "DECLARE @ret integer\r\nEXEC @ret=UP_ETH_ZruseniAktualOperace 3, 13\r\nSELECT @ret",
      "COMMIT TRAN"};
  EXPECT_EQ(Server.Davky(), ocekavane);
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rZahájení opereace bylo zrušeno.");
}

// --- evidence ---------------------------------------------------------------------------------

TEST_F(OperationsTest, EvidenceOfOneOperation) {
  TEvidOperace& eo = Operace(1, 1, 0);
  eo.KusyDobre = 5;
  Stav.DA.EvidCas_S = 1800;
  Odpoved("EXEC @IDMzdy=UP_ETH_EvidenceOperace", {TVariant::Integer(81), TVariant::Integer(70)});
  EXPECT_TRUE(E.EvidenceOperace_Save());
  const std::vector<std::string> ocekavane = Zapis(
      {"DECLARE @IDMzdy int, @IDSkupiny int=NULL \r"
       "EXEC @IDMzdy=UP_ETH_EvidenceOperace @IDZam=3, @Cas_S=1800, @IDPrikaz=1, @Doklad=1, "
       "@Alt=N'A', @KusyDobre=5, @KusySpatneOpr=0, @KusySpatneIO=0, @KusySpatneNeopr=0, \r"
       "                                    @KodZavady=NULL, @TBCOnlyOne=0, @IPTerm=N'10.0.0.7', "
       "@NazevTerm=N'Soustruh 1', @TypEvidMnoz_Kusy=1, @IDStroje=NULL, \r"
       "                                    @SkutecnyPocetSoubeznychOperaci=1, "
       "@SkutecnyPocetLidi=1, @IDSmeny=NULL, @IDVyrCis=NULL, @CasEvidence=NULL, \r"
       "                                    @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL, "
       "@PomerSdruzeniC=1, @PomerSdruzeniJ=1 \r"
       "SELECT @IDMzdy, @IDSkupiny "});
  EXPECT_EQ(Server.Davky(), ocekavane);
  EXPECT_EQ(eo.IDMzdy, 81);
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rEvidence operace...");
  EXPECT_EQ(Odezva.Info.at(1).Text, "\rOperace byla zaevidována.");
}

// The quantity setting is 1 here, as in the operations-mode end test, yet the rows go into the
// kusy_zmet_* columns. Line totals 1+2 are booked as @KusySpatneOpr=3, and a line with no defect
// id gets a NULL IDZavady.
TEST_F(OperationsTest, CooperationBreakdownIsAlwaysInPieces) {
  Terminal.Parametry.EvidovaneMnozstvi = 1;
  TEvidOperace& eo = Operace(2, 3, 0);
  eo.KusyDobre = 40;
  eo.LastIndexRozpisuZmetku = 2;
  eo.KusySpatneOpr[1] = 1;
  eo.KusySpatneOpr[2] = 2;
  Odpoved("EXEC @IDMzdy=UP_ETH_EvidenceKooperace", {TVariant::Integer(82), TVariant::Integer(71)});
  EXPECT_TRUE(E.EvidenceKooperace_Save());
  const auto davky = Server.Davky();
  // Five batches: the statement at 2 and its table drop at 3.
  ASSERT_EQ(davky.size(), 5u);
  EXPECT_THAT(davky[2], HasSubstr("INSERT INTO #TabRozpisZavad(IDZavady, kusy_zmet_opr, "
                                  "kusy_zmet_opr_IO, kusy_zmet_neopr) VALUES(NULL, 2, 0, 0) \r"));
  EXPECT_THAT(davky[2],
              HasSubstr("EXEC @IDMzdy=UP_ETH_EvidenceKooperace @IDZam=3, @IDPrikaz=2, @Doklad=3, "
                        "@Alt=N'A', @KusyDobre=40, @KusySpatneOpr=3, @KusySpatneIO=0, "
                        "@KusySpatneNeopr=0, \r                                      "
                        "@KodZavady=NULL, @IPTerm=N'10.0.0.7', @NazevTerm=N'Soustruh 1', "
                        "@IDSmeny=NULL, @IDVyrCis=NULL, \r                                      "
                        "@CasEvidence=NULL, @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL "
                        "\rSELECT @IDMzdy, @IDSkupiny "));
  EXPECT_THAT(davky[3], HasSubstr("DROP TABLE #TabRozpisZavad"));
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rEvidence kooperace..");
  EXPECT_EQ(Odezva.Info.at(1).Text, "\rKooperace byla zaevidována.");
}

// One case: the code given, the literal expected in the statement, and the resulting message.
struct TKod {
  std::string Kod;
  std::string Hodnota;
  std::string Text;
};

TEST_F(OperationsTest, ExternalCodeIsAssignedOrRemoved) {
  // An empty code is sent as NULL and reports removal; an apostrophe in the code is doubled in the
  // N'' literal.
  const TKod pripady[] = {{"", "NULL", "\rKód odebrán."}, {"AB'1", "N'AB''1'", "\rKód přiřazen."}};
  for (const auto& p : pripady) {
    Server.Vymaz();
    Odezva = TZaznamOdezvy();
    EXPECT_TRUE(E.PrirazeniExtKodu(p.Kod));
    ASSERT_EQ(Server.Davky().size(), 1u);
    EXPECT_EQ(Server.Davky()[0], "DECLARE @ret integer\r\nEXEC @ret=UP_ETH_PrirazeniExtKodu 3, " +
                                     p.Hodnota + "\r\nSELECT @ret");
    EXPECT_EQ(Odezva.Info.at(0).Text, p.Text);
  }
}

// --- reading ----------------------------------------------------------------------------------

TEST(BarCodeTest, ScannedCodesTakeTheStoredForm) {
  // From these cases: plain digits gain A…B, a leading 0 gains B…B, a comma becomes a dot, codes
  // already wrapped (in either case) keep their letters, and an empty code stays empty.
  const std::pair<const char*, const char*> pripady[] = {
      {"123", "A123B"}, {"0.45", "B0.45B"}, {"B0.45B", "B0.45B"}, {"A123B", "A123B"},
      {"1,5", "A1.5B"}, {"", ""},           {"b0,45b", "b0.45b"}};
  for (const auto& [vstup, vysledek] : pripady)
    EXPECT_EQ(evidence::UpravBarCode(vstup), vysledek) << vstup;
}

TEST_F(OperationsTest, ReadingANewOperationFillsTheActionData) {
  // Only the wrapped form A110B is matched, so the row loads only if "110" was converted before
  // the query was built.
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "PrP.BarCode=N'A110B'")) return RadekOperace(0, -3);
    return std::nullopt;
  });
  // Arguments read as used here: operation kind, read mode, action 10 (which appears as T.Akce=10
  // in the join), the scanned code, and 0.
  ASSERT_TRUE(E.NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcNew, 10, "110", 0));
  const TDataAkce& DA = Stav.DA;
  ASSERT_EQ(DA.Pocet(), 1);
  EXPECT_EQ(DA.Operace(0).KusyZive, 0);  // a negative live quantity is loaded as 0
  EXPECT_TRUE(DA.Operace(0).Odvadeci);
  EXPECT_EQ(DA.Operace(0).Prikaz_RadaPrikaz, "VP-1");
  EXPECT_EQ(DA.Prac_Kod, "SOU-01");
  EXPECT_EQ(DA.PrP_PocetLidi, 2);
  EXPECT_EQ(DA.EvidCasOd, 0);
  const std::string d = Server.Davky().at(0);
  // The join keeps only the worker's own rows for this action that have no positive colleague id.
  EXPECT_THAT(d, HasSubstr(" FROM TabPrPostup PrP \r   LEFT OUTER JOIN Norvik_TermETH T ON "
                           "(T.IDZam=3 AND ISNULL(T.IDKolegy,-1)<0 AND T.Akce=10 AND"));
  EXPECT_THAT(d, HasSubstr("AND PrP.typ IN (0,1) AND PrP.uzavreno=0 AND PrP.IDOdchylkyDo IS NULL "
                           "AND PrP.BarCode=N'A110B'  \r AND CP.ID=1 \r ORDER BY PrP.Dilec, "
                           "PrP.Operace ASC \r"));
  EXPECT_THAT(d, HasSubstr("KusyZive=ISNULL(ISNULL(SOR.Kusy_zive,PrP.Kusy_zive),0.0)"));
}

// The first read matches a row whose IDAkce is 5, so it is refused as already started with the
// error sound, though the row stays loaded. The second read, of a cooperation with no matching
// row, reports not found and leaves no operation loaded.
TEST_F(OperationsTest, ReadingRefusesAnOperationAlreadyStartedOrNotFound) {
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "B0.45B")) return RadekOperace(5, 10);
    return std::nullopt;
  });
  EXPECT_FALSE(E.NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcNew, 10, "0,45", 0));
  EXPECT_EQ(Odezva.Info.at(0).Text, "\rTuto operaci máte již zahájenou.");
  EXPECT_EQ(Odezva.Info.at(0).Zvuk, TZvuk::zvError);
  EXPECT_EQ(Stav.DA.Pocet(), 1);
  // A leading 0 made the scanned "0,45" into B0.45B.
  EXPECT_THAT(Server.Davky().at(0),
              HasSubstr("AND SO.BarCode=N'B0.45B' AND SO.Uzavreno=0 AND SO.TypOperace=1 \r"));
  EXPECT_FALSE(E.NactiOperaci(TTypOperace::toKooperace, TTypCteniOperace::tcNew, 0, "999", 0));
  EXPECT_EQ(Odezva.Info.at(1).Text, "\rOperace nenalezena.");
  EXPECT_EQ(Stav.DA.Pocet(), 0);
}

// One query yields four counts, in order: operations started, downtimes started, the global
// downtime flag (1 gives true), and started-or-ended operations. ZahPrev is derived from them.
TEST_F(OperationsTest, StateCountsComeFromOneQuery) {
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (Obsahuje(d, "Pocet_ZahajeniOperace"))
      return Radek(
          {TVariant::Integer(2), TVariant::Integer(1), TVariant::Integer(1), TVariant::Integer(3)});
    return std::nullopt;
  });
  Stav.ZahPrev = "";
  E.NactiAktualniStavEvidence();
  EXPECT_EQ(Stav.GPocet_ZahajeniOperace, 2);
  EXPECT_EQ(Stav.GPocet_ZahajeniProstoje, 1);
  EXPECT_TRUE(Stav.GZahajeniGlobProstoje);
  EXPECT_EQ(Stav.GPocet_ZahajeniUkonceniOperace, 3);
  EXPECT_EQ(Stav.ZahPrev, "ZAHÁJENÍ");
}

// Workplace 5 has one machine, with id 5. Asked only to count, the call leaves Stroj_ID at 0;
// asked to choose, it stores that machine's id and reads its code.
TEST_F(OperationsTest, OnlyMachineOfTheWorkplaceIsChosenWhenAsked) {
  Stav.DA.Prac_ID = 5;
  Odpoved("SELECT count(*), MIN(ID) FROM TabCisStroju WHERE IDPrac=5",
          {TVariant::Integer(1), TVariant::Integer(5)});
  Odpoved("SELECT kod, ISNULL(nazev,'') FROM TabCisStroju WHERE ID=5",
          {TVariant::String("E01"), TVariant::String("Drátová řezačka")});
  EXPECT_EQ(E.PocetStrojuPracoviste(false), 1);
  EXPECT_EQ(Stav.DA.Stroj_ID, 0);
  EXPECT_EQ(E.PocetStrojuPracoviste(true), 1);
  EXPECT_EQ(Stav.DA.Stroj_ID, 5);
  EXPECT_EQ(Stav.DA.Stroj_Kod, "E01");
}

// One case: the operations' types and TAC times, the ratio expected per index, and the common
// ratio.
struct TPomer {
  std::vector<std::pair<int, double>> Operace;  // PrP_Typ, TAC_S
  std::vector<double> C;
  double J;
};

// Each operation has 10 good pieces, a batch size of 1 and a TBC of 100 s, so a norm time is
// 10*TAC+100. A cooperation (type 2) in first place gives ratio 1 for itself and sets the common
// ratio to 1, while the other operation keeps its 400.
TEST(RatioTest, MeasuredTimeIsSplitByNormTime) {
  const TPomer pripady[] = {
      {{{0, 60}}, {1.0}, 1.0},                 // one operation
      {{{0, 60}, {1, 30}}, {700, 400}, 1100},  // 10 pcs: 10*60+100, 10*30+100
      {{{2, 60}, {0, 30}}, {1.0, 400}, 1.0},   // first is a cooperation
  };
  for (const auto& p : pripady) {
    TDataAkce DA;
    for (const auto& [typ, tac] : p.Operace) {
      TEvidOperace& eo = DA.Pridej();
      eo.PrP_Typ = typ;
      eo.KusyDobre = 10;
      eo.PrP_DavkaTPV_VO = 1;
      eo.PrP_TAC_S = tac;
      eo.PrP_TBC_S = 100;
    }
    for (size_t i = 0; i < p.C.size(); ++i)
      EXPECT_DOUBLE_EQ(DA.GetPomerSdruzeniC(static_cast<int>(i)), p.C[i]);
    EXPECT_DOUBLE_EQ(DA.GetPomerSdruzeniJ(), p.J);
  }
}

}  // namespace
}  // namespace vardex::testing
