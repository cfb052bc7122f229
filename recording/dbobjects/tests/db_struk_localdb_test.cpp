// The structure test on the embedded engine: real T-SQL of both sections over the host stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "localdb_fixture.h"
#include "recording/dbobjects/db_struk_usr.h"
#include "recording/sql/sql_error.h"

namespace vardex {
namespace {

using testing::LocalDBTest;

// Adds three read-back helpers to LocalDBTest. The suite is instantiated once per backend from
// AllBackends, so every test here runs against each engine listed there.
class DBStrukLocalDBTest : public LocalDBTest {
 protected:
  // Packs a section's version into one number as Verze*100+PodVerze, so 8.2 reads as 802 and 6.12
  // as 612. This stays unambiguous only while PodVerze is below 100. The column names are built
  // from sekce, so it must be a column prefix of TabVardexKonfig ("Jadro" or "User").
  static int64_t Verze(TSQL& sql, const std::string& sekce) {
    return Cislo(sql,
                 "SELECT " + sekce + "_Verze*100+" + sekce + "_PodVerze FROM dbo.TabVardexKonfig");
  }
  // Passes the "dbo.Name" form straight to ExistSQLObject, so the check runs in the connection's
  // current database.
  static bool Existuje(TSQL& sql, const std::string& objekt) { return sql.ExistSQLObject(objekt); }
  // COLUMNPROPERTY gives NULL when the user table (type U) is missing and when the column is
  // missing. A non-NULL AllowsNull therefore means the column exists. The table may be named with
  // or without the dbo schema.
  static bool MaSloupec(TSQL& sql, const std::string& tabulka, const std::string& sloupec) {
    return Cislo(sql, "SELECT CASE WHEN COLUMNPROPERTY(OBJECT_ID(N'" + tabulka + "',N'U'),N'" +
                          sloupec + "',N'AllowsNull') IS NULL THEN 0 ELSE 1 END") == 1;
  }
};

// Runs the core section before the user section: the core one creates TabVardexKonfig, whose
// User_Verze and User_PodVerze columns the user section reads and writes.
TEST_P(DBStrukLocalDBTest, NewDatabaseGetsEveryObjectAndTheProgramsVersion) {
  TSQL& sql = Pripoj();
  NahrajHostitele(sql, false);
  TestDBStrukSrv(sql, "");
  TestDBStrukUsr(sql);

  // 802 and 612 are the program's versions 8.2 and 6.12 in the helper's packing. A new database is
  // stamped with them directly.
  EXPECT_EQ(Verze(sql, "Jadro"), 802);
  EXPECT_EQ(Verze(sql, "User"), 612);
  EXPECT_EQ(Hodnota(sql, "SELECT ZakazkaName FROM dbo.TabVardexKonfig").AsString(), "Mirta");
  // The configuration table must hold exactly one row, which the version reads above rely on. A
  // Lock of 0, with NULL counted as 0, shows the upgrade lock was released after both runs.
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM dbo.TabVardexKonfig"), 1);
  EXPECT_EQ(Cislo(sql, "SELECT ISNULL(CONVERT(int,Lock),0) FROM dbo.TabVardexKonfig"), 0);
  // Each user-section object must now exist: the recording table, its insert trigger and all
  // stored procedures.
  for (const char* o :
       {"dbo.TabVardexSezTerm", "dbo.Norvik_TermETH", "dbo.ht_Norvik_TermETH_Insert",
        "dbo.UP_ETH_SumPauzyCasuOdDo", "dbo.UP_ETH_PrirazeniExtKodu", "dbo.UP_ETH_ZahajeniOperace",
        "dbo.UP_ETH_UkonceniOperace", "dbo.UP_ETH_ZruseniAktualOperace",
        "dbo.UP_ETH_ZahajeniProstoje", "dbo.UP_ETH_UkonceniProstoje", "dbo.UP_ETH_EvidenceOperace",
        "dbo.UP_ETH_EvidenceKooperace", "dbo.UP_ETH_RealDokladuOZNaOperaci",
        "dbo.UP_ETH_VydejMatPolNaOperaci", "dbo.UP_ETH_PrijemVedProdZOperace",
        "dbo.UP_ETH_PrijemZmetkuZOperace", "dbo.UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace",
        "dbo.UP_ETH_PrijemVyrobkuZOdvadeciOperace", "dbo.UP_ETH_ZruseniMrtvychZaznamu"})
    EXPECT_TRUE(Existuje(sql, o)) << o;
  // Next come the bookings table, the user-attribute columns added to the host _Ext tables, and
  // one column of the recording table itself.
  EXPECT_TRUE(Existuje(sql, "dbo.Norvik_TermETH_Zaznamy"));
  EXPECT_TRUE(MaSloupec(sql, "TabCisZam_Ext", "_KodZamestnance"));
  EXPECT_TRUE(MaSloupec(sql, "TabKmenZbozi_Ext", "_ETH_VyraditZGenerVydejek"));
  EXPECT_TRUE(MaSloupec(sql, "TabCPraco_EXT", "_BezobProvoz"));
  EXPECT_TRUE(MaSloupec(sql, "TabCPraco_EXT", "_SoubehOpPrac"));
  EXPECT_TRUE(MaSloupec(sql, "TabPrikazMzdyAZmetky_EXT", "_NuceneUkonceni"));
  EXPECT_TRUE(MaSloupec(sql, "TabPrikazMzdyAZmetky_EXT", "_BezobProvoz"));
  EXPECT_TRUE(MaSloupec(sql, "Norvik_TermETH", "BezobProvoz"));

  // the trigger gives a row written alone its own ID as group
  sql.ExecSQL(
      "INSERT INTO Norvik_TermETH(IPTerm, Akce, DatumPor, IDZam) VALUES(N'10.0.0.5', 20, "
      "GETDATE(), 1)");
  // The insert supplies no IDSkupiny, so the trigger sets it to the row's own ID and exactly one
  // row matches.
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM Norvik_TermETH WHERE IDSkupiny=ID"), 1);

  // a second test changes nothing; a procedure dropped by hand comes back
  sql.ExecSQL("DROP PROCEDURE dbo.UP_ETH_UkonceniOperace");
  // A rerun at the current version recreates the missing procedure. The version stays 612 and the
  // row survives, so the recording table was not recreated.
  TestDBStrukSrv(sql, "");
  TestDBStrukUsr(sql);
  EXPECT_TRUE(Existuje(sql, "dbo.UP_ETH_UkonceniOperace"));
  EXPECT_EQ(Verze(sql, "User"), 612);
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM Norvik_TermETH"), 1);
}

// The connection on master upgrades Vyroba by name, and the result is read through a separate
// connection to Vyroba. This shows the USE prefix put the objects into the named database.
TEST_P(DBStrukLocalDBTest, ByNameFromAnotherDatabase) {
  TSQL& vyroba = Pripoj("Vyroba");
  NahrajHostitele(vyroba, false);
  TSQL& jina = Pripoj("master");
  TestDBStrukSrv(jina, "Vyroba");
  EXPECT_EQ(Cislo(vyroba, "SELECT Jadro_Verze*100+Jadro_PodVerze FROM dbo.TabVardexKonfig"), 802);
  EXPECT_TRUE(vyroba.ExistSQLObject("dbo.TabVardexSezTerm"));
}

// Builds the 6.5 state by hand: the core at its current version, a recording table without the
// later columns, and User set back to 6.5. TestDBStrukUsr must then apply every later change
// script.
TEST_P(DBStrukLocalDBTest, UpgradeFromUser65) {
  TSQL& sql = Pripoj();
  NahrajHostitele(sql, false);
  TestDBStrukSrv(sql, "");
  // the recording table as version 6.5 left it, with one old row
  sql.ExecSQL(
      "CREATE TABLE dbo.Norvik_TermETH(ID int IDENTITY(1,1) NOT NULL, IDKolegy int NULL, "
      "IPTerm nvarchar(15) NOT NULL, NazevTerm nvarchar(20) NULL, Akce int NOT NULL, "
      "DatumPor datetime NOT NULL, IDZam int NOT NULL, IDSmeny int NULL, IDPrikaz int NULL, "
      "Doklad int NULL, Alt nchar(1) NULL, IDStroje int NULL, IDVyrCis int NULL, "
      "KusyDobre numeric(19,6) NULL, KusySpatne_opr numeric(19,6) NULL, "
      "KusySpatne_IO numeric(19,6) NULL, KusySpatne_neopr numeric(19,6) NULL, "
      "SkutecnyPocetSoubeznychOperaci int NULL, SkutecnyPocetLidi int NULL, "
      "Prostoj_Zavada nvarchar(15) NULL, CelkCasS int NULL, IDMzdy int NULL, "
      "CONSTRAINT PK__Norvik_TermETH__ID PRIMARY KEY CLUSTERED (ID))");
  // This old row is inserted while no trigger exists yet, so any IDSkupiny it has afterwards comes
  // from the upgrade.
  sql.ExecSQL(
      "INSERT INTO dbo.Norvik_TermETH(IPTerm, Akce, DatumPor, IDZam) VALUES(N'10.0.0.7', 10, "
      "'20200301 06:00', 2)");
  // Without this the user section would count as new, and no change script would run.
  sql.ExecSQL("UPDATE dbo.TabVardexKonfig SET User_Verze=6, User_PodVerze=5");

  TestDBStrukUsr(sql);

  EXPECT_EQ(Verze(sql, "User"), 612);
  // Each column below is added by one of the change scripts after 6.5, together with the IDSkupiny
  // index.
  EXPECT_TRUE(MaSloupec(sql, "dbo.Norvik_TermETH", "IDSdruzVyrOperaceR"));
  EXPECT_TRUE(MaSloupec(sql, "dbo.Norvik_TermETH", "IDSkupiny"));
  EXPECT_TRUE(MaSloupec(sql, "dbo.Norvik_TermETH", "BezobProvoz"));
  EXPECT_EQ(Cislo(sql,
                  "SELECT CASE WHEN INDEXPROPERTY(OBJECT_ID(N'dbo.Norvik_TermETH'), "
                  "N'IX__Norvik_TermETH__IDSkupiny', 'IndexID') IS NULL THEN 0 ELSE 1 END"),
            1);
  // The pre-existing row got IDSkupiny equal to its own ID during the upgrade.
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM dbo.Norvik_TermETH WHERE IDSkupiny=ID"), 1);
  EXPECT_TRUE(sql.ExistSQLObject("dbo.ht_Norvik_TermETH_Insert"));
  EXPECT_TRUE(sql.ExistSQLObject("dbo.UP_ETH_ZruseniMrtvychZaznamu"));
  EXPECT_TRUE(sql.ExistSQLObject("dbo.Norvik_TermETH_Zaznamy"));
}

// The bookings' table comes with 6.12: its change script makes it where it is missing, and the
// script run on every test clears rows older than a month.
TEST_P(DBStrukLocalDBTest, UpgradeFromUser611AddsTheBookingsTable) {
  TSQL& sql = Pripoj();
  NahrajHostitele(sql, false);
  TestDBStrukSrv(sql, "");
  TestDBStrukUsr(sql);
  // Removes the bookings table so that its 6.12 change script can be run by hand.
  sql.ExecSQL("DROP TABLE dbo.Norvik_TermETH_Zaznamy");
  // Looks up the 6.12 script in the program's definitions; the ASSERT stops the test if no such
  // entry exists.
  const auto& zmeny = DefSekceUser().ZmenyTabulky;
  const auto zmena = std::find_if(zmeny.begin(), zmeny.end(),
                                  [](const auto& z) { return z.Verze == 6 && z.PodVerze == 12; });
  ASSERT_NE(zmena, zmeny.end());
  sql.ExecSQL(zmena->Text);
  sql.ExecSQL(zmena->Text);  // guarded: a second run changes nothing
  ASSERT_TRUE(sql.ExistSQLObject("dbo.Norvik_TermETH_Zaznamy"));
  // One row 31 days old and one 29 days old, both with Zapsano 1, placed on either side of the
  // one-month cut-off.
  sql.ExecSQL(
      "INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) VALUES(N'stary', "
      "DATEADD(day, -31, GETDATE()), 1), (N'novy', DATEADD(day, -29, GETDATE()), 1)");
  // The table rejects a second row with an existing Token even with another date and Zapsano.
  EXPECT_THROW(sql.ExecSQL("INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) "
                           "VALUES(N'novy', GETDATE(), 0)"),
               ESQLServerError);

  // The ordinary path: with the version set back to 6.11, TestDBStrukUsr runs the 6.12 script
  // itself, and the table comes back empty.
  sql.ExecSQL("DROP TABLE dbo.Norvik_TermETH_Zaznamy");
  sql.ExecSQL("UPDATE dbo.TabVardexKonfig SET User_Verze=6, User_PodVerze=11");
  TestDBStrukUsr(sql);
  EXPECT_EQ(Verze(sql, "User"), 612);
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM dbo.Norvik_TermETH_Zaznamy"), 0);
  sql.ExecSQL(
      "INSERT INTO dbo.Norvik_TermETH_Zaznamy(Token, DatumPor, Zapsano) VALUES(N'stary', "
      "DATEADD(day, -31, GETDATE()), 1), (N'novy', DATEADD(day, -29, GETDATE()), 1)");
  // The script run on every test deletes the 31-day row and keeps the 29-day one. Hodnota then
  // sees the only remaining Token.
  TestDBStrukUsr(sql);
  EXPECT_EQ(Hodnota(sql, "SELECT Token FROM dbo.Norvik_TermETH_Zaznamy").AsString(), "novy");
}

// The core at 6.4 is built by hand with no host tables loaded, so the core upgrade runs without
// them.
TEST_P(DBStrukLocalDBTest, UpgradeOfTheCoreFrom64) {
  TSQL& sql = Pripoj();
  // the core tables as version 6.4 left them: a narrower IP under a generated constraint name,
  // no global parameters
  sql.ExecSQL(
      "CREATE TABLE dbo.TabVardexKonfig(Lock bit NULL, LockMsg nvarchar(100) NULL, ZakazkaName "
      "nvarchar(50) NULL, Jadro_Verze int NULL, Jadro_PodVerze int NULL, User_Verze int NULL, "
      "User_PodVerze int NULL)");
  sql.ExecSQL(
      "INSERT INTO dbo.TabVardexKonfig(Jadro_Verze, Jadro_PodVerze, ZakazkaName) VALUES(6, 4, "
      "N'Mirta')");
  // The unique key on IP carries a server-generated style of name, so the upgrade has to find it
  // by table, not by a fixed name.
  sql.ExecSQL(
      "CREATE TABLE dbo.TabVardexSezTerm(ID int IDENTITY(1,1) NOT NULL, Blokovano bit NOT NULL, "
      "IP nvarchar(15) NOT NULL, nazev nvarchar(30) NULL, parametry nvarchar(2000) NULL, "
      "CONSTRAINT PK__TabVardexSezTerm__ID PRIMARY KEY CLUSTERED (ID), "
      "CONSTRAINT UQ__TabVardex__3214EC27A1B2C3D4 UNIQUE NONCLUSTERED (IP))");
  // An existing row whose IP is reused below to check that uniqueness survives the change.
  sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm(Blokovano, IP) VALUES(0, N'192.168.10.21')");

  TestDBStrukSrv(sql, "");

  EXPECT_EQ(Verze(sql, "Jadro"), 802);
  EXPECT_TRUE(MaSloupec(sql, "dbo.TabVardexKonfig", "GlobParametry"));
  // Exactly one UQ constraint remains on the table, and it carries the fixed name: the old key was
  // replaced, not duplicated.
  EXPECT_EQ(Cislo(sql,
                  "SELECT COUNT(*) FROM sys.objects WHERE "
                  "parent_object_id=OBJECT_ID(N'dbo.TabVardexSezTerm') AND name LIKE N'UQ%'"),
            1);
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM sys.objects WHERE name=N'UQ__TabVardexSezTerm__IP'"),
            1);
  EXPECT_THROW(
      sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm(Blokovano, IP) VALUES(0, N'192.168.10.21')"),
      ESQLServerError);
  sql.ExecSQL("INSERT INTO dbo.TabVardexSezTerm(Blokovano, IP) VALUES(0, N'10.200.200.200:4001')");
  EXPECT_EQ(Cislo(sql, "SELECT COUNT(*) FROM dbo.TabVardexSezTerm"), 2);
}

TEST_P(DBStrukLocalDBTest, LockOfAVanishedConnectionIsTakenOverAtOnce) {
  TSQL& sql = Pripoj();
  TestDBStrukSrv(sql, "");
  // Marks the lock as taken, with LockMsg holding an identifier that no open connection has, so
  // TestDBStrukSrv has to take the lock over without waiting.
  sql.ExecSQL(
      "UPDATE dbo.TabVardexKonfig SET Lock=1, "
      "LockMsg=N'6F9619FF-8B86-D011-B42D-00C04FC964FF'");
  TestDBStrukSrv(sql, "");  // ten tries would take 18 s; the stale holder is ignored at once
  EXPECT_EQ(Cislo(sql, "SELECT ISNULL(CONVERT(int,Lock),0) FROM dbo.TabVardexKonfig"), 0);
}

// Sets the database to 7.0, above the program's 6.12, so the user section must refuse it.
TEST_P(DBStrukLocalDBTest, NewerDatabaseIsRefusedAndTheLockReleased) {
  TSQL& sql = Pripoj();
  NahrajHostitele(sql, false);
  TestDBStrukSrv(sql, "");
  TestDBStrukUsr(sql);
  sql.ExecSQL("UPDATE dbo.TabVardexKonfig SET User_Verze=7, User_PodVerze=0");
  try {
    TestDBStrukUsr(sql);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The text names the database the fixture connects to, the section, and both versions as
    // Verze.PodVerze.
    EXPECT_STREQ(e.what(),
                 "Na databázi Vyroba byla aplikována novější verze programu.\r Sekce: User\r "
                 "Verze databáze: 7.0\r Verze programu: 6.12 ");
  }
  // The lock is released even on refusal, and the stored version stays 7.0 (700).
  EXPECT_EQ(Cislo(sql, "SELECT ISNULL(CONVERT(int,Lock),0) FROM dbo.TabVardexKonfig"), 0);
  EXPECT_EQ(Verze(sql, "User"), 700);
}

// Names each instance by its backend through BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, DBStrukLocalDBTest, testing::AllBackends(),
                         testing::BackendParamName());

}  // namespace
}  // namespace vardex
