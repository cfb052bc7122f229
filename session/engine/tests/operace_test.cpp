// Start, takeover, end with quantities, scrap and defects, cancel, downtimes, evidence and the
// current-state pages, driven like a worker and checked in the recording table and the host's
// wage records.
#include "recording/sql/sql_error.h"
#include "sezeni_test.h"

namespace vardex::testing {
namespace {

using Polozky = std::vector<std::string>;

const std::map<int, std::string> kMenu = {{ppAutomatickeOdhlasovani, "0"}};

// Starts operation 110 at workplace 1 and ends it with two defect lines. The first line has one
// repairable piece and no irreparable ones under code Z01, the second has none and two under Z02.
// The end row must carry the sums 1 and 2 beside 8.5 good pieces and a wage id, and no open start
// row may remain.
TEST_P(SessionTest, StartAndEndWithScrapAndDefectLines) {
  // These parameters bring in the repairable and irreparable scrap questions, the defect code and
  // the "another line?" question that the steps below walk through in order.
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"},
                                {ppOperOpravitelneZmetky, "1"},
                                {ppOperNeopravitelneZmetky, "1"},
                                {ppOperKodZavady, "2"},
                                {ppOperRezimRozpisuZavad, "1"}});
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  ASSERT_EQ(t.Faze(), tfZahOp_Operace);
  EXPECT_EQ(t.Texty()[0], "  ZAHÁJENÍ OPERACE");
  // An unknown code only shows a message and keeps the operation phase, so the valid code can be
  // typed next without going back.
  t.Napis("999");
  EXPECT_EQ(t.PosledniZprava(), "Operace nenalezena.");
  t.Napis("110");
  ASSERT_EQ(t.Faze(), tfZahOp_Potvrzeni);
  // The expected list includes the carriage-return line and the empty lines, so any change to the
  // confirmation layout on the large display fails here.
  EXPECT_EQ(t.Texty(),
            (Polozky{"  ZAHÁJIT OPERACI ?", "Př:VP-1", "Dí:100-HRI-100", "   Hřídel převodovky",
                     "Op:10 Soustružení hru", "\r", "", "", "", ""}));
  t.Stiskni(1);
  EXPECT_EQ(t.PosledniZprava(), "Operace byla zahájena.");
  EXPECT_EQ(t.Akce(), taMainMenu);
  // A start row whose IDKolegy is still NULL counts as open; the last check of this test expects
  // none after the end.
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDZam=1 AND IDKolegy IS NULL"), 1);
  EXPECT_TRUE(t.Obsahuje("B|2|2:Ukončit operaci  |160"));

  t.Stiskni(2);  // the only running operation is read at once
  ASSERT_EQ(t.Faze(), tfUkoOp_KusyDobre);
  // A negative count does not advance the dialog.
  t.Napis("-1");  // ignored
  EXPECT_EQ(t.Faze(), tfUkoOp_KusyDobre);
  // A decimal comma is accepted: the end row and the wage record must hold 8.5.
  t.Napis("8,5");
  ASSERT_EQ(t.Faze(), tfUkoOp_OprZmetky);
  t.Napis("1");
  ASSERT_EQ(t.Faze(), tfUkoOp_NeoprZmetky);
  // The bracketed number counts the defect line being entered: [1] now, and [2] once another line
  // is asked for.
  EXPECT_EQ(t.Texty()[0], "    UKON. OP.     [1]");
  t.Napis("0");
  ASSERT_EQ(t.Faze(), tfUkoOp_KodZavady);
  t.Napis("Z09");
  EXPECT_EQ(t.PosledniZprava(), "Kód závady nenalezen.");
  // The lowercase code is accepted where Z09 was refused.
  t.Napis("z01");
  ASSERT_EQ(t.Faze(), tfUkoOp_DalsiZmetek);
  t.Stiskni(1);
  ASSERT_EQ(t.Faze(), tfUkoOp_OprZmetky);
  EXPECT_EQ(t.Texty()[0], "    UKON. OP.     [2]");
  t.Stiskni(51);  // back into the question returns to the first line
  EXPECT_EQ(t.Faze(), tfUkoOp_DalsiZmetek);
  t.Stiskni(1);
  t.Napis("0");
  t.Napis("2");
  t.Napis("Z02");
  ASSERT_EQ(t.Faze(), tfUkoOp_DalsiZmetek);
  // Button 2 at the question answers that there are no more lines, and the end is booked with the
  // lines entered so far.
  t.Stiskni(2);
  EXPECT_EQ(t.PosledniZprava(), "Operace byla ukončena.");
  EXPECT_EQ(t.Akce(), taMainMenu);
  // KusySpatne_opr is 1 from the first line, and KusySpatne_neopr is 2 from the second. IDMzdy>0
  // ties the row to the host wage record checked next.
  EXPECT_EQ(Db.Radku("Norvik_TermETH",
                     "Akce=11 AND IDZam=1 AND KusyDobre=8.5 AND KusySpatne_opr=1 AND "
                     "KusySpatne_neopr=2 AND IDMzdy>0"),
            1);
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky",
                     "IDZam=1 AND kusy_odv=8.5 AND kusy_zmet_opr=1 AND kusy_zmet_neopr=2"),
            1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDKolegy IS NULL"), 0);
}

// Code 0.45 starts a group of two operations ("Sdružení: 1"), each with its own start row carrying
// IDSdruzVyrOperaceR. Ending walks through them one by one, shown as 1/2 and 2/2 in the heading.
TEST_P(SessionTest, CombinedOperationIsEndedOperationByOperation) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"},
                                {ppRezimViceLidiNaOperaci, "1"},
                                {ppOperVyrobniCislo, "1"}});
  Prihlas(t, "1002", 3);
  t.Stiskni(1);
  t.Napis("0.45");
  ASSERT_EQ(t.Faze(), tfZahOp_Potvrzeni);
  EXPECT_EQ(t.Texty()[1], "Sdružení: 1");
  t.Stiskni(1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDSdruzVyrOperaceR IS NOT NULL"), 2);

  t.Stiskni(2);
  // With ppOperVyrobniCislo the serial number is the first question of each operation's end.
  ASSERT_EQ(t.Faze(), tfUkoOp_VyrCislo);
  EXPECT_EQ(t.Texty()[0], "  UKONČENÍ OPER.  1/2");
  t.Napis("XYZ");
  EXPECT_EQ(t.PosledniZprava(), "Výrobní číslo nenalezeno.");
  t.Napis("HRI-2026-0002");  // the shaft's order comes first
  // After the first operation's good count, the second operation's serial number is asked at once.
  t.Napis("4");
  ASSERT_EQ(t.Faze(), tfUkoOp_VyrCislo);
  EXPECT_EQ(t.Texty()[0], "  UKONČENÍ OPER.  2/2");
  t.Stiskni(51);  // back into the previous operation of the group
  EXPECT_EQ(t.Faze(), tfUkoOp_KusyDobre);
  EXPECT_EQ(t.Texty()[0], "  UKONČENÍ OPER.  1/2");
  // This re-enters the first operation's good count after Esc; the second operation's serial
  // number is then skipped and its good count is 6.
  t.Napis("4");
  t.Napis("");  // allowed, not required
  t.Napis("6");
  EXPECT_EQ(t.PosledniZprava(), "Operace byla ukončena.");
  // Only the first operation's end row carries a serial number; the second is matched without one.
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND KusyDobre=4 AND IDPrikaz=1 AND IDVyrCis=2"), 1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND KusyDobre=6 AND IDPrikaz=2"), 1);
  // Each operation of the group gets its own wage record, one with 4 pieces and one with 6.
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky", "kusy_odv IN (4,6)"), 2);
}

// Worker 1002 enters the code that worker 1001 runs at the same workplace. Confirming ends worker
// 1's start with zero good pieces and opens a fresh start for worker 2.
TEST_P(SessionTest, TakeoverAtAnotherTerminal) {
  TTerminalTestu& a = Terminal(kMenu);
  TTerminalTestu& b = Terminal(kMenu);
  Prihlas(a, "1001", 1);
  a.Stiskni(1);
  a.Napis("110");
  a.Stiskni(1);
  Prihlas(b, "1002", 1);
  b.Stiskni(1);
  ASSERT_EQ(b.Faze(), tfZahOp_Operace);
  // The start dialog is already in takeover mode before any code is typed.
  EXPECT_EQ(Stav(b).ZahPrev, kPrevzeti);
  b.Napis("110");
  ASSERT_EQ(b.Faze(), tfZahOp_Prevzit);
  b.Stiskni(1);
  EXPECT_EQ(b.PosledniZprava(), "Operace převzata.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND IDZam=1 AND KusyDobre=0"), 1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDZam=2 AND IDKolegy IS NULL"), 1);
  // After the takeover, both the session and the state still report worker 2, not the previous
  // holder.
  EXPECT_EQ(b.Sezeni().PrihlasenyZamestnanec(), 2);
  EXPECT_EQ(Stav(b).GIDZam, 2);
}

// A worker who backs out of a takeover and then ends, cancels or interrupts his work reaches his
// own rows only. Workplace 4 runs concurrent operations; worker 1001 runs 140 and worker 1003
// runs 140 too (the takeover's target), worker 1002 runs 240. In process only: the wire adds
// nothing to what the sixteen cases check.
enum class TOdchod { odEsc, odNe, odKlavesaMenu, odNenalezeno };
// naKonecProstoje first opens downtime P01 on terminals a and b, so worker 1 also has a downtime
// that b must leave alone.
enum class TNasledne { naUkonceni, naZruseni, naProstoj, naKonecProstoje };

// Each case is a pair of a way out and a following action; the instantiation below combines all
// four of each.
class TakeoverLeftTest : public SessionFixture,
                         public ::testing::WithParamInterface<std::tuple<TOdchod, TNasledne>> {};

// Case names such as Esc_Ukonceni come from indexing the two arrays by the enum values, so the
// arrays must stay in enum order.
std::string NazevPripadu(const ::testing::TestParamInfo<TakeoverLeftTest::ParamType>& i) {
  static const char* const kOdchody[] = {"Esc", "Ne", "KlavesaMenu", "Nenalezeno"};
  static const char* const kNasledne[] = {"Ukonceni", "Zruseni", "Prostoj", "KonecProstoje"};
  return std::string(kOdchody[static_cast<int>(std::get<0>(i.param))]) + "_" +
         kNasledne[static_cast<int>(std::get<1>(i.param))];
}

TEST_P(TakeoverLeftTest, TheNextActionReachesOnlyTheWorkersOwnRows) {
  const auto [odchod, nasledne] = GetParam();
  const std::map<int, std::string> par = {{ppAutomatickeOdhlasovani, "0"},
                                          {ppProstoje, "2"},
                                          {ppRezimViceStrojoveObsluhy, "1"},
                                          {ppProstojePoOperacich, "1"}};
  TTerminalTestu& a = Terminal(par);
  TTerminalTestu& b = Terminal(par);
  TTerminalTestu& c = Terminal(par);
  // When something already runs at workplace 4, a start first shows a selection, where button 1
  // goes on to the operation code.
  const auto zahaj = [](TTerminalTestu& t, const std::string& cislo, const std::string& kod) {
    Prihlas(t, cislo, 4);
    t.Stiskni(1);
    if (t.Faze() == tfZahOp_Vyber) t.Stiskni(1);
    t.Napis(kod);
    t.Stiskni(1);
    ASSERT_EQ(t.PosledniZprava(), "Operace byla zahájena.");
  };
  // Terminal a runs 140 as worker 1, b runs 240 as worker 2, and c runs 140 as worker 3.
  zahaj(a, "1001", "140");
  zahaj(b, "1002", "240");
  zahaj(c, "1003", "140");
  if (nasledne == TNasledne::naKonecProstoje) {
    for (TTerminalTestu* t : {&a, &b}) {
      t->Stiskni(6);
      t->Napis("P01");
      ASSERT_EQ(t->PosledniZprava(), "Prostoj \"Čekání na materiál\" byl zahájen.");
    }
  }
  const auto radku = [&](const std::string& kde) { return Db.Radku("Norvik_TermETH", kde); };
  // Wage records of everyone but worker 2 are counted now and compared at the end, so the
  // following action must book no wages for others.
  const int64_t mezdyJinych = Db.Radku("TabPrikazMzdyAZmetky", "IDZam<>2");

  // Because 240 runs, the start shows the selection; its button 2 enters the takeover mode
  // asserted next.
  b.Stiskni(1);
  ASSERT_EQ(b.Faze(), tfZahOp_Vyber);
  b.Stiskni(2);
  ASSERT_EQ(Stav(b).ZahPrev, kPrevzeti);
  // The four ways out are Esc, No at the takeover question after code 140, key 50, and Esc after
  // an unknown code. Each must land in the main menu.
  switch (odchod) {
    case TOdchod::odEsc:
      b.Stiskni(51);
      break;
    case TOdchod::odNe:
      b.Napis("140");
      ASSERT_EQ(b.Faze(), tfZahOp_Prevzit);
      b.Stiskni(2);
      break;
    case TOdchod::odKlavesaMenu:
      b.Stiskni(50);
      break;
    case TOdchod::odNenalezeno:
      b.Napis("999");
      EXPECT_EQ(b.PosledniZprava(), "Operace nenalezena.");
      b.Stiskni(51);
      break;
  }
  ASSERT_EQ(b.Akce(), taMainMenu);

  switch (nasledne) {
    case TNasledne::naUkonceni:
      b.Stiskni(2);
      ASSERT_EQ(b.Faze(), tfUkoOp_KusyDobre);
      // The operation list read for ending holds only order 2 of worker 2, not the 140 that
      // workers 1 and 3 run.
      ASSERT_EQ(Stav(b).DA.Pocet(), 1);
      EXPECT_EQ(Stav(b).DA.Operace(0).IDPrikaz, 2);
      b.Napis("3");
      EXPECT_EQ(b.PosledniZprava(), "Operace byla ukončena.");
      EXPECT_EQ(radku("Akce=11 AND IDZam=2 AND IDPrikaz=2 AND KusyDobre=3"), 1);
      // No other worker's start is ended, and both of their starts stay open.
      EXPECT_EQ(radku("Akce=11 AND IDZam<>2"), 0);
      EXPECT_EQ(radku("Akce=10 AND IDZam IN (1,3) AND IDKolegy IS NULL"), 2);
      break;
    case TNasledne::naZruseni:
      b.Stiskni(4);
      ASSERT_EQ(b.Faze(), tfZrusOper_Potvrzeni);
      ASSERT_EQ(Stav(b).DA.Pocet(), 1);
      EXPECT_EQ(Stav(b).DA.Operace(0).IDPrikaz, 2);
      b.Stiskni(1);
      // Cancelling removes worker 2's start row, while the open starts of workers 1 and 3 remain.
      EXPECT_EQ(radku("Akce=10 AND IDZam=2"), 0);
      EXPECT_EQ(radku("Akce=10 AND IDZam IN (1,3) AND IDKolegy IS NULL"), 2);
      break;
    case TNasledne::naProstoj:
      b.Stiskni(6);
      b.Napis("P01");
      EXPECT_EQ(b.PosledniZprava(), "Prostoj \"Čekání na materiál\" byl zahájen.");
      // With operations running, the downtime marks b's own start row with a negative IDKolegy. No
      // downtime row is written for anyone else.
      EXPECT_EQ(radku("Akce=10 AND IDZam=2 AND IDKolegy<0"), 1);
      EXPECT_EQ(radku("Akce=10 AND IDZam IN (1,3) AND IDKolegy IS NULL"), 2);
      EXPECT_EQ(radku("Akce=20 AND IDZam<>2"), 0);
      break;
    case TNasledne::naKonecProstoje:
      b.Stiskni(7);
      ASSERT_EQ(b.Faze(), tfUkonProstoje_Potvrzeni);
      b.Stiskni(1);
      EXPECT_EQ(b.PosledniZprava(), "Prostoj byl ukončen.");
      // Only worker 2's downtime is ended. Worker 1's downtime row and its negative mark stay, and
      // worker 2's start counts as open again.
      EXPECT_EQ(radku("Akce=21 AND IDZam=2"), 1);
      EXPECT_EQ(radku("Akce=21 AND IDZam<>2"), 0);
      EXPECT_EQ(radku("Akce=20 AND IDZam=1 AND IDKolegy IS NULL"), 1);
      EXPECT_EQ(radku("Akce=10 AND IDZam=1 AND IDKolegy<0"), 1);
      EXPECT_EQ(radku("Akce=10 AND IDZam=2 AND IDKolegy IS NULL"), 1);
      break;
  }
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky", "IDZam<>2"), mezdyJinych);
}

// Four ways out times four following actions give the sixteen cases.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, TakeoverLeftTest,
    ::testing::Combine(::testing::Values(TOdchod::odEsc, TOdchod::odNe, TOdchod::odKlavesaMenu,
                                         TOdchod::odNenalezeno),
                       ::testing::Values(TNasledne::naUkonceni, TNasledne::naZruseni,
                                         TNasledne::naProstoj, TNasledne::naKonecProstoje)),
    NazevPripadu);

// Worker 1 sits in his end dialog while worker 2's takeover ends his start row. His quantity must
// then fail with a database error, book no wages, and end the action.
TEST_P(SessionTest, AnOperationEndedElsewhereMeanwhileIsADatabaseErrorForTheService) {
  TTerminalTestu& a = Terminal(kMenu);
  TTerminalTestu& b = Terminal(kMenu);
  Prihlas(a, "1001", 1);
  a.Stiskni(1);
  a.Napis("110");
  a.Stiskni(1);
  a.Stiskni(2);  // worker 1 is in his end dialog ...
  ASSERT_EQ(a.Faze(), tfUkoOp_KusyDobre);
  Prihlas(b, "1002", 1);  // ... while worker 2 takes the operation over
  b.Stiskni(1);
  b.Napis("110");
  b.Stiskni(1);
  const int64_t mezd = Db.Radku("TabPrikazMzdyAZmetky");
  try {
    // The recording must throw ESQLServerError; reaching the next line fails the test.
    a.Napis("10");
    ADD_FAILURE() << "a start row ended elsewhere was booked again";
  } catch (const ESQLServerError& e) {
    // Only the marker text is checked, not the rest of the message.
    EXPECT_NE(e.Message().find("2000000|"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky"), mezd);
  EXPECT_EQ(a.Akce(), taMainMenu) << "the recording ended the action";
  // The service shows the error in an information form; its OK redraws the session.
  a.T->ShowFormInfo("!!! CHYBA !!!", tsError);
  // FormularFid is 127 while the information form is up, and 1 once OK has redrawn the menu.
  EXPECT_EQ(a.FormularFid(), 127);
  a.Potvrd();
  EXPECT_EQ(a.FormularFid(), 1);
  EXPECT_EQ(a.Akce(), taMainMenu);
}

// After cancelling, the table holds no rows at all: the start row is deleted, not countered by a
// cancelling row.
TEST_P(SessionTest, CancelDeletesTheStart) {
  TTerminalTestu& t = Terminal(kMenu);
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  t.Napis("120");
  t.Stiskni(1);
  t.Stiskni(4);
  ASSERT_EQ(t.Faze(), tfZrusOper_Potvrzeni);
  t.Stiskni(1);
  EXPECT_EQ(t.PosledniZprava(), "Zahájení opereace bylo zrušeno.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH"), 0);
}

TEST_P(SessionTest, DowntimesByCodeAndFromTheList) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"}, {ppProstoje, "2"}});
  Prihlas(t, "1003", 1);
  t.Stiskni(6);  // nothing runs: a general downtime
  ASSERT_EQ(t.Faze(), tfZahProstoje_Kod);
  EXPECT_TRUE(t.Zpravy().empty());
  t.Napis("P77");
  EXPECT_EQ(t.PosledniZprava(), "Kód prostoje nenalezen.");
  t.Stiskni(51);  // the phase was pushed before the check
  // Esc after the refused code keeps the code phase rather than leaving the dialog.
  EXPECT_EQ(t.Faze(), tfZahProstoje_Kod);
  t.Napis("P02");
  EXPECT_EQ(t.PosledniZprava(), "Prostoj \"Porucha stroje\" byl zahájen.");
  // A general downtime row has Akce=20, no order, and the downtime code in Prostoj_Zavada.
  EXPECT_EQ(Db.Radku("Norvik_TermETH",
                     "Akce=20 AND IDZam=3 AND IDPrikaz IS NULL AND "
                     "Prostoj_Zavada=N'P02'"),
            1);
  // Once a downtime runs, the menu offers ending it as button 7 in position 4.
  EXPECT_TRUE(t.Obsahuje("B|7|4:Ukončit prostoj  |160"));
  t.Stiskni(7);
  ASSERT_EQ(t.Faze(), tfUkonProstoje_Potvrzeni);
  t.Stiskni(1);
  EXPECT_EQ(t.PosledniZprava(), "Prostoj byl ukončen.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=21 AND IDZam=3"), 1);
  // After the end, no open downtime row remains.
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=20 AND IDKolegy IS NULL"), 0);

  // From the list, on a running operation.
  TTerminalTestu& s =
      Terminal({{ppAutomatickeOdhlasovani, "0"}, {ppProstoje, "1"}, {ppOperPrefixProstoju, "p"}});
  Prihlas(s, "1004", 1);
  s.Stiskni(1);
  s.Napis("120");
  s.Stiskni(1);
  s.Stiskni(6);
  ASSERT_EQ(s.Faze(), tfZahProstoje_Kod);
  // With ppProstoje set to 1, the codes are offered as a list instead of typed.
  EXPECT_TRUE(
      s.Obsahuje("C|0|Čekání na materiál \rPorucha stroje     \rSeřízení stroje    "
                 "\rČekání na výkres   \rÚklid pracoviště   |32"));
  // The list is indexed from 0: "2" picks the third entry.
  s.Napis("2");
  EXPECT_EQ(s.PosledniZprava(), "Prostoj \"Seřízení stroje\" byl zahájen.");
  // A downtime on a running operation writes no row of its own here; it marks the start row with a
  // negative IDKolegy.
  const int64_t start = Db.Cislo("SELECT ID FROM Norvik_TermETH WHERE Akce=10 AND IDZam=4");
  EXPECT_LT(Db.Cislo("SELECT IDKolegy FROM Norvik_TermETH WHERE ID=" + std::to_string(start)), 0);
}

TEST_P(SessionTest, EvidenceOfOperationAndCooperation) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"},
                                {ppPracovniRezim, "1"},  // evidence instead of start and end
                                {ppOperOdpracovanyCas, "3"},
                                {ppPovolitEvidenciKooperaci, "1"}});
  Prihlas(t, "1005", 1);
  // Button 5 opens evidence of an operation. Code 110 and 5 good pieces lead to the worked-time
  // question because of ppOperOdpracovanyCas.
  t.Stiskni(5);
  ASSERT_EQ(t.Faze(), tfEvidOp_Operace);
  t.Napis("110");
  t.Napis("5");
  ASSERT_EQ(t.Faze(), tfEvidOp_SkutOdpracCas);
  EXPECT_TRUE(t.Obsahuje("T|Čas [hh.mm]:         "));
  // The hh.mm input 1,5 means 1 hour 5 minutes, which is 65 × 60 = 3900 seconds, as CelkCasS must
  // show.
  t.Napis("1,5");
  EXPECT_EQ(t.PosledniZprava(), "Operace byla zaevidována.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=50 AND IDZam=5 AND KusyDobre=5 AND CelkCasS=3900"), 1);
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky", "IDZam=5 AND kusy_odv=5"), 1);

  // Esc in the menu logs out, so the worker logs in again at workplace 3 for the cooperation.
  t.Stiskni(51);
  Prihlas(t, "1005", 3);
  t.Stiskni(8);
  ASSERT_EQ(t.Faze(), tfEvidKoop_Operace);
  t.Napis("230");
  ASSERT_EQ(t.Faze(), tfEvidKoop_KusyDobre);
  t.Napis("40");
  EXPECT_EQ(t.PosledniZprava(), "Kooperace byla zaevidována.");
  // A cooperation row has Akce=60 and carries the 40 good pieces entered.
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=60 AND KusyDobre=40 AND Doklad=3"), 1);
}

TEST_P(SessionTest, CurrentStatePages) {
  TTerminalTestu& t =
      Terminal({{ppAutomatickeOdhlasovani, "0"}, {ppRezimViceStrojoveObsluhy, "1"}});
  // Operations 140 and 240 both run for worker 1. The second start passes through the selection
  // with button 1.
  Prihlas(t, "1001", 4);  // concurrent operations allowed
  t.Stiskni(1);
  t.Napis("140");
  t.Stiskni(1);
  t.Stiskni(1);
  ASSERT_EQ(t.Faze(), tfZahOp_Vyber);
  t.Stiskni(1);
  t.Napis("240");
  t.Stiskni(1);
  t.Stiskni(3);
  ASSERT_EQ(t.Akce(), taInfo);
  // The footer shows the record and page, such as 1A of 2. Three presses of 1 page from A to D,
  // and the fourth reads the second record.
  EXPECT_EQ(t.Texty().back(), "        1A/2     ->");
  EXPECT_FALSE(t.Obsahuje("K|212|0|160"));
  // The first record's order is kept to check that the second record shows a different one in its
  // first text line.
  const std::string prvni = Stav(t).DA.Operace(0).Prikaz_RadaPrikaz;
  for (int i = 0; i < 3; ++i) t.Stiskni(1);
  EXPECT_EQ(t.Texty().back(), "  <-    1D/2     ->");
  t.Stiskni(1);  // the second record is read
  EXPECT_EQ(t.Texty().back(), "  <-    2A/2     ->");
  EXPECT_NE(Stav(t).DA.Operace(0).Prikaz_RadaPrikaz, prvni);
  EXPECT_NE(t.Texty()[0].find(Stav(t).DA.Operace(0).Prikaz_RadaPrikaz), std::string::npos);
  // Button 2 also pages forward here, from 2A to 2D, and the last page has no arrow to the right.
  for (int i = 0; i < 3; ++i) t.Stiskni(2);
  EXPECT_EQ(t.Texty().back(), "  <-    2D/2");
  t.Stiskni(2);  // Enter on the last page returns to the menu
  EXPECT_EQ(t.Akce(), taMainMenu);
}

TEST_P(SessionTest, UnattendedRunningSwitchesAndMachineTime) {
  TTerminalTestu& t = Terminal(kMenu);
  // Worker 1006 at workplace 5 starts 125 attended, then switches it to unattended running by
  // entering its code in the switch phase.
  Prihlas(t, "1006", 5);
  t.Stiskni(1);
  t.Napis("125");
  t.Stiskni(1);
  t.Stiskni(2);  // workplace with unattended running, own attended operation runs
  ASSERT_EQ(t.Faze(), tfUkoOp_Vyber);
  t.Stiskni(1);
  ASSERT_EQ(t.Faze(), tfUkoOp_Operace_Prepnuti);
  EXPECT_EQ(t.Texty()[0], "    PŘEPNUTÍ B.P.");
  t.Napis("125");
  EXPECT_EQ(t.PosledniZprava(), "Přepnutí do B.P. proběhlo úspěšně.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDKolegy IS NULL AND BezobProvoz=1"), 1);

  t.Stiskni(2);  // only unattended operations run: the machine time is asked at once
  ASSERT_EQ(t.Faze(), tfUkoOp_CasStroje);
  // After 0, the start row stays open with BezobProvoz 0 or NULL; ISNULL below accepts both.
  t.Napis("0");  // 0 switches out of unattended running
  EXPECT_EQ(t.PosledniZprava(), "Přepnutí z B.P. proběhlo úspěšně.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH",
                     "Akce=10 AND IDKolegy IS NULL AND "
                     "ISNULL(BezobProvoz,0)=0"),
            1);
}

TEST_P(SessionTest, CrewCountIsAskedForAnOperationOfSeveralPeople) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"}, {ppRezimViceLidiNaOperaci, "1"}});
  // Worker 1002 runs 140 at workplace 4. With ppRezimViceLidiNaOperaci, the crew count follows the
  // good count.
  Prihlas(t, "1002", 4);
  t.Stiskni(1);
  t.Napis("140");
  t.Stiskni(1);
  t.Stiskni(2);
  ASSERT_EQ(t.Faze(), tfUkoOp_KusyDobre);
  t.Napis("3");
  ASSERT_EQ(t.Faze(), tfUkoOp_PocetLidi);
  EXPECT_TRUE(t.Obsahuje("E|2|2|561")) << "the planned crew is offered";
  t.Napis("0");  // a count must be above 0
  EXPECT_EQ(t.Faze(), tfUkoOp_PocetLidi);
  // The count entered is stored in SkutecnyPocetLidi of the end row.
  t.Napis("3");
  EXPECT_EQ(t.PosledniZprava(), "Operace byla ukončena.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND KusyDobre=3 AND SkutecnyPocetLidi=3"), 1);
}

}  // namespace
}  // namespace vardex::testing
