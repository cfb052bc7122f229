// The operations end to end on the embedded engine with the host stand-in's demo plant and the
// system's objects: the rows of Norvik_TermETH and of the host's wage records after each kind of
// recording, and no partial rows after a failed one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "localdb_plant.h"

namespace vardex::testing {
namespace {

// Runs every test once per backend from AllBackends; the base SetUp calls Backend(), so the
// parameter decides how the database is reached.
class OperationsLocalDBTest : public TLocalDBPlant,
                              public ::testing::WithParamInterface<TSQLBackend> {
  TSQLBackend Backend() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Backends, OperationsLocalDBTest, testing::AllBackends(),
                         testing::BackendParamName());

TEST_P(OperationsLocalDBTest, LookupsOfShiftsReasonsMachinesAndTheStartPhase) {
  Prihlas(1, 4);
  E->NactiSmeny();
  // Shifts come back as "number=name" strings, in number order.
  EXPECT_EQ(Stav.GSeznamSmen, (std::vector<std::string>{"1=Ranní", "2=Odpolední", "3=Noční"}));
  // The prefix is lowercase while the codes are P01 and up, yet P01 is listed, so the prefix match
  // ignores case here.
  Terminal.Parametry.PrefixProstoju = "p0";
  E->NactiDuvodyProstoje();
  ASSERT_EQ(Stav.GSeznamDuvoduProstoje.size(), 5u);  // P09 is blocked, Z.. are defects
  EXPECT_EQ(Stav.GSeznamDuvoduProstoje[0], "P01=Čekání na materiál");

  Stav.DA.Prac_ID = 1;
  // Workplace 1 has two machines, so none is preselected and Stroj_ID stays 0; workplace 5 has
  // one, and its code is filled in.
  EXPECT_EQ(E->PocetStrojuPracoviste(true), 2);
  EXPECT_EQ(Stav.DA.Stroj_ID, 0);
  Stav.DA.Prac_ID = 5;
  EXPECT_EQ(E->PocetStrojuPracoviste(true), 1);
  EXPECT_EQ(Stav.DA.Stroj_Kod, "E01");

  // The assembly line allows concurrent operations; the turning shop does not.
  EXPECT_EQ(E->VratFazi_ZahjitOperaci(), TFazeZahajeni::fzOperace);
  // With nothing running on workplace 4, the phase is the operation itself and ZahPrev stays
  // kZahajeni.
  EXPECT_EQ(Stav.ZahPrev, kZahajeni);
  Zahaj("140");
  // Once 140 runs on the same workplace, the phase changes to a choice and ZahPrev becomes
  // kZahajPrev.
  EXPECT_EQ(E->VratFazi_ZahjitOperaci(), TFazeZahajeni::fzVyber);
  EXPECT_EQ(Stav.ZahPrev, kZahajPrev);
  Prihlas(2, 99);  // no such workplace
  // An unknown workplace falls back to the plain operation phase.
  EXPECT_EQ(E->VratFazi_ZahjitOperaci(), TFazeZahajeni::fzOperace);
  EXPECT_EQ(Stav.ZahPrev, kZahajeni);
}

TEST_P(OperationsLocalDBTest, StartAndEndOfOneOperationBookTheCrewShare) {
  Prihlas(1, 1);
  // A single start row is its own group (IDSkupiny=ID) and stays open, with IDKolegy NULL, until
  // it is ended.
  const int64_t start = Zahaj("110");
  EXPECT_EQ(Radku("ID=" + std::to_string(start) +
                  " AND IDZam=1 AND IDPrikaz=1 AND Doklad=1 AND IDKolegy IS NULL AND "
                  "IDSkupiny=ID AND IPTerm=N'127.0.0.1'"),
            1);
  E->NactiAktualniStavEvidence();
  EXPECT_EQ(Stav.GPocet_ZahajeniOperace, 1);
  EXPECT_EQ(Stav.GPocet_ZahajeniUkonceniOperace, 1);

  // The edit read finds the open start: LastIDAkce is the start row's ID.
  Nacti("110", TTypCteniOperace::tcEdit);
  EXPECT_EQ(Stav.DA.Operace(0).LastIDAkce, start);
  Stav.DA.Operace(0).KusyDobre = 10;
  // With 10 good pieces and a crew of two, the wage record gets kusy_odv=5: 10/2, the worker's
  // share.
  Stav.DA.SkutecnyPocetLidi = 2;
  ASSERT_TRUE(E->UkonceniOper_Save());
  const int64_t konec = Cislo("SELECT MAX(ID) FROM Norvik_TermETH WHERE Akce=11");
  EXPECT_EQ(Radku("ID=" + std::to_string(konec) + " AND IDKolegy=" + std::to_string(start) +
                  " AND KusyDobre=10 AND SkutecnyPocetLidi=2 AND IDMzdy IS NOT NULL"),
            1);
  // Start and end point at each other through IDKolegy; the non-null link is what closes the
  // start, so the running count drops to 0.
  EXPECT_EQ(Cislo("SELECT IDKolegy FROM Norvik_TermETH WHERE ID=" + std::to_string(start)), konec);
  const int64_t idMzdy = Stav.DA.Operace(0).IDMzdy;
  EXPECT_GT(idMzdy, 0);
  EXPECT_EQ(Mezd("ID=" + std::to_string(idMzdy) +
                 " AND IDPrikaz=1 AND DokladPrPostup=1 AND kusy_odv=5 AND IDZam=1"),
            1);
  E->NactiAktualniStavEvidence();
  EXPECT_EQ(Stav.GPocet_ZahajeniOperace, 0);
}

TEST_P(OperationsLocalDBTest, CombinedOperationStartsAndEndsAsOneGroup) {
  Prihlas(2, 3);
  // The combined operation loads as two operations, one per order; its start writes two rows
  // sharing one IDSkupiny and one DatumPor.
  Nacti("0.45");
  ASSERT_EQ(Stav.DA.Pocet(), 2);
  ASSERT_TRUE(E->ZahajeniOper_Save());
  EXPECT_EQ(Radku("Akce=10 AND IDSdruzVyrOperaceR IS NOT NULL"), 2);
  EXPECT_EQ(Cislo("SELECT COUNT(DISTINCT IDSkupiny) FROM Norvik_TermETH WHERE Akce=10"), 1);
  EXPECT_EQ(Cislo("SELECT COUNT(DISTINCT DatumPor) FROM Norvik_TermETH WHERE Akce=10"), 1);

  Nacti("0.45", TTypCteniOperace::tcEdit);
  ASSERT_EQ(Stav.DA.Pocet(), 2);
  for (int i = 0; i < 2; ++i) Stav.DA.Operace(i).KusyDobre = 4;
  ASSERT_TRUE(E->UkonceniOper_Save());
  EXPECT_EQ(Radku("Akce=11"), 2);
  EXPECT_EQ(Cislo("SELECT COUNT(DISTINCT IDSkupiny) FROM Norvik_TermETH WHERE Akce=11"), 1);
  // After the end no start is left open, and each order gets its own wage record with 4 pieces.
  EXPECT_EQ(Radku("Akce=10 AND IDKolegy IS NULL"), 0);
  EXPECT_EQ(Mezd("kusy_odv=4"), 2);
}

TEST_P(OperationsLocalDBTest, ScrapBrokenDownByDefectReachesTheHostForEachOperation) {
  Prihlas(2, 3);
  Nacti("0.45");
  ASSERT_TRUE(E->ZahajeniOper_Save());
  Nacti("0.45", TTypCteniOperace::tcEdit);
  ASSERT_EQ(Stav.DA.Pocet(), 2);
  for (int i = 0; i < 2; ++i) {
    TEvidOperace& eo = Stav.DA.Operace(i);
    eo.KusyDobre = 6;
    // Defect slots 1 and 2 are used; LastIndexRozpisuZmetku marks the last filled slot.
    eo.LastIndexRozpisuZmetku = 2;
    eo.IDZavady[1] = 1;  // Z01
    eo.KodZavady[1] = "Z01";
    eo.KusySpatneOpr[1] = 1;
    eo.IDZavady[2] = 2;  // Z02
    eo.KodZavady[2] = "Z02";
    eo.KusySpatneNeopr[2] = 2;
  }
  // Both batches create the breakdown table on the one connection of the recording.
  ASSERT_TRUE(E->UkonceniOper_Save());
  // Each end row carries the totals (1 repaired, 2 unrepaired), with Prostoj_Zavada NULL, since
  // the defects go into the breakdown.
  EXPECT_EQ(Radku("Akce=11 AND KusyDobre=6 AND KusySpatne_opr=1 AND KusySpatne_neopr=2 AND "
                  "Prostoj_Zavada IS NULL"),
            2);
  EXPECT_EQ(Mezd("kusy_odv=6 AND kusy_zmet_opr=1 AND kusy_zmet_neopr=2 AND KodZavady IS NULL"), 2);
  // One breakdown row per defect per operation: two operations give 2 rows for Z01 and 2 for Z02.
  EXPECT_EQ(Cislo("SELECT COUNT(*) FROM TabRozpisZavadMezd WHERE IDZavady=1 AND kusy_zmet_opr=1"),
            2);
  EXPECT_EQ(Cislo("SELECT COUNT(*) FROM TabRozpisZavadMezd WHERE IDZavady=2 AND "
                  "kusy_zmet_neopr=2"),
            2);
}

TEST_P(OperationsLocalDBTest, FailedRecordingsLeaveNoPartialRows) {
  Prihlas(2, 3);
  Nacti("0.45");
  ASSERT_EQ(Stav.DA.Pocet(), 2);
  // The failing insert is the second operation's, yet no row is left, not even the first
  // operation's: the start is all or nothing.
  Stav.DA.Operace(1).Alt = "XX";  // does not fit the recording table's column
  EXPECT_ANY_THROW(E->ZahajeniOper_Save());
  EXPECT_EQ(Radku(), 0);

  // A fresh read after the failure records normally.
  Nacti("0.45");
  ASSERT_TRUE(E->ZahajeniOper_Save());
  Nacti("0.45", TTypCteniOperace::tcEdit);
  Stav.DA.Operace(0).KusyDobre = 4;
  Stav.DA.Operace(1).KusyDobre = -1;  // the host refuses a negative quantity
  // A refused end writes no end row and no wage record, and both starts stay open.
  EXPECT_ANY_THROW(E->UkonceniOper_Save());
  EXPECT_EQ(Radku("Akce=11"), 0);
  EXPECT_EQ(Mezd(), 0);
  EXPECT_EQ(Radku("Akce=10 AND IDKolegy IS NULL"), 2);
  EXPECT_EQ(Odezva.PocetKonecAkce, 3);
}

TEST_P(OperationsLocalDBTest, GeneralDowntimeRunsAndEnds) {
  Prihlas(3, 1);
  ASSERT_TRUE(E->ZahajeniProstoje("P01", "Čekání na materiál"));
  // A general downtime has no order; its reason code goes into Prostoj_Zavada.
  EXPECT_EQ(Radku("Akce=20 AND IDZam=3 AND Prostoj_Zavada=N'P01' AND IDPrikaz IS NULL AND "
                  "IDKolegy IS NULL"),
            1);
  E->NactiAktualniStavEvidence();
  EXPECT_TRUE(Stav.GZahajeniGlobProstoje);
  EXPECT_EQ(Stav.GPocet_ZahajeniProstoje, 1);
  ASSERT_TRUE(E->UkonceniProstoje());
  EXPECT_EQ(Radku("Akce=21 AND IDZam=3 AND Prostoj_Zavada=N'P01'"), 1);
  // The end row (Akce=21) closes the downtime start.
  EXPECT_EQ(Radku("Akce=20 AND IDKolegy IS NULL"), 0);
}

TEST_P(OperationsLocalDBTest, DowntimeInterruptsTheRunningOperationUntilItEnds) {
  Prihlas(1, 1);
  const int64_t start = Zahaj("110");
  // DA is emptied before each downtime call, so the call does not work on the operation loaded by
  // Zahaj.
  Stav.DA = TDataAkce();
  ASSERT_TRUE(E->ZahajeniProstoje("P02", "Porucha stroje"));
  const int64_t prostoj = Cislo("SELECT MAX(ID) FROM Norvik_TermETH WHERE Akce=20");
  // The downtime row takes the running operation's order and Doklad.
  EXPECT_EQ(Radku("ID=" + std::to_string(prostoj) + " AND IDPrikaz=1 AND Doklad=1"), 1);
  // The interrupted start gets the negative downtime ID in IDKolegy; ending the downtime sets it
  // back to NULL.
  EXPECT_EQ(Cislo("SELECT IDKolegy FROM Norvik_TermETH WHERE ID=" + std::to_string(start)),
            -prostoj);
  Stav.DA = TDataAkce();
  ASSERT_TRUE(E->UkonceniProstoje());
  EXPECT_EQ(Radku("ID=" + std::to_string(start) + " AND IDKolegy IS NULL"), 1);
  EXPECT_EQ(Radku("Akce=21 AND IDKolegy=" + std::to_string(prostoj)), 1);
}

TEST_P(OperationsLocalDBTest, CancelDeletesTheStart) {
  Prihlas(1, 1);
  Zahaj("120");
  Nacti("120", TTypCteniOperace::tcEdit);
  // Cancelling deletes the start row and writes no wage record.
  ASSERT_TRUE(E->ZruseniAktualniOper());
  EXPECT_EQ(Radku(), 0);
  EXPECT_EQ(Mezd(), 0);
}

TEST_P(OperationsLocalDBTest, EvidenceAndCooperationBookAtOnce) {
  Prihlas(4, 1);
  Nacti("110");
  Stav.DA.Operace(0).KusyDobre = 5;
  Stav.DA.EvidCas_S = 1800;
  ASSERT_TRUE(E->EvidenceOperace_Save());
  // An evidence booking is one row (Akce=50), closed at once with IDKolegy=0; the time is in
  // seconds, here 1800, i.e. 30 minutes.
  EXPECT_EQ(Radku("Akce=50 AND IDKolegy=0 AND CelkCasS=1800 AND KusyDobre=5 AND IDZam=4"), 1);
  EXPECT_EQ(Mezd("IDPrikaz=1 AND DokladPrPostup=1 AND kusy_odv=5"), 1);

  Prihlas(4, 3);
  // A cooperation is read with action 0 and toKooperace, and is booked as Akce=60 against order 2,
  // Doklad 3.
  Nacti("230", TTypCteniOperace::tcNew, 0, TTypOperace::toKooperace);
  Stav.DA.Operace(0).KusyDobre = 40;
  ASSERT_TRUE(E->EvidenceKooperace_Save());
  EXPECT_EQ(Radku("Akce=60 AND IDKolegy=0 AND KusyDobre=40 AND Doklad=3"), 1);
  EXPECT_EQ(Mezd("IDPrikaz=2 AND DokladPrPostup=3 AND kusy_odv=40"), 1);
}

TEST_P(OperationsLocalDBTest, TakeoverEndsTheOwnersOperationAndStartsItForTheWorker) {
  Prihlas(1, 1);
  const int64_t start = Zahaj("110");
  Prihlas(2, 1);
  EXPECT_EQ(E->VratFazi_ZahjitOperaci(), TFazeZahajeni::fzOperace);
  // Worker 2 at workplace 1, where worker 1 runs 110, gets the takeover mode kPrevzeti.
  EXPECT_EQ(Stav.ZahPrev, kPrevzeti);
  Nacti("110", TTypCteniOperace::tcEdit);
  ASSERT_TRUE(E->ZahajeniOper_Save_Prevziti());
  EXPECT_EQ(Stav.GIDZam, 2);
  const int64_t konec =
      Cislo("SELECT IDKolegy FROM Norvik_TermETH WHERE ID=" + std::to_string(start));
  // The owner's start is ended with 0 pieces, and its wage record is flagged _NuceneUkonceni=1; a
  // new open start is written for worker 2.
  EXPECT_EQ(Radku("ID=" + std::to_string(konec) + " AND Akce=11 AND IDZam=1 AND KusyDobre=0"), 1);
  EXPECT_EQ(Cislo("SELECT COUNT(*) FROM TabPrikazMzdyAZmetky_EXT X JOIN Norvik_TermETH T ON "
                  "T.IDMzdy=X.ID WHERE T.ID=" +
                  std::to_string(konec) + " AND X._NuceneUkonceni=1"),
            1);
  EXPECT_EQ(Radku("Akce=10 AND IDZam=2 AND IDKolegy IS NULL AND IDPrikaz=1 AND Doklad=1"), 1);
}

// Two terminals of the assembly line (concurrent operations allowed) record at the same time
// through one pool: every start gets its end, every end its wage record, nothing is lost.
TEST_P(OperationsLocalDBTest, TwoTerminalsOfOneWorkplaceRecordAtTheSameTime) {
  // Each terminal has its own TEvidence, state and IP but shares the fixture's two-connection
  // pool; errors are caught into Chyba and checked after join, so a failing thread cannot end the
  // process.
  constexpr int kKol = 5;
  struct TTerminal {
    std::string Kod;
    int32_t Zam;
    TTerminalEvidence Term;
    TStavEvidence Stav;
    TZaznamOdezvy Odezva;
    std::string Chyba;
  };
  TTerminal terminaly[2];
  terminaly[0].Kod = "140";
  terminaly[0].Zam = 1;
  terminaly[1].Kod = "240";
  terminaly[1].Zam = 2;
  std::vector<std::thread> vlakna;
  for (int t = 0; t < 2; ++t) {
    TTerminal& T = terminaly[t];
    T.Term.IP = "127.0.0." + std::to_string(t + 10);
    T.Term.Nazev = "Linka " + std::to_string(t + 1);
    T.Stav.GIDZam = T.Zam;
    T.Stav.GIDPracov = 4;
    T.Stav.ZahPrev = kZahajeni;
    vlakna.emplace_back([&T, this] {
      try {
        TEvidence e(*Pool, T.Term, T.Stav, T.Odezva);
        for (int i = 0; i < kKol; ++i) {
          if (!e.NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcNew, 10, T.Kod, 0) ||
              !e.ZahajeniOper_Save() ||
              !e.NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, T.Kod, 0))
            throw std::runtime_error("refused");
          T.Stav.DA.Operace(0).KusyDobre = 1;
          if (!e.UkonceniOper_Save()) throw std::runtime_error("end refused");
        }
      } catch (const std::exception& x) {
        T.Chyba = x.what();
      }
    });
  }
  for (auto& v : vlakna) v.join();
  for (const auto& T : terminaly) EXPECT_EQ(T.Chyba, "") << T.Kod;
  for (const auto& T : terminaly) {
    const std::string z =
        " AND IDZam=" + std::to_string(T.Zam) + " AND IPTerm=N'" + T.Term.IP + "'";
    // Per worker: 5 closed starts, 5 ends with one piece and 5 wage records.
    EXPECT_EQ(Radku("Akce=10 AND IDKolegy>0" + z), kKol);
    EXPECT_EQ(Radku("Akce=11 AND KusyDobre=1" + z), kKol);
    EXPECT_EQ(Mezd("IDZam=" + std::to_string(T.Zam) + " AND kusy_odv=1"), kKol);
  }
  // Each end points at a start that points back to it with the same worker: 2 terminals times 5
  // gives 10 pairs.
  EXPECT_EQ(Cislo("SELECT COUNT(*) FROM Norvik_TermETH K JOIN Norvik_TermETH Z ON Z.ID=K.IDKolegy "
                  "WHERE K.Akce=11 AND Z.Akce=10 AND Z.IDKolegy=K.ID AND Z.IDZam=K.IDZam"),
            2 * kKol);
}

// Pairs an operation code with the TEvidence member that records the late end or cancel.
struct TPozdeZaznam {
  const char* Kod;
  bool (TEvidence::*Operace)();
};

TEST_P(OperationsLocalDBTest, EndOrCancelOfAnOperationTakenOverMeanwhileIsRefused) {
  const TPozdeZaznam pripady[] = {{"110", &TEvidence::UkonceniOper_Save},
                                  {"120", &TEvidence::ZruseniAktualniOper}};
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Kod);
    Prihlas(1, 1);
    const int64_t start = Zahaj(p.Kod);
    Nacti(p.Kod, TTypCteniOperace::tcEdit);  // worker 1 is in his dialog ...
    // Keeps worker 1's dialog state as read before the takeover, to replay it later.
    TStavEvidence prvni = std::move(Stav);
    Prihlas(2, 1);  // ... while worker 2 takes the operation over at another terminal
    // Called for its effect: it sets ZahPrev to kPrevzeti, which the takeover save needs.
    E->VratFazi_ZahjitOperaci();
    Nacti(p.Kod, TTypCteniOperace::tcEdit);
    ASSERT_TRUE(E->ZahajeniOper_Save_Prevziti());
    const int64_t mezd = Mezd();
    const int64_t radku = Radku();
    Stav = std::move(prvni);
    Stav.DA.Operace(0).KusyDobre = 10;
    try {
      ((*E).*p.Operace)();
      ADD_FAILURE() << "a start row ended by another terminal was recorded again";
    } catch (const ESQLServerError& e) {
      // The server's refusal message must begin with "2000000|"; counts and the start's link are
      // checked unchanged below.
      EXPECT_EQ(e.Message().rfind("2000000|", 0), 0u) << e.Message();
    }
    EXPECT_EQ(Mezd(), mezd);
    EXPECT_EQ(Radku(), radku);
    EXPECT_GT(Cislo("SELECT IDKolegy FROM Norvik_TermETH WHERE ID=" + std::to_string(start)), 0);
  }
}

TEST_P(OperationsLocalDBTest, SwitchIntoAndOutOfUnattendedRunning) {
  Prihlas(5, 5);
  Zahaj("125");
  Nacti("125", TTypCteniOperace::tcEdit);
  // Switching to unattended running keeps the start open with BezobProvoz=1 and writes a wage
  // record with 0 pieces.
  ASSERT_TRUE(E->UkonceniOper_Save_PrepnutiDoBP());
  EXPECT_EQ(Radku("Akce=10 AND IDKolegy IS NULL AND BezobProvoz=1"), 1);
  EXPECT_EQ(Mezd("kusy_odv=0"), 1);
  // The end phase is then the operation, and the state is marked as unattended.
  EXPECT_EQ(E->VratFazi_UkoncitOperaci(), TFazeUkonceni::fuOperace);
  EXPECT_TRUE(Stav.BezObsluznyProvoz);

  Prihlas(6, 5);  // anybody may end what runs unattended
  Stav.BezObsluznyProvoz = true;
  Nacti("125", TTypCteniOperace::tcEdit);
  EXPECT_TRUE(E->KontrolaNaBP());
  ASSERT_TRUE(E->UkonceniOper_Save_PrepnutiZBP());
  // Switching back leaves one open start for worker 6 without the unattended flag, and one wage
  // record flagged _BezobProvoz=1.
  EXPECT_EQ(Radku("Akce=10 AND IDKolegy IS NULL AND ISNULL(BezobProvoz,0)=0 AND IDZam=6"), 1);
  EXPECT_EQ(Cislo("SELECT COUNT(*) FROM TabPrikazMzdyAZmetky_EXT WHERE _BezobProvoz=1"), 1);
}

}  // namespace
}  // namespace vardex::testing
