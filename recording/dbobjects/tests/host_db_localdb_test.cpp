// The host stand-in's own procedures, as the system's objects rely on them.
#include <gtest/gtest.h>

#include "localdb_fixture.h"
#include "recording/sql/sql_error.h"

namespace vardex {
namespace {

using testing::LocalDBTest;

class HostDBTest : public LocalDBTest {
 protected:
  // The order matters. The base SetUp creates the temporary folder, the backend and the Vyroba
  // database, and only after that can Pripoj connect to Vyroba and the host scripts run over that
  // connection.
  void SetUp() override {
    LocalDBTest::SetUp();
    // Pripoj returns a reference to a connection owned by the base class's FSpojeni vector, so
    // this pointer stays valid until TearDown clears that vector.
    FSQL = &Pripoj();
    // Passing true also loads the demo plant, which every test in this file reads: its workers,
    // orders, operations and workplace attributes.
    NahrajHostitele(*FSQL, true);
  }
  // Non-owning pointer to the connection opened in SetUp; it is null until SetUp has run.
  TSQL* FSQL = nullptr;
};

// Checks a few known demo rows. Cislo turns a NULL or missing value into -999999, so an absent row
// fails as a value mismatch instead of throwing.
TEST_P(HostDBTest, DemoPlantIsLoaded) {
  TSQL& s = *FSQL;
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabCisZam"), 6);
  EXPECT_EQ(Hodnota(s, "SELECT PrijmeniJmeno FROM TabCisZam WHERE Cislo=1004").AsString(),
            "Černá Lucie");
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabPrPostup WHERE BarCode=N'a120b'"), 1);
  // The bit column is converted to int because Cislo reads every result as a 64-bit integer.
  EXPECT_EQ(Cislo(s, "SELECT CONVERT(int,_BezobProvoz) FROM TabCPraco_EXT WHERE ID=5"), 1);
}

TEST_P(HostDBTest, TruncDateAndToday) {
  // A time of 17:45:12 must come back truncated to that day's midnight, so its difference in
  // seconds from the bare date is 0.
  EXPECT_EQ(Cislo(*FSQL,
                  "DECLARE @d datetime='20260302 17:45:12' \rEXEC hp_TruncDate @d OUTPUT \r"
                  "SELECT DATEDIFF(second, '20260302', @d)"),
            0);
  // The DATEADD/DATEDIFF(day, 0, …) expression is the usual way to get today at midnight. A
  // difference of 0 means hp_GetDnesniDatumX returns today with the time part removed.
  EXPECT_EQ(Cislo(*FSQL,
                  "DECLARE @d datetime \rEXEC hp_GetDnesniDatumX @d OUTPUT \r"
                  "SELECT DATEDIFF(second, DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0), @d)"),
            0);
}

TEST_P(HostDBTest, ImportUzivAtrCreatesTheColumnOnceAndRefusesStrangeTypes) {
  TSQL& s = *FSQL;
  const std::string volani =
      "EXEC hp_ImportUzivAtr @NazevTabulkySys=N'TabCSmeny', @NazevAtrSys=N'_Barva', "
      "@Externi=1, @Skupina=N'ETH', @NazevAtrVer=N'Barva směny', @TypAtr=N'NVARCHAR', "
      "@TypAtrSQL=N'NVARCHAR(10)', @DatPorizeni='20100101'";
  // The first call adds the _Barva column to TabCSmeny_EXT and records the attribute in
  // TabUzivAtr.
  s.ExecSQL(volani);
  // The second identical call must change nothing. The count checks below expect one column and
  // one catalog row, not a duplicate or an error.
  s.ExecSQL(volani);  // the structure test repeats its attribute scripts on every start
  // COLUMNPROPERTY yields NULL when the column does not exist, so 1 here means the _EXT column was
  // really created.
  EXPECT_EQ(Cislo(s,
                  "SELECT CASE WHEN COLUMNPROPERTY(OBJECT_ID(N'TabCSmeny_EXT',N'U'),"
                  "N'_Barva',N'AllowsNull') IS NULL THEN 0 ELSE 1 END"),
            1);
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabUzivAtr WHERE NazevAtrSys=N'_Barva'"), 1);
  // Inserting text proves the new column is usable with the declared NVARCHAR(10) type.
  s.ExecSQL("INSERT INTO TabCSmeny_EXT(ID, _Barva) VALUES(1, N'modrá')");

  // A type text that carries a second statement after a semicolon must raise a server error
  // instead of being spliced into the table change.
  EXPECT_THROW(s.ExecSQL("EXEC hp_ImportUzivAtr @NazevTabulkySys=N'TabCSmeny', "
                         "@NazevAtrSys=N'_Zlo', @TypAtrSQL=N'INT NULL; DROP TABLE TabCisZam'"),
               ESQLServerError);
  // The worker table still has its six demo rows, which shows that the appended DROP never ran.
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabCisZam"), 6);
}

TEST_P(HostDBTest, EvidenceOperaceBooksAndMovesTheOperation) {
  TSQL& s = *FSQL;
  // The procedure's return value is the ID of the new TabPrikazMzdyAZmetky row. The batch reads it
  // back through SELECT @r.
  const int64_t mzdy =
      Cislo(s,
            "DECLARE @r int \rEXEC @r=hp_EvidenceOperace @IDPrikaz=1, @Doklad=1, @Alt=N'A', "
            "@Kusy_odv=4, @kusy_zmet_opr=0, @kusy_zmet_opr_IO=0, @kusy_zmet_neopr=1, @IDZam=1, "
            "@Sk_Cas_S=600, @KodZavady=N'Z01' \rSELECT @r");
  ASSERT_GT(mzdy, 0);
  // The operation's live piece count, as the demo data leaves it after this booking.
  EXPECT_EQ(Cislo(s,
                  "SELECT CONVERT(int,Kusy_zive) FROM TabPrPostup WHERE IDPrikaz=1 AND "
                  "Doklad=1"),
            15);
  // The one irreparable scrap piece is recorded as still waiting to be moved to the non-conformity
  // store; a later test brings it down to 0.
  EXPECT_EQ(Cislo(s,
                  "SELECT CONVERT(int,ZbyvaOdvestNaSkladNeshod) FROM TabPrikazMzdyAZmetky "
                  "WHERE ID=" +
                      std::to_string(mzdy)),
            1);
  EXPECT_EQ(Cislo(s, "SELECT StavPrikazu FROM TabPrikaz WHERE ID=1"), 50);
  // Defect code Z01 resolves to defect 1 and yields one breakdown row.
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabRozpisZavadMezd WHERE IDZavady=1"), 1);
  // An unknown defect code must raise a server error.
  EXPECT_THROW(s.ExecSQL("DECLARE @r int \rEXEC @r=hp_EvidenceOperace @IDPrikaz=1, @Doklad=1, "
                         "@Alt=N'A', @Kusy_odv=1, @KodZavady=N'NENI'"),
               ESQLServerError);
  // There is still only one wage record, so the refused call left nothing behind.
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabPrikazMzdyAZmetky"), 1);
}

// The generating procedures read the caller's temporary tables, write one result row per
// document and link every movement to the wage record; posting marks the document.
TEST_P(HostDBTest, StockDocumentsFromAWageRecord) {
  // All three generators below are driven by the same booking. It has 5 good pieces, 1 irreparable
  // piece and serial-number record 2, and its ID is kept as text so it can be spliced into later
  // queries.
  TSQL& s = *FSQL;
  const std::string mzdy = std::to_string(
      Cislo(s,
            "DECLARE @r int \rEXEC @r=hp_EvidenceOperace @IDPrikaz=1, @Doklad=1, @Alt=N'A', "
            "@Kusy_odv=5, @kusy_zmet_neopr=1, @IDZam=1, @IDVyrCis=2 \rSELECT @r"));

  // material issue for the operation's link (bar steel, store 500)
  EXPECT_EQ(Cislo(s,
                  "CREATE TABLE #TabPrKVazbyGen(ID int IDENTITY(1,1) NOT NULL, Generuj bit NOT "
                  "NULL, IDPrKV int NOT NULL, Sklad nvarchar(30) NULL, MnozstviPoz "
                  "numeric(19,6) NOT NULL, Dodavatel int NULL, IDPohZbo int NULL, PRIMARY KEY "
                  "(ID)) \r"
                  "CREATE TABLE #TabGenRezVyd(ID int) \r"
                  "CREATE TABLE #TabPrKVazbyGen_IDMzdy(IDPrikaz int, Doklad int, IDMzdy int) \r"
                  "INSERT INTO #TabPrKVazbyGen(Generuj, IDPrKV, Sklad, MnozstviPoz) VALUES(1, "
                  "1, N'500', 7.2) \r"
                  "INSERT INTO #TabPrKVazbyGen_IDMzdy VALUES(1, dbo.hf_GetPrPDokladForPrKV(1), " +
                      mzdy +
                      ") \r"
                      "DECLARE @ret int \rEXEC @ret=hp_generujRezVyd NULL, NULL \r"
                      "SELECT CASE WHEN @ret=0 THEN COUNT(*) ELSE -1 END FROM #TabGenRezVyd"),
            1);
  // Finds the generated issue document by following document, then movement, then link row with
  // TypGen 0 back to this wage record. It is limited to movement kind 2 and stock item 3.
  const std::string vydejka = std::to_string(
      Cislo(s,
            "SELECT D.ID FROM TabDokladyZbozi D INNER JOIN TabPohybyZbozi P ON "
            "(P.IDDoklad=D.ID) INNER JOIN TabPrikazMzdyAZmetkyGenPZ G ON (G.IDPohybu=P.ID AND "
            "G.TypGen=0) WHERE G.IDMzdy=" +
                mzdy + " AND D.DruhPohybuZbo=2 AND P.IDKmenZbozi=3"));
  // hp_realizuj_vydej posts the document; an @Chyba of 0 means it succeeded.
  EXPECT_EQ(Cislo(s, "DECLARE @Chyba bit \rEXEC dbo.hp_realizuj_vydej " + vydejka +
                         ", NULL, 0, 0, @Chyba OUT \rSELECT CONVERT(int,@Chyba)"),
            0);
  EXPECT_EQ(Cislo(s, "SELECT CONVERT(int,realizovano) FROM TabDokladyZbozi WHERE ID=" + vydejka),
            1);
  // Posting the same document again must set @Chyba to 1 instead of posting it twice.
  EXPECT_EQ(Cislo(s, "DECLARE @Chyba bit \rEXEC dbo.hp_realizuj_vydej " + vydejka +
                         ", NULL, 0, 0, @Chyba OUT \rSELECT CONVERT(int,@Chyba)"),
            1)
      << "posted once";

  // irreparable scrap into the non-conformity store
  EXPECT_EQ(Cislo(s,
                  "CREATE TABLE #TabPrevodZmetkuNaSkladNeshod(ID int IDENTITY(1,1) NOT NULL, "
                  "Generuj bit NOT NULL, IDMzdy int NOT NULL, IDRozpisuZavad int NULL, Sklad "
                  "nvarchar(30) NOT NULL, IDKmenZbozi int NOT NULL, MnozstviZmetku "
                  "numeric(19,6) NOT NULL, MnozstviPoz numeric(19,6) NOT NULL, CCena "
                  "numeric(19,6) NULL, VyrCislo nvarchar(100) NULL, IDPohZbo int NULL, PRIMARY "
                  "KEY (ID)) \r"
                  "CREATE TABLE #TabVygenPrijZmetkuNaSklNesh(ID int) \r"
                  "INSERT INTO #TabPrevodZmetkuNaSkladNeshod(Generuj, IDMzdy, Sklad, "
                  "IDKmenZbozi, MnozstviZmetku, MnozstviPoz) VALUES(1, " +
                      mzdy +
                      ", N'900', 1, 1, 1) \r"
                      "DECLARE @ret int \rEXEC @ret=hp_GenerujPrijemZmetkuNaSklNesh NULL \r"
                      "SELECT CASE WHEN @ret=0 THEN COUNT(*) ELSE -1 END FROM "
                      "#TabVygenPrijZmetkuNaSklNesh"),
            1);
  // The scrap receipt clears the quantity left to move, taking it from 1 to 0.
  EXPECT_EQ(Cislo(s,
                  "SELECT CONVERT(int,ZbyvaOdvestNaSkladNeshod) FROM TabPrikazMzdyAZmetky "
                  "WHERE ID=" +
                      mzdy),
            0);

  // finished parts received with the booked serial number
  EXPECT_EQ(Cislo(s,
                  "CREATE TABLE #TabOdved(ID int IDENTITY(1,1) NOT NULL, IDPrikaz int NOT NULL, "
                  "IDDilec int NOT NULL, Sklad nvarchar(30) NOT NULL, mnozstvi numeric(19,6) NOT "
                  "NULL, KodUmisteni nvarchar(15) NULL, IDZakazka int NULL, IDPohZbo int NULL, "
                  "PRIMARY KEY (ID)) \r"
                  "CREATE TABLE #TabGenPrijem(ID int NOT NULL, PRIMARY KEY (ID)) \r"
                  "CREATE TABLE #TabVyrCisProGenOdv(ID int IDENTITY(1,1) NOT NULL, IDOdvedeni "
                  "int NOT NULL, IDPrikaz int NOT NULL, VyrCislo nvarchar(100) NOT NULL, "
                  "Mnozstvi numeric(19,6) NOT NULL, MaxMnozstvi numeric(19,6) NULL, IDVyrCP int "
                  "NULL, PRIMARY KEY (ID)) \r"
                  "CREATE TABLE #TabOdved_IDMzdy(IDPrikaz int, IDMzdy int) \r"
                  "INSERT INTO #TabOdved(IDPrikaz, IDDilec, Sklad, mnozstvi) VALUES(1, 1, "
                  "N'100', 5) \r"
                  "INSERT INTO #TabOdved_IDMzdy VALUES(1, " +
                      mzdy +
                      ") \r"
                      "EXEC hp_PrednabidniTabVyrCisProGenOdv \r"
                      "DECLARE @ret int \rEXEC @ret=hp_OdvedeniPrikazu NULL, NULL, 0 \r"
                      "SELECT CASE WHEN @ret=0 THEN COUNT(*) ELSE -1 END FROM #TabGenPrijem"),
            1);
  // The receipt movement, linked with TypGen 2, must carry the serial number booked with
  // @IDVyrCis=2. hp_PrednabidniTabVyrCisProGenOdv fills #TabVyrCisProGenOdv before
  // hp_OdvedeniPrikazu reads it.
  EXPECT_EQ(Hodnota(s,
                    "SELECT P.VyrCislo FROM TabPohybyZbozi P INNER JOIN "
                    "TabPrikazMzdyAZmetkyGenPZ G ON (G.IDPohybu=P.ID AND G.TypGen=2) WHERE "
                    "G.IDMzdy=" +
                        mzdy)
                .AsString(),
            "HRI-2026-0002");
}

// Every test in this suite runs once for each backend from AllBackends, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, HostDBTest, testing::AllBackends(), testing::BackendParamName());

}  // namespace
}  // namespace vardex
