// The structure test's steps against a scripted server: which statements run in which order, the
// version decisions, the messages, and the lock row cleared on every way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recording/dbobjects/db_struk_srv.h"
#include "recording/dbobjects/db_struk_usr.h"
#include "recording/dbobjects/def_db_struk.h"
#include "recording/sql/sql.h"
#include "recording/sql/sql_driver.h"
#include "recording/sql/sql_error.h"

namespace vardex {
namespace {

using ::testing::HasSubstr;

// A plain substring test, shared by the scripted server and its query helpers.
bool Obsahuje(std::string_view text, std::string_view co) {
  return text.find(co) != std::string_view::npos;
}

// A server that answers the structure test's queries from a few fields and records every batch.
struct TSkriptovanyServer {
  // Every batch sent, in order, apart from the link check. The tests read order and counts from
  // here.
  std::vector<std::string> Davky;
  // Holds bracketed names such as "[Vyroba].dbo.X". An IF (OBJECT_ID( query answers 1 exactly for
  // names in this set.
  std::set<std::string> Objekty;  // names as ExistSQLObject asks for them
  // The configuration row's values. They are returned by version reads and overwritten by version
  // UPDATEs, and stay default-constructed when a test sets none.
  TVariant Verze, PodVerze, Zakazka;
  // When true, the lock batch (the one with WITH(TabLockX)) throws error 50000, as the server's
  // RAISERROR would.
  bool ZamekDrziJiny = false;
  std::string SelhaniNa;  // a batch containing this text fails with error 2627

  // Wraps the values into one result set with a single row, naming the columns c0, c1 and so on.
  static TSQLBatchResult Radek(std::vector<TVariant> hodnoty) {
    TSQLResultSet rs;
    for (size_t i = 0; i < hodnoty.size(); ++i) rs.Columns.push_back("c" + std::to_string(i));
    rs.Rows.push_back(std::move(hodnoty));
    return {{rs}, {}};
  }

  // Builds a server error with severity 16, state 1 and the given number. The one message also
  // forms its message list.
  static ESQLServerError Chyba(int cislo, std::string text) {
    TSQLServerMessage m;
    m.Number = cislo;
    m.Severity = 16;
    m.State = 1;
    m.Message = std::move(text);
    return ESQLServerError(m, {m});
  }

  // Answers by substring, and the first match wins, so the order of checks matters. For example,
  // "_PodVerze, ZakazkaName FROM" is tested before "_PodVerze FROM" because the longer text
  // contains the shorter one.
  TSQLBatchResult Proved(std::string_view davka) {
    // The access layer's look at the link before a writing batch is not the test's.
    if (davka == "SELECT 1") return Radek({TVariant::Integer(1)});
    // Recording happens before failure injection, so a failing batch still shows up in Davky.
    Davky.emplace_back(davka);
    if (!SelhaniNa.empty() && Obsahuje(davka, SelhaniNa))
      throw Chyba(2627, "Violation of UNIQUE KEY constraint.");
    if (Obsahuje(davka, "SELECT DB_NAME()")) return Radek({TVariant::String("Vyroba")});
    // Takes the text between the first N' and the next quote as the object name. For IF
    // (OBJECT_ID(N'[Vyroba].dbo.X') that gives [Vyroba].dbo.X.
    if (Obsahuje(davka, "IF (OBJECT_ID(")) {
      const size_t b = davka.find("N'") + 2;
      const std::string jmeno(davka.substr(b, davka.find('\'', b) - b));
      return Radek({TVariant::Integer(Objekty.count(jmeno) ? 1 : 0)});
    }
    if (Obsahuje(davka, "WITH(TabLockX)") && ZamekDrziJiny)
      throw Chyba(50000, "Na databázi Vyroba probíhá změnové řízení.");
    if (Obsahuje(davka, "_PodVerze, ZakazkaName FROM")) return Radek({Verze, PodVerze, Zakazka});
    if (Obsahuje(davka, "_PodVerze FROM")) return Radek({Verze, PodVerze});
    // Requiring "UPDATE " keeps SELECTs out. std::stoi reads the leading digits after each key, so
    // "SET User_Verze=6, User_PodVerze=11" yields 6 and 11. "_PodVerze=" does not contain
    // "_Verze=", so the first find lands on the main version.
    if (Obsahuje(davka, "_Verze=") && Obsahuje(davka, "UPDATE ")) {
      // remember what the test records, as the table would
      const size_t v = davka.find("_Verze=") + 7;
      const size_t p = davka.find("_PodVerze=") + 10;
      Verze = TVariant::Integer(std::stoi(std::string(davka.substr(v))));
      PodVerze = TVariant::Integer(std::stoi(std::string(davka.substr(p))));
    }
    // Any other batch succeeds with no result sets.
    return {};
  }

  // Returns every recorded batch containing co, in the order sent.
  std::vector<std::string> S(std::string_view co) const {
    std::vector<std::string> r;
    for (const auto& d : Davky)
      if (Obsahuje(d, co)) r.push_back(d);
    return r;
  }
  // rfind(co, 0) == 0 is a prefix test, so only batches that begin with co are returned.
  std::vector<std::string> Zacina(std::string_view co) const {
    std::vector<std::string> r;
    for (const auto& d : Davky)
      if (d.rfind(co, 0) == 0) r.push_back(d);
    return r;
  }
  // The unlock must be the very last batch, which shows the lock row was cleared on whatever path
  // the test took.
  bool PosledniJeOdemceni() const {
    return !Davky.empty() &&
           Obsahuje(Davky.back(), "UPDATE [Vyroba].dbo.TabVardexKonfig SET Lock=0, LockMsg=''");
  }
};

// A driver connection that hands each batch to the shared server. Every connection made by TSQL's
// factory shares the same FServer.
class TFakeSpojeni : public ISQLDriverConnection {
 public:
  explicit TFakeSpojeni(TSkriptovanyServer& s) : FServer(s) {}
  void Connect(const TSQLConnectParams&) override { FPripojeno = true; }
  void Disconnect() override { FPripojeno = false; }
  bool Connected() const override { return FPripojeno; }
  TSQLBatchResult Execute(std::string_view batch) override { return FServer.Proved(batch); }

 private:
  TSkriptovanyServer& FServer;
  bool FPripojeno = false;
};

class DBStrukTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FSQL is declared after FServer, so it is destroyed first, and no connection outlives the
    // server it refers to.
    FSQL = std::make_unique<TSQL>(
        nullptr, [this](std::string_view) { return std::make_unique<TFakeSpojeni>(FServer); });
    std::string chyba;
    ASSERT_TRUE(FSQL->OpenSQLServer("Vardex", chyba, "server", "Vyroba", "sa", "x", false))
        << chyba;
    // Drops the batches sent while opening, so each test sees only its own.
    FServer.Davky.clear();
  }

  // Every object of the section exists, versions as given.
  void VsechnoExistuje(const TDefSekce& s) {
    // Names carry the "[Vyroba]." prefix because DB_NAME answers Vyroba. Triggers go in through
    // the table branch of NazevObjektu like the other Tabulky.
    FServer.Objekty.insert("[Vyroba].dbo.TabVardexKonfig");
    for (const auto& t : s.Tabulky)
      FServer.Objekty.insert("[Vyroba]." + NazevObjektu(t.Text, true));
    for (const auto& p : s.Procedury)
      FServer.Objekty.insert("[Vyroba]." + NazevObjektu(p.Text, false));
  }

  TSkriptovanyServer FServer;
  std::unique_ptr<TSQL> FSQL;
};

// A name needs a "dbo." schema in any case, must be followed by more text, and must start near the
// beginning. Otherwise the result is empty, as the last three cases show.
TEST(NazevObjektuTest, NamesOfDefinitions) {
  EXPECT_EQ(NazevObjektu("CREATE PROCEDURE dbo.UP_ETH_ZahajeniOperace\r\n  @IDZam int", false),
            "dbo.UP_ETH_ZahajeniOperace");
  EXPECT_EQ(NazevObjektu("CREATE TABLE dbo.TabVardexKonfig( \r     Lock bit NULL", true),
            "dbo.TabVardexKonfig");
  EXPECT_EQ(NazevObjektu("CREATE TABLE dbo.Norvik_TermETH(\r\n  ID int", true),
            "dbo.Norvik_TermETH");
  EXPECT_EQ(NazevObjektu("CREATE TRIGGER DBO.ht_X ON dbo.T FOR INSERT", true), "DBO.ht_X");
  EXPECT_EQ(NazevObjektu("CREATE PROCEDURE UP_Bez_Schematu AS RETURN 0", false), "");
  EXPECT_EQ(NazevObjektu("CREATE PROCEDURE dbo.Konec", false), "");
  EXPECT_EQ(NazevObjektu(std::string(200, ' ') + "dbo.Daleko AS", false), "");
}

// Pins the order of the definitions. In the user section, Tabulky holds the recording table at 0,
// the bookings table at 1 and the trigger at 2; index 1 of the core section is the terminal list.
TEST(NazevObjektuTest, EverySystemObjectHasItsName) {
  const TDefSekce& u = DefSekceUser();
  std::vector<std::string> jmena;
  for (const auto& p : u.Procedury) {
    EXPECT_EQ(p.Text.rfind("CREATE PROCEDURE dbo.", 0), 0u);
    jmena.push_back(NazevObjektu(p.Text, false));
  }
  EXPECT_THAT(
      jmena, ::testing::ElementsAre(
                 "dbo.UP_ETH_SumPauzyCasuOdDo", "dbo.UP_ETH_PrirazeniExtKodu",
                 "dbo.UP_ETH_ZahajeniOperace", "dbo.UP_ETH_UkonceniOperace",
                 "dbo.UP_ETH_ZruseniAktualOperace", "dbo.UP_ETH_ZahajeniProstoje",
                 "dbo.UP_ETH_UkonceniProstoje", "dbo.UP_ETH_EvidenceOperace",
                 "dbo.UP_ETH_EvidenceKooperace", "dbo.UP_ETH_RealDokladuOZNaOperaci",
                 "dbo.UP_ETH_VydejMatPolNaOperaci", "dbo.UP_ETH_PrijemVedProdZOperace",
                 "dbo.UP_ETH_PrijemZmetkuZOperace", "dbo.UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace",
                 "dbo.UP_ETH_PrijemVyrobkuZOdvadeciOperace", "dbo.UP_ETH_ZruseniMrtvychZaznamu"));
  EXPECT_EQ(NazevObjektu(u.Tabulky.at(0).Text, true), "dbo.Norvik_TermETH");
  EXPECT_EQ(NazevObjektu(u.Tabulky.at(1).Text, true), "dbo.Norvik_TermETH_Zaznamy");
  EXPECT_EQ(NazevObjektu(u.Tabulky.at(2).Text, true), "dbo.ht_Norvik_TermETH_Insert");
  EXPECT_EQ(NazevObjektu(DefSekceJadro().Tabulky.at(1).Text, true), "dbo.TabVardexSezTerm");
}

// Needs a leading "-" or "/" and the exact word in any case. A bare "NoLock", "-NoLocker" and an
// empty list are all false.
TEST(NoLockTest, SwitchWithDashOrSlashAnyCase) {
  const std::vector<std::string> ano1{"-NoLock"}, ano2{"Konf", "/NOLOCK"}, ne1{"NoLock"},
      ne2{"-NoLocker"}, ne3{};
  EXPECT_TRUE(JeNoLock(ano1));
  EXPECT_TRUE(JeNoLock(ano2));
  EXPECT_FALSE(JeNoLock(ne1));
  EXPECT_FALSE(JeNoLock(ne2));
  EXPECT_FALSE(JeNoLock(ne3));
}

// On a new database the batches run in this order: DB_NAME, then creation of the configuration
// table, then LockMsg added as its own step, and only then the lock batch that uses it. The build
// name and version 8.2 are written once each, no BEGIN TRAN change script runs, and the unlock
// comes last.
TEST_F(DBStrukTest, NewDatabaseCreatesConfigurationFirstThenEverythingWithoutChangeScripts) {
  TestDBStrukSrv(*FSQL, "");
  const auto& d = FServer.Davky;
  ASSERT_GE(d.size(), 6u);
  EXPECT_THAT(d[0], HasSubstr("SELECT DB_NAME()"));
  EXPECT_THAT(d[2], HasSubstr("CREATE TABLE dbo.TabVardexKonfig"));
  EXPECT_THAT(d[3], HasSubstr("ADD LockMsg nvarchar(100) NULL"));
  EXPECT_THAT(d[4], HasSubstr("FROM [Vyroba].dbo.TabVardexKonfig WITH(TabLockX)"));
  EXPECT_THAT(d[4], HasSubstr("RAISERROR(N'Na databázi Vyroba probíhá změnové řízení.', 16, 1)"));
  EXPECT_EQ(FServer.S("SET ZakazkaName=N'Mirta'").size(), 1u);
  EXPECT_EQ(FServer.S("SET Jadro_Verze=8, Jadro_PodVerze=2").size(), 1u);
  EXPECT_EQ(FServer.S("CREATE TABLE dbo.TabVardexSezTerm").size(), 1u);
  EXPECT_TRUE(FServer.Zacina("BEGIN TRAN").empty()) << "no change script on a new database";
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// A "]" inside the name is doubled within brackets, giving [Vy]]roba]. Each statement that creates
// or alters starts with "USE [Vy]]roba]\r". Version 8.2 and a matching build mean no refusal.
TEST_F(DBStrukTest, NamedDatabaseGetsUsePrefixAndQuotedIdentifiers) {
  FServer.Objekty.insert("[Vy]]roba].dbo.TabVardexKonfig");
  FServer.Verze = TVariant::Integer(8);
  FServer.PodVerze = TVariant::Integer(2);
  FServer.Zakazka = TVariant::String("Mirta");
  EXPECT_NO_THROW(TestDBStrukSrv(*FSQL, "Vy]roba"));
  for (const auto& d : FServer.S("CREATE TABLE dbo.TabVardexSezTerm"))
    EXPECT_EQ(d.rfind("USE [Vy]]roba]\r", 0), 0u);
  EXPECT_FALSE(FServer.S("ALTER TABLE dbo.TabVardexKonfig ADD LockMsg").empty());
  for (const auto& d : FServer.S("ADD LockMsg")) EXPECT_EQ(d.rfind("USE [Vy]]roba]\r", 0), 0u);
  EXPECT_THAT(FServer.Davky.back(),
              HasSubstr("UPDATE [Vy]]roba].dbo.TabVardexKonfig SET Lock=0, LockMsg=''"));
}

// The name holds a quote, a percent, a "]" and line breaks around GO and DROP. No batch may begin
// with DROP TABLE, so the name never splits a batch or becomes a statement.
TEST_F(DBStrukTest, DatabaseNameWithQuotesPercentAndGoLinesStaysOneName) {
  const std::string jmeno = "Vy'r%d]\rGO\rDROP TABLE dbo.TabCisZam\r";
  EXPECT_NO_THROW(TestDBStrukSrv(*FSQL, jmeno));
  for (const auto& d : FServer.Davky) {
    EXPECT_NE(d.rfind("DROP TABLE", 0), 0u) << d;
    EXPECT_NE(d.rfind("\r\nDROP TABLE", 0), 0u) << d;
  }
  const auto zamek = FServer.S("WITH(TabLockX)");
  ASSERT_EQ(zamek.size(), 1u);
  // one batch, the name bracketed and, in the message, quoted with "%" doubled (the client may
  // normalise the line ends inside it)
  EXPECT_THAT(zamek[0], HasSubstr("FROM [Vy'r%d]]"));
  // RAISERROR treats its message as a format string, so "%" is doubled, and the quote is doubled
  // for the N'' literal.
  EXPECT_THAT(zamek[0], HasSubstr("RAISERROR(N'Na databázi Vy''r%%d]"));
  EXPECT_THAT(zamek[0], HasSubstr(" probíhá změnové řízení.', 16, 1)"));
}

// At the current version with every object present, only the six EXEC hp_ImportUzivAtr attribute
// scripts run. Nothing is dropped or created, and no change script runs.
TEST_F(DBStrukTest, CurrentVersionRunsOnlyTheAttributeScripts) {
  VsechnoExistuje(DefSekceUser());
  FServer.Verze = TVariant::Integer(6);
  FServer.PodVerze = TVariant::Integer(12);
  FServer.Zakazka = TVariant::String("Mirta");
  TestDBStrukUsr(*FSQL);
  EXPECT_EQ(FServer.S("EXEC hp_ImportUzivAtr").size(), 6u);
  EXPECT_TRUE(FServer.S("DROP ").empty());
  EXPECT_TRUE(FServer.S("CREATE ").empty());
  EXPECT_TRUE(FServer.Zacina("BEGIN TRAN").empty());
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// Only the missing procedure is handled, in two consecutive batches, because CREATE PROCEDURE must
// be the first statement of its batch.
TEST_F(DBStrukTest, ProcedureDroppedByHandIsCreatedAgainAlone) {
  VsechnoExistuje(DefSekceUser());
  FServer.Objekty.erase("[Vyroba].dbo.UP_ETH_UkonceniOperace");
  FServer.Verze = TVariant::Integer(6);
  FServer.PodVerze = TVariant::Integer(12);
  FServer.Zakazka = TVariant::String("Mirta");
  TestDBStrukUsr(*FSQL);
  // the drop and the CREATE go as two batches
  const auto& d = FServer.Davky;
  const auto vytvoreni = FServer.S("CREATE ");
  ASSERT_EQ(vytvoreni.size(), 1u);
  const auto it = std::find(d.begin(), d.end(), vytvoreni[0]);
  ASSERT_NE(it, d.begin());
  EXPECT_EQ(it->rfind("CREATE PROCEDURE dbo.UP_ETH_UkonceniOperace", 0), 0u);
  EXPECT_THAT(*(it - 1), HasSubstr("IF OBJECT_ID(N'dbo.UP_ETH_UkonceniOperace') IS NOT NULL "
                                   "DROP PROCEDURE dbo.UP_ETH_UkonceniOperace"));
}

TEST_F(DBStrukTest, UpgradeFrom65RunsTheLaterChangeScriptsInOrderAndRecreatesObjects) {
  VsechnoExistuje(DefSekceUser());
  FServer.Verze = TVariant::Integer(6);
  FServer.PodVerze = TVariant::Integer(5);
  FServer.Zakazka = TVariant::String("Mirta");
  TestDBStrukUsr(*FSQL);
  const auto zmeny = FServer.Zacina("BEGIN TRAN \r");
  ASSERT_EQ(zmeny.size(), 3u);
  EXPECT_THAT(zmeny[0], HasSubstr("IDSdruzVyrOperaceR"));
  EXPECT_THAT(zmeny[1], HasSubstr("BezobProvoz"));
  EXPECT_THAT(zmeny[2], HasSubstr("Norvik_TermETH_Zaznamy"));
  EXPECT_EQ(FServer.S("SET User_Verze=6, User_PodVerze=6").size(), 1u);
  EXPECT_EQ(FServer.S("SET User_Verze=6, User_PodVerze=11").size(), 1u);
  EXPECT_EQ(FServer.S("SET User_Verze=6, User_PodVerze=12").size(), 1u);
  EXPECT_EQ(FServer.Verze.AsInt64() * 100 + FServer.PodVerze.AsInt64(), 612);
  // every procedure and the trigger dropped, then created (the drop again inside the create)
  const size_t procedur = DefSekceUser().Procedury.size();
  // The counts come from the definitions, so the test follows any change in the number of
  // procedures.
  EXPECT_EQ(FServer.S("DROP PROCEDURE").size(), 2 * procedur);
  EXPECT_EQ(FServer.S("DROP TRIGGER").size(), 2u);
  EXPECT_EQ(FServer.S("CREATE PROCEDURE dbo.").size(), procedur);
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// The 6.11 script fails. The error keeps number 2627, and its text gains the section, the version
// reached (6.6) and the failing change. The rollback runs once, 6.6 stays recorded, no procedure
// is created, and the unlock is still last.
TEST_F(DBStrukTest, FailingChangeScriptRollsBackKeepsEarlierVersionsAndPrefixesTheError) {
  VsechnoExistuje(DefSekceUser());
  FServer.Verze = TVariant::Integer(6);
  FServer.PodVerze = TVariant::Integer(5);
  FServer.Zakazka = TVariant::String("Mirta");
  FServer.SelhaniNa = "BezobProvoz BIT NULL";
  try {
    TestDBStrukUsr(*FSQL);
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Number(), 2627);
    EXPECT_EQ(e.Message(),
              "Na databázi Vyroba došlo k chybě při aplikaci změnového skriptu.\r Sekce: User\r "
              "Verze: 6.6\r Změna: 6.11\r\rViolation of UNIQUE KEY constraint.");
  }
  EXPECT_EQ(FServer.S("IF @@trancount>0 ROLLBACK TRAN").size(), 1u);
  EXPECT_EQ(FServer.Verze.AsInt64() * 100 + FServer.PodVerze.AsInt64(), 606);
  EXPECT_TRUE(FServer.S("CREATE PROCEDURE").empty());
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// A database at 8.3 against the program's 8.2 is refused with both versions, and the unlock still
// follows.
TEST_F(DBStrukTest, NewerDatabaseIsRefusedAndUnlocked) {
  VsechnoExistuje(DefSekceJadro());
  FServer.Verze = TVariant::Integer(8);
  FServer.PodVerze = TVariant::Integer(3);
  FServer.Zakazka = TVariant::String("Mirta");
  try {
    TestDBStrukSrv(*FSQL, "");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Na databázi Vyroba byla aplikována novější verze programu.\r Sekce: Jadro\r "
                 "Verze databáze: 8.3\r Verze programu: 8.2 ");
  }
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// Equal versions but a different build name in the database is refused as well.
TEST_F(DBStrukTest, OtherCustomBuildIsRefused) {
  VsechnoExistuje(DefSekceJadro());
  FServer.Verze = TVariant::Integer(8);
  FServer.PodVerze = TVariant::Integer(2);
  FServer.Zakazka = TVariant::String("Jina");
  try {
    TestDBStrukSrv(*FSQL, "");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Na databázi Vyroba byla aplikována jiná zakázková verze programu.\r Zakázka v "
                 "databázi: Jina\r Zakázka v programu: Mirta");
  }
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// Attribute script number 4 fails. Its message names only the number, with no section or version.
TEST_F(DBStrukTest, FailingAttributeScriptNamesItsNumber) {
  VsechnoExistuje(DefSekceUser());
  FServer.Verze = TVariant::Integer(6);
  FServer.PodVerze = TVariant::Integer(12);
  FServer.Zakazka = TVariant::String("Mirta");
  FServer.SelhaniNa = "@NazevAtrSys=N'_SoubehOpPrac'";
  try {
    TestDBStrukUsr(*FSQL);
    FAIL() << "no error";
  } catch (const ESQLServerError& e) {
    EXPECT_EQ(e.Message(),
              "Na databázi Vyroba došlo k chybě při aplikaci skriptu 4.\r\rViolation of UNIQUE KEY "
              "constraint.");
  }
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

// The lock batch throws, and neither an unlock nor any version query or update follows, since the
// row belongs to the other program.
TEST_F(DBStrukTest, LockHeldByAnotherLiveProgramIsLeftAlone) {
  VsechnoExistuje(DefSekceJadro());
  FServer.ZamekDrziJiny = true;
  EXPECT_THROW(TestDBStrukSrv(*FSQL, ""), ESQLServerError);
  EXPECT_TRUE(FServer.S("SET Lock=0").empty());
  EXPECT_TRUE(FServer.S("_Verze").empty()) << "nothing after the lock";
}

// With NoLock no lock batch is sent at all, even though one would fail. The run completes, and the
// unlock is still the last batch.
TEST_F(DBStrukTest, NoLockSkipsTheLockButStillClearsIt) {
  VsechnoExistuje(DefSekceJadro());
  FServer.ZamekDrziJiny = true;
  FServer.Verze = TVariant::Integer(8);
  FServer.PodVerze = TVariant::Integer(2);
  FServer.Zakazka = TVariant::String("Mirta");
  TestDBStrukSrv(*FSQL, "", {.NoLock = true});
  EXPECT_TRUE(FServer.S("WITH(TabLockX)").empty());
  EXPECT_TRUE(FServer.PosledniJeOdemceni());
}

}  // namespace
}  // namespace vardex
