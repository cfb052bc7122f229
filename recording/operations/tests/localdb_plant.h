// The operations on the embedded engine with the host stand-in's demo plant and the system's
// objects: a fresh database per test, a pool of two connections, and the operations of one
// terminal whose answers are recorded.
//
// Demo plant: workplace 1 (SOU-01) runs order VP-1's operations "110" and "120" and VP-4's
// "410"; workplace 3 (VRT-01) has the combined operation "0.45" (two orders) and the cooperation
// "230"; workplace 4 (MON-01) has the delivering operations "140", "240", "420" and "510";
// workplace 5 (EDM-01) runs unattended and has operation "125". Workers 1 to 6.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_server.h"
#include "host_db/host_db.h"
#include "recording/dbobjects/db_struk_srv.h"
#include "recording/dbobjects/db_struk_usr.h"
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql.h"
#include "recording/sql/testing/backend_params.h"

namespace vardex::testing {

class TLocalDBPlant : public ::testing::Test {
 protected:
  // In process unless a fixture runs its tests through ODBC as well.
  virtual TSQLBackend Backend() const { return TSQLBackend::InProcess; }

  void SetUp() override {
    std::string sablona =
        (std::filesystem::path(::testing::TempDir()) / "operations.XXXXXX").string();
    ASSERT_NE(mkdtemp(sablona.data()), nullptr);
    FSlozka = sablona;
    FBackend = std::make_unique<TLocalDBBackend>(Backend(), FSlozka);
    std::string chyba;
    TSQL master;
    ASSERT_TRUE(FBackend->Open(master, "master", chyba)) << chyba;
    master.ExecSQL("CREATE DATABASE Vyroba");
    TSQL sql;
    ASSERT_TRUE(FBackend->Open(sql, "Vyroba", chyba)) << chyba;
    for (const auto& s : hostdb::SchemaScripts()) sql.ExecSQL(s.Text);
    sql.ExecSQL(hostdb::DemoDataScript().Text);
    TestDBStrukSrv(sql, "");
    TestDBStrukUsr(sql);
    NovyPool({});
    Terminal.IP = "127.0.0.1";
    Terminal.Nazev = "Test";
  }
  void TearDown() override {
    E.reset();
    Pool.reset();
    FBackend.reset();
    std::error_code ec;
    if (!FSlozka.empty()) std::filesystem::remove_all(FSlozka, ec);
  }

  std::string Server() const { return FBackend->Server(); }
  // The operations on a new pool whose connections the factory makes (the default: localdb).
  void NovyPool(TSQLDriverFactory aTovarna) {
    E.reset();
    Pool = std::make_unique<TMultiThreadSQL>(2, std::move(aTovarna));
    std::string chyba;
    ASSERT_TRUE(Pool->OpenSQLServer("VardexTest", chyba, Server(), "Vyroba", FBackend->UserName(),
                                    FBackend->Password(), FBackend->NTAuthority()))
        << chyba;
    E = std::make_unique<TEvidence>(*Pool, Terminal, Stav, Odezva);
  }

  void Prihlas(int32_t zam, int32_t pracoviste) {
    Stav = TStavEvidence();
    Stav.GIDZam = zam;
    Stav.GIDPracov = pracoviste;
    Stav.ZahPrev = kZahajeni;
  }
  void Nacti(const std::string& kod, TTypCteniOperace jak = TTypCteniOperace::tcNew,
             int32_t akce = 10, TTypOperace typ = TTypOperace::toVlastni) {
    ASSERT_TRUE(E->NactiOperaci(typ, jak, akce, kod, 0)) << kod;
  }
  int64_t Cislo(const std::string& dotaz) {
    TVariant v;
    Pool->SELECT(dotaz, {&v}, "test");
    return v.IsNullOrEmpty() ? -999999 : v.AsInt64();
  }
  int64_t Radku(const std::string& kde = "1=1") {
    return Cislo("SELECT COUNT(*) FROM Norvik_TermETH WHERE " + kde);
  }
  int64_t Mezd(const std::string& kde = "1=1") {
    return Cislo("SELECT COUNT(*) FROM TabPrikazMzdyAZmetky WHERE " + kde);
  }
  // Starts the operation of the bar code for the logged-in worker; returns its start row.
  int64_t Zahaj(const std::string& kod) {
    Nacti(kod);
    EXPECT_TRUE(E->ZahajeniOper_Save());
    return Cislo("SELECT MAX(ID) FROM Norvik_TermETH WHERE Akce=10");
  }

  std::filesystem::path FSlozka;
  std::unique_ptr<TLocalDBBackend> FBackend;
  std::unique_ptr<TMultiThreadSQL> Pool;
  TTerminalEvidence Terminal;
  TStavEvidence Stav;
  TZaznamOdezvy Odezva;
  std::unique_ptr<TEvidence> E;
};

}  // namespace vardex::testing
