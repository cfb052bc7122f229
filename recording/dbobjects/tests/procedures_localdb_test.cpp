// The recording procedures over the host stand-in's demo plant: pairing links, times, crews,
// groups, host bookings and their refusals, rollback of a failed recording.
#include <gtest/gtest.h>

#include <string>

#include "localdb_fixture.h"
#include "recording/sql/sql_error.h"

namespace vardex {
namespace {

using testing::LocalDBTest;

// Demo plant: order 1 has operations (Doklad) 1 to 5, order 2 has 1 to 5 with 4 closed;
// workers 1 to 6; calendar "PAUZY" breaks daily 02:00, 10:00 and 18:00, 30 minutes each.
struct TKonec {
  // ID of the start row being ended, passed as @GLastIDAkce.
  int64_t Start = 0;
  // All text fields are spliced into the SQL batch as they stand. "NULL" therefore means SQL NULL,
  // and strings must bring their own N'…' quotes, as Kalendar does in the time cases.
  std::string CasDo = "20260302 10:00";
  std::string KusyDobre = "10";
  std::string Kalendar = "NULL";
  std::string SkCasS = "NULL";
  std::string KodZavady = "NULL";
  // The time cases show that counts below 1 are treated as 1.
  int Lidi = 1;
  int Soubeznych = 1;
  // The combined ratio C/J. The time cases show that a J of 0 is treated as 1/1.
  std::string PomerC = "1", PomerJ = "1";
  // Group ID passed in @IDSkupiny. Chained ends pass the group returned by the previous end.
  std::string Skupina = "NULL";
  // Sets how the quantities are read: 1 means pieces, 0 means operations (see
  // ScrapBreakdownAndOperationsMode).
  int TypKusy = 1;
};

class ProceduryTest : public LocalDBTest {
 protected:
  void SetUp() override {
    LocalDBTest::SetUp();
    FSQL = &PripravVyrobu();
  }

  TSQL& S() { return *FSQL; }

  // The helpers assume that the newest Norvik_TermETH row is the one written by the last procedure
  // call, since each test uses a single connection.
  int64_t Posledni() { return Cislo(S(), "SELECT MAX(ID) FROM Norvik_TermETH"); }

  // Starts the operation; returns the new start row's ID.
  int64_t Zahaj(int zam, int prikaz, int doklad, const std::string& cas, int64_t last = 0,
                int64_t skupina = 0) {
    TVariant sk;
    // The group output is read into sk but never used. Callers get the new start row's ID from
    // Posledni instead.
    S().SELECT("DECLARE @IDSkupiny int=" + SQLIntOrNull(skupina) +
                   " \rEXEC UP_ETH_ZahajeniOperace @IDZam=" + std::to_string(zam) +
                   ", @GLastIDAkce=" + SQLIntOrNull(last) +
                   ", @IDPrikaz=" + std::to_string(prikaz) + ", @Doklad=" + std::to_string(doklad) +
                   ", @Alt=N'A', @IPTerm=N'10.0.0.21', @NazevTerm=N'Soustruh', @IDStroje=1, "
                   "@IDSmeny=1, @CasOd='" +
                   cas +
                   "', @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL \rSELECT @IDSkupiny ",
               {&sk});
    return Posledni();
  }

  // Ends a start row; returns (IDMzdy, IDSkupiny).
  std::pair<int64_t, int64_t> Ukonci(const TKonec& k, const std::string& predtim = "") {
    TVariant mzdy, skupina;
    // predtim is placed before the call in the same batch, so a caller can create temporary tables
    // the procedure reads, such as #TabRozpisZavad.
    S().SELECT(
        predtim + "DECLARE @IDMzdy int, @IDSkupiny int=" + k.Skupina +
            " \rEXEC @IDMzdy=UP_ETH_UkonceniOperace @GLastIDAkce=" + std::to_string(k.Start) +
            ", @KusyDobre=" + k.KusyDobre +
            ", @KusySpatneOpr=0, @KusySpatneIO=0, @KusySpatneNeopr=2, @KodZavady=" + k.KodZavady +
            ", @TBCOnlyOne=0, @KalendarPreruseni=" + k.Kalendar +
            ", \r  @IPTerm=N'10.0.0.21', @NazevTerm=N'Soustruh', @TypEvidMnoz_Kusy=" +
            std::to_string(k.TypKusy) + ", @SkutecnyPocetSoubeznychOperaci=" +
            std::to_string(k.Soubeznych) + ", @SkutecnyPocetLidi=" + std::to_string(k.Lidi) +
            ", @IDSmeny=1, @IDVyrCis=NULL, \r  @CasDo='" + k.CasDo +
            "', @IDSkupiny=@IDSkupiny OUT, @PomerSdruzeniC=" + k.PomerC + ", @PomerSdruzeniJ=" +
            k.PomerJ + ", @SkCasS=" + k.SkCasS + " \rSELECT @IDMzdy, @IDSkupiny ",
        {&mzdy, &skupina});
    // A NULL output becomes 0, so a test can check for "no booking" with a plain integer
    // comparison.
    return {mzdy.IsNullOrEmpty() ? 0 : mzdy.AsInt64(),
            skupina.IsNullOrEmpty() ? 0 : skupina.AsInt64()};
  }

  // IDKolegy links rows, and NULL is read as 0. The tests show a negative ID when the row is
  // interrupted by another and a positive ID when it is paired with its end row.
  int64_t Kolega(int64_t id) {
    return Cislo(S(),
                 "SELECT ISNULL(IDKolegy,0) FROM Norvik_TermETH WHERE ID=" + std::to_string(id));
  }
  // The column text is spliced in as an expression, so callers can pass things like
  // CONVERT(int,KusyDobre).
  int64_t Pole(const std::string& sloupec, int64_t id, const std::string& tab = "Norvik_TermETH") {
    return Cislo(S(), "SELECT " + sloupec + " FROM " + tab + " WHERE ID=" + std::to_string(id));
  }
  int64_t Pocet(const std::string& tab, const std::string& kde = "1=1") {
    return Cislo(S(), "SELECT COUNT(*) FROM " + tab + " WHERE " + kde);
  }

  TSQL* FSQL = nullptr;
};

TEST_P(ProceduryTest, DowntimeInterruptsTheOperationAndItsEndResumesIt) {
  const int64_t op = Zahaj(1, 1, 1, "20260302 09:00");
  // A lone start row is its own group.
  EXPECT_EQ(Pole("IDSkupiny", op), op);
  EXPECT_EQ(Pole("Akce", op), 10);
  S().ExecSQL("DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_ZahajeniProstoje @IDZam=1, @GLastIDAkce=" +
              std::to_string(op) +
              ", @Prostoj=N'P02', @IPTerm=N'10.0.0.21', @NazevTerm=N'Soustruh', @IDSmeny=1, "
              "@CasOd='20260302 09:10', @IDSkupiny=@IDSkupiny OUT");
  const int64_t prostoj = Posledni();
  // Starting a downtime marks the running operation as interrupted by storing the downtime row's
  // negated ID.
  EXPECT_EQ(Kolega(op), -prostoj);
  EXPECT_EQ(Pole("IDPrikaz", prostoj), 1);
  EXPECT_EQ(Pole("Akce", prostoj), 20);

  S().ExecSQL("DECLARE @IDSkupiny int=NULL \rEXEC UP_ETH_UkonceniProstoje @GLastIDAkce=" +
              std::to_string(prostoj) +
              ", @KalendarPreruseni=NULL, @IPTerm=N'10.0.0.21', @NazevTerm=N'Soustruh', "
              "@IDSmeny=1, @CasDo='20260302 09:20', @IDSkupiny=@IDSkupiny OUT");
  const int64_t konecProstoje = Posledni();
  EXPECT_EQ(Pole("Akce", konecProstoje), 21);
  // The downtime runs from 09:10 to 09:20, which is 600 seconds.
  EXPECT_EQ(Pole("CelkCasS", konecProstoje), 600);
  EXPECT_EQ(Kolega(prostoj), konecProstoje);
  // Ending the downtime clears the interruption mark on the operation.
  EXPECT_EQ(Kolega(op), 0) << "resumed";
  EXPECT_EQ(Pocet("TabPrikazMzdyAZmetky"), 0) << "downtimes book nothing";

  const auto [mzdy, skupina] = Ukonci({.Start = op});
  const int64_t konec = Posledni();
  EXPECT_GT(mzdy, 0);
  EXPECT_EQ(Kolega(op), konec);
  EXPECT_EQ(Kolega(konec), op);
  EXPECT_EQ(skupina, konec);
  // The default end is 10:00. From the 09:00 start that is 3600 s, and the 600 s downtime is
  // subtracted, giving 3000 s, which is also booked as machine time.
  EXPECT_EQ(Pole("CelkCasS", konec), 3600 - 600) << "the downtime on it is subtracted";
  EXPECT_EQ(Pole("IDMzdy", konec), mzdy);
  EXPECT_EQ(Pole("Sk_Cas_S", mzdy, "TabPrikazMzdyAZmetky"), 3000);
}

TEST_P(ProceduryTest, GeneralDowntimeHasNoOrderAndUnknownWorkerWritesNothing) {
  // The arguments are positional: worker 2, no start row, downtime code "AB", then the terminal
  // address and name, and a NULL last argument.
  S().ExecProcSQL("UP_ETH_ZahajeniProstoje",
                  {TSQLValue(int32_t{2}), TSQLValue(TVariant()), TSQLValue("AB"),
                   TSQLValue("10.0.0.22"), TSQLValue("Montáž"), TSQLValue(TVariant())});
  const int64_t id = Posledni();
  EXPECT_EQ(Pole("Akce", id), 20);
  EXPECT_EQ(Hodnota(S(), "SELECT Prostoj_Zavada FROM Norvik_TermETH WHERE ID=" + std::to_string(id))
                .AsString(),
            "AB");
  EXPECT_EQ(Pocet("Norvik_TermETH", "IDPrikaz IS NULL AND IDKolegy IS NULL"), 1);
  // Worker 999 does not exist in the demo plant. The call must write no row, so the count stays at
  // 1.
  S().ExecProcSQL("UP_ETH_ZahajeniProstoje",
                  {TSQLValue(int32_t{999}), TSQLValue(TVariant()), TSQLValue("AB"),
                   TSQLValue("10.0.0.22"), TSQLValue("Montáž"), TSQLValue(TVariant())});
  EXPECT_EQ(Pocet("Norvik_TermETH"), 1);
}

struct TCasovyPripad {
  const char* Nazev;
  const char* Od;
  TKonec Konec;
  int64_t CelkCasS;      // on the end row
  int64_t CasStroje;     // booked in the host
  int64_t CasObsluhy;    // booked in the host
  const char* KusyHost;  // good pieces booked in the host, as text of a numeric(19,6)
};

// Worked cases. With the break calendar, 09:50–10:20 is 1800 s, and the 10:00–10:30 break covers
// 1200 s of it, leaving 600 s. With two people, machine time and booked pieces are halved: 900 s
// and 5 pieces. With three concurrent operations, operator time is 1800/3 = 600 s. With ratio 1/4,
// both times are 1800/4 = 450 s. An entered machine time replaces the measured time, and operator
// time is then 0.
TEST_P(ProceduryTest, TimesAndCrewsOfAnEnd) {
  const TCasovyPripad pripady[] = {
      {"break calendar",
       "20260302 09:50",
       {.CasDo = "20260302 10:20", .Kalendar = "N'PAUZY'"},
       600,
       600,
       600,
       "10"},
      {"no calendar", "20260302 09:50", {.CasDo = "20260302 10:20"}, 1800, 1800, 1800, "10"},
      {"machine time 0 entered",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .SkCasS = "0"},
       1800,
       1800,
       0,
       "10"},
      {"machine time 600 entered",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .SkCasS = "600"},
       600,
       600,
       0,
       "10"},
      {"two people",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .Lidi = 2},
       1800,
       900,
       1800,
       "5"},
      {"three concurrent operations",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .Soubeznych = 3},
       1800,
       1800,
       600,
       "10"},
      {"combined ratio 1/4",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .PomerC = "1", .PomerJ = "4"},
       1800,
       450,
       450,
       "10"},
      {"ratio J 0 means 1/1",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .PomerC = "7", .PomerJ = "0"},
       1800,
       1800,
       1800,
       "10"},
      {"counts below 1 mean 1",
       "20260302 08:00",
       {.CasDo = "20260302 08:30", .Lidi = 0, .Soubeznych = -2},
       1800,
       1800,
       1800,
       "10"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Nazev);
    TKonec k = p.Konec;
    // Every case ends a new start of worker 3 on order 1, operation 2. Rows from earlier cases
    // stay, which is why the newest row is taken as this case's end row.
    k.Start = Zahaj(3, 1, 2, p.Od);
    const auto [mzdy, skupina] = Ukonci(k);
    const int64_t konec = Posledni();
    ASSERT_GT(mzdy, 0);
    EXPECT_EQ(Pole("CelkCasS", konec), p.CelkCasS);
    EXPECT_EQ(Pole("Sk_Cas_S", mzdy, "TabPrikazMzdyAZmetky"), p.CasStroje);
    EXPECT_EQ(Pole("Sk_Cas_Obsluhy_S", mzdy, "TabPrikazMzdyAZmetky"), p.CasObsluhy);
    EXPECT_EQ(
        Hodnota(S(), "SELECT kusy_odv FROM TabPrikazMzdyAZmetky WHERE ID=" + std::to_string(mzdy))
            .AsFloat(),
        std::stod(p.KusyHost));
    // The end row keeps the whole crew's 10 pieces even when the host is booked only 5.
    EXPECT_EQ(Pole("CONVERT(int,KusyDobre)", konec), 10) << "the row keeps the crew's quantity";
  }
}

TEST_P(ProceduryTest, EndBeforeStartRecordsZeroAtTheStartTime) {
  const int64_t op = Zahaj(2, 1, 1, "20260302 10:00");
  Ukonci({.Start = op, .CasDo = "20260302 09:00"});
  const int64_t konec = Posledni();
  // When the end time is before the start, the time is 0 and the end row is dated at the start
  // time, as the DATEDIFF check confirms.
  EXPECT_EQ(Pole("CelkCasS", konec), 0);
  EXPECT_EQ(Cislo(S(),
                  "SELECT DATEDIFF(second, '20260302 10:00', DatumPor) FROM Norvik_TermETH "
                  "WHERE ID=" +
                      std::to_string(konec)),
            0);
}

TEST_P(ProceduryTest, BreaksOverSeveralDays) {
  // From 09:00 to 11:00 the next day, the breaks at 10:00, 18:00, 02:00 and 10:00 fall inside,
  // giving 4 × 1800 s.
  EXPECT_EQ(Cislo(S(),
                  "DECLARE @p int \rEXEC @p=UP_ETH_SumPauzyCasuOdDo N'PAUZY', "
                  "'20260302 09:00', '20260303 11:00' \rSELECT @p"),
            4 * 1800);
  EXPECT_EQ(Cislo(S(),
                  "DECLARE @p int \rEXEC @p=UP_ETH_SumPauzyCasuOdDo N'', "
                  "'20260302 09:00', '20260303 11:00' \rSELECT @p"),
            0);
  // The interval 10:10–10:20 lies wholly inside the 10:00 break, so all 600 s count.
  EXPECT_EQ(Cislo(S(),
                  "DECLARE @p int \rEXEC @p=UP_ETH_SumPauzyCasuOdDo N'PAUZY', "
                  "'20260302 10:10', '20260302 10:20' \rSELECT @p"),
            600);
}

TEST_P(ProceduryTest, ThreeEndsOfOneRecordingShareTheFirstEndRowAsGroup) {
  S().ExecSQL("BEGIN TRAN");
  const int64_t a = Zahaj(4, 1, 1, "20260302 08:00");
  // Passing a as the group makes b and c join a's group instead of starting their own.
  const int64_t b = Zahaj(4, 1, 2, "20260302 08:00", 0, a);
  const int64_t c = Zahaj(4, 1, 3, "20260302 08:00", 0, a);
  S().ExecSQL("COMMIT TRAN");
  EXPECT_EQ(Pole("IDSkupiny", b), a);
  EXPECT_EQ(Pole("IDSkupiny", c), a);

  S().ExecSQL("BEGIN TRAN");
  const auto r1 = Ukonci({.Start = a});
  const int64_t prvni = Posledni();
  // Each end passes on the group returned by the previous end. All three must end up in the first
  // end row's group.
  const auto r2 = Ukonci({.Start = b, .Skupina = std::to_string(r1.second)});
  const auto r3 = Ukonci({.Start = c, .Skupina = std::to_string(r2.second)});
  S().ExecSQL("COMMIT TRAN");
  EXPECT_EQ(r1.second, prvni);
  EXPECT_EQ(r2.second, prvni);
  EXPECT_EQ(r3.second, prvni);
  EXPECT_EQ(Pocet("Norvik_TermETH", "Akce=11 AND IDSkupiny=" + std::to_string(prvni)), 3);
}

TEST_P(ProceduryTest, RefusedBookingInsideARecordingLeavesNoRows) {
  const int64_t a = Zahaj(5, 1, 1, "20260302 08:00");
  // Order 2, operation 4 is closed in the demo plant, so ending b must be refused.
  const int64_t b = Zahaj(5, 2, 4, "20260302 08:00");  // operation 35 of order 2 is closed
  S().ExecSQL("BEGIN TRAN");
  Ukonci({.Start = a});
  try {
    Ukonci({.Start = b});
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    // 50000 is SQL Server's number for a user-raised error. The message begins with the
    // recording's code, followed by a bar.
    EXPECT_EQ(e.Number(), 50000);
    EXPECT_EQ(e.Message(), "2500127|Operace je uzavřena. Nelze evidovat.");
  }
  // The guard keeps ROLLBACK from raising its own error if the failed procedure has already ended
  // the transaction. The checks after it confirm that a's end, its booking, its links and the
  // booked pieces are all gone.
  S().ExecSQL("IF @@trancount>0 ROLLBACK TRAN");
  EXPECT_EQ(Pocet("Norvik_TermETH", "Akce=11"), 0);
  EXPECT_EQ(Pocet("TabPrikazMzdyAZmetky"), 0);
  EXPECT_EQ(Kolega(a), 0);
  EXPECT_EQ(Kolega(b), 0);
  EXPECT_EQ(Cislo(S(),
                  "SELECT CONVERT(int, Kusy_odv) FROM TabPrPostup WHERE IDPrikaz=1 AND "
                  "Doklad=1"),
            0);
}

TEST_P(ProceduryTest, RefusalsOfTheHostAlone) {
  // a single end: the procedure's own transaction is rolled back, the start row stays open
  S().ExecSQL("UPDATE TabPrPostup SET IDOdchylkyDo=1 WHERE IDPrikaz=1 AND Doklad=5");
  const int64_t odchylka = Zahaj(6, 1, 5, "20260302 08:00");
  const int64_t neni = Zahaj(6, 1, 77, "20260302 08:00");
  const std::pair<int64_t, const char*> pripady[] = {
      {odchylka, "2500128|Operace je neplatně odchylkovaná."},
      {neni, "2500129|Operace již neexistuje."}};
  for (const auto& [start, zprava] : pripady) {
    try {
      Ukonci({.Start = start});
      ADD_FAILURE() << "no error for " << zprava;
    } catch (const ESQLServerError& e) {
      EXPECT_EQ(e.Message(), zprava);
    }
    // Without an outer transaction, the refusal leaves no transaction open, and the start row
    // stays unended.
    EXPECT_EQ(Cislo(S(), "SELECT @@trancount"), 0);
    EXPECT_EQ(Kolega(start), 0);
  }
  EXPECT_EQ(Pocet("Norvik_TermETH", "Akce=11"), 0);
}

TEST_P(ProceduryTest, AStartRowIsEndedOnlyOnce) {
  const int64_t op = Zahaj(2, 1, 2, "20260302 08:00");
  Ukonci({.Start = op});
  try {
    Ukonci({.Start = op, .CasDo = "20260302 11:00"});
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    // A second end of the same start row is refused, so only one end row and one booking remain.
    EXPECT_EQ(e.Message(), "2000000|Operace již byla ukončena.");
  }
  EXPECT_EQ(Pocet("Norvik_TermETH", "Akce=11"), 1);
  EXPECT_EQ(Pocet("TabPrikazMzdyAZmetky"), 1);
}

TEST_P(ProceduryTest, ScrapBreakdownAndOperationsMode) {
  const int64_t op = Zahaj(1, 2, 1, "20260302 08:00");
  // Two breakdown rows, for defects 1 and 3, must each give one breakdown row for the booking.
  const std::string rozpis =
      "CREATE TABLE #TabRozpisZavad(IDZavady int NULL, kusy_zmet_opr numeric(19,6) NULL, "
      "kusy_zmet_opr_IO numeric(19,6) NULL, kusy_zmet_neopr numeric(19,6) NULL, \r"
      "Operace_zmet_opr numeric(19,6) NULL, Operace_zmet_opr_IO numeric(19,6) NULL, "
      "Operace_zmet_neopr numeric(19,6) NULL, PlatitMzduZaZmetky bit NULL) \r"
      "INSERT INTO #TabRozpisZavad(IDZavady, kusy_zmet_opr, kusy_zmet_opr_IO, kusy_zmet_neopr) "
      "VALUES(1, 0, 0, 1) \r"
      "INSERT INTO #TabRozpisZavad(IDZavady, kusy_zmet_opr, kusy_zmet_opr_IO, kusy_zmet_neopr) "
      "VALUES(3, 0, 0, 1) \r";
  const auto [mzdy, skupina] = Ukonci({.Start = op}, rozpis);
  // The temporary table is dropped so that the next end on this same connection runs without a
  // breakdown table.
  S().DropTempTab("#TabRozpisZavad");
  ASSERT_GT(mzdy, 0);
  EXPECT_EQ(Pocet("TabRozpisZavadMezd", "IDMzdy=" + std::to_string(mzdy)), 2);
  EXPECT_EQ(Pocet("TabRozpisZavadMezd", "IDMzdy=" + std::to_string(mzdy) + " AND IDZavady=3"), 1);

  // a single defect code without a breakdown table; quantities given in operations
  const int64_t op2 = Zahaj(1, 2, 2, "20260302 09:00");
  // With TypKusy 0 the quantities count as operations, so 10 is booked as Operace_odv. The single
  // code Z02 receives both irreparable pieces.
  const auto r = Ukonci({.Start = op2, .KodZavady = "N'Z02'", .TypKusy = 0});
  ASSERT_GT(r.first, 0);
  EXPECT_EQ(Pocet("TabRozpisZavadMezd",
                  "IDMzdy=" + std::to_string(r.first) + " AND IDZavady=2 AND kusy_zmet_neopr=2"),
            1);
  EXPECT_EQ(Cislo(S(), "SELECT CONVERT(int, Operace_odv) FROM TabPrikazMzdyAZmetky WHERE ID=" +
                           std::to_string(r.first)),
            10);
}

TEST_P(ProceduryTest, CancelDeletesOnlyTheWorkersOwnRowAndResumes) {
  const int64_t a = Zahaj(1, 1, 1, "20260302 08:00");
  // Starting b with a as the last action interrupts a, which is recorded as a's link holding -b.
  const int64_t b = Zahaj(1, 1, 2, "20260302 08:10", a);
  EXPECT_EQ(Kolega(a), -b);
  // Worker 2 does not own b, so cancelling it deletes nothing.
  S().ExecProcSQL("UP_ETH_ZruseniAktualOperace", {TSQLValue(int32_t{2}), TSQLValue(b)});
  EXPECT_EQ(Pocet("Norvik_TermETH"), 2) << "another worker's row stays";
  // The owner's cancel deletes b and clears the interruption mark on a.
  S().ExecProcSQL("UP_ETH_ZruseniAktualOperace", {TSQLValue(int32_t{1}), TSQLValue(b)});
  EXPECT_EQ(Pocet("Norvik_TermETH"), 1);
  EXPECT_EQ(Kolega(a), 0);
}

TEST_P(ProceduryTest, DeadRecordCleanup) {
  const int64_t ziva = Zahaj(2, 1, 1, "20260302 08:00");
  const int64_t mrtva = Zahaj(2, 1, 3, "20260302 08:10", ziva);
  const int64_t cizi = Zahaj(3, 1, 3, "20260302 08:10");
  // Marking operation 3 as deviated is what makes the rows started on it dead.
  S().ExecSQL("UPDATE TabPrPostup SET IDOdchylkyDo=7 WHERE IDPrikaz=1 AND Doklad=3");
  // The cleanup runs for worker 2 only: it returns 0, removes that worker's dead row and resumes
  // the row it had interrupted.
  EXPECT_EQ(S().ExecProcSQL("UP_ETH_ZruseniMrtvychZaznamu", {TSQLValue(int32_t{2})}), 0);
  EXPECT_EQ(Pocet("Norvik_TermETH", "ID=" + std::to_string(mrtva)), 0);
  EXPECT_EQ(Pocet("Norvik_TermETH", "ID=" + std::to_string(cizi)), 1) << "other workers wait";
  EXPECT_EQ(Kolega(ziva), 0) << "the row the dead one interrupted runs again";
}

TEST_P(ProceduryTest, EvidenceAndCooperation) {
  TVariant mzdy, skupina;
  // Booking without a start or an end creates one row with Akce 50. That row is its own group, has
  // no linked row, and its time is 1800 s taken from @Cas_S.
  S().SELECT(
      "DECLARE @IDMzdy int, @IDSkupiny int=NULL \r"
      "EXEC @IDMzdy=UP_ETH_EvidenceOperace @IDZam=4, @Cas_S=1800, @IDPrikaz=1, @Doklad=4, "
      "@Alt=N'A', @KusyDobre=5, @KusySpatneOpr=0, @KusySpatneIO=0, @KusySpatneNeopr=0, \r"
      "  @KodZavady=NULL, @TBCOnlyOne=1, @IPTerm=N'10.0.0.23', @NazevTerm=N'Montáž', "
      "@TypEvidMnoz_Kusy=1, @IDStroje=NULL, \r"
      "  @SkutecnyPocetSoubeznychOperaci=1, @SkutecnyPocetLidi=1, @IDSmeny=2, @IDVyrCis=NULL, "
      "@CasEvidence=NULL, \r"
      "  @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL, @PomerSdruzeniC=1, "
      "@PomerSdruzeniJ=1 \rSELECT @IDMzdy, @IDSkupiny ",
      {&mzdy, &skupina});
  const int64_t evidence = Posledni();
  ASSERT_GT(mzdy.AsInt64(), 0);
  EXPECT_EQ(skupina.AsInt64(), evidence);
  EXPECT_EQ(Pole("Akce", evidence), 50);
  EXPECT_EQ(Pole("IDKolegy", evidence), 0);
  EXPECT_EQ(Pole("CelkCasS", evidence), 1800);
  // With @TBCOnlyOne=1 the booking gets Platit_TBC 2.
  EXPECT_EQ(Pole("Platit_TBC", mzdy.AsInt64(), "TabPrikazMzdyAZmetky"), 2);

  S().SELECT(
      "DECLARE @IDMzdy int, @IDSkupiny int=NULL \r"
      "EXEC @IDMzdy=UP_ETH_EvidenceKooperace @IDZam=4, @IDPrikaz=2, @Doklad=3, @Alt=N'A', "
      "@KusyDobre=48, @KusySpatneOpr=0, @KusySpatneIO=0, @KusySpatneNeopr=2, \r"
      "  @KodZavady=N'Z03', @IPTerm=N'10.0.0.23', @NazevTerm=N'Montáž', @IDSmeny=NULL, "
      "@IDVyrCis=NULL, \r"
      "  @CasEvidence='20260302 12:00', @IDSkupiny=@IDSkupiny OUT, @IDSdruzVyrOperaceR=NULL "
      "\rSELECT @IDMzdy, @IDSkupiny ",
      {&mzdy, &skupina});
  const int64_t koop = Posledni();
  EXPECT_EQ(Pole("Akce", koop), 60);
  EXPECT_EQ(Pole("CONVERT(int,KusyDobre)", koop), 48);
  EXPECT_EQ(Pole("CONVERT(int,kusy_odv)", mzdy.AsInt64(), "TabPrikazMzdyAZmetky"), 48);
  EXPECT_EQ(Pocet("Norvik_TermETH", "ID=" + std::to_string(koop) + " AND CelkCasS IS NULL"), 1);
}

TEST_P(ProceduryTest, ExternalCodeSetAndRemoved) {
  // ExecProcSQL passes values as parameters, so the quote in A'1 is stored exactly as given.
  S().ExecProcSQL("UP_ETH_PrirazeniExtKodu", {TSQLValue(int32_t{4}), TSQLValue("A'1")});
  EXPECT_EQ(Hodnota(S(), "SELECT _KodZamestnance FROM TabCisZam_Ext WHERE ID=4").AsString(), "A'1");
  // A NULL code removes worker 1's external code.
  S().ExecProcSQL("UP_ETH_PrirazeniExtKodu", {TSQLValue(int32_t{1}), TSQLValue(TVariant())});
  EXPECT_TRUE(Hodnota(S(), "SELECT _KodZamestnance FROM TabCisZam_Ext WHERE ID=1").IsNull());
}

// Every test in this suite runs once for each backend from AllBackends.
INSTANTIATE_TEST_SUITE_P(Backends, ProceduryTest, testing::AllBackends(),
                         testing::BackendParamName());

}  // namespace
}  // namespace vardex
