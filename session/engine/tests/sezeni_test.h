// The fixture of the session tests: the demo plant, its terminals and login helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "provoz.h"
#include "recording/operations/evidence.h"
#include "recording/sql/testing/backend_params.h"

namespace vardex::testing {

// Demo plant: workers 1 to 6 with personal numbers 1001 to 1006 (external codes 4711, 4712 and,
// stored padded, 54321); workplaces 1 SOU-01 (machines S01, S02), 2 FRE-01, 3 VRT-01 (combined
// operation 0.45, cooperation 230), 4 MON-01 (concurrent operations), 5 EDM-01 (unattended, machine
// E01); order VP-1 with operations 110, 120 (workplace 1), 130 (2), 140 (4), 125 (5); shifts Ranní,
// Odpolední, Noční; defect codes Z01-Z04; downtime codes P01-P05.
class SessionFixture : public ::testing::Test {
 protected:
  virtual TSQLBackend Backend() const { return TSQLBackend::InProcess; }

  // A plant that does not load fails every test that needs it.
  void SetUp() override {
    Db.Otevri(Backend());
    ASSERT_TRUE(Db.Chyba().empty()) << Db.Chyba();
  }

  // A terminal with these parameters (8 x 21, or a 4 x 20 character display), connected.
  TTerminalTestu& Terminal(const std::map<int, std::string>& parametry, bool ctyriRadky = false) {
    const std::string ip = "10.0.0." + std::to_string(Terminaly.size() + 10);
    TTerminal* t = TTerminal::CreateForService(
        nullptr, &Seznam, &X, &Db.Pool(), static_cast<int32_t>(Terminaly.size() + 1), false, ip,
        "Vyroba", "Terminál " + ip, Parametry(parametry), "");
    X.Displej(t->IDTerm()).BezGrafiky = ctyriRadky;
    Terminaly.push_back(std::make_unique<TTerminalTestu>(t, X));
    TTerminalTestu& tt = *Terminaly.back();
    if (ctyriRadky) t->NactiParametryTerminalu();  // the service learns the geometry first
    tt.Pripoj();
    return tt;
  }

  // Logs the worker in with his personal number at the workplace.
  static void Prihlas(TTerminalTestu& t, const std::string& cislo, int pracoviste) {
    ASSERT_EQ(t.Faze(), tfPrihl_Osoba);
    t.Napis(cislo);
    if (t.Faze() == tfPrihl_Smena) t.Stiskni(1);
    ASSERT_EQ(t.Faze(), tfPrihl_Pracoviste) << t.PosledniZprava();
    t.Napis(std::to_string(pracoviste));
    ASSERT_NE(t.Faze(), tfPrihl_Pracoviste) << t.PosledniZprava();
    t.Zpravy();
  }

  const TStavEvidence& Stav(TTerminalTestu& t) { return t.Sezeni().Stav(); }

  TDatabaze Db;
  TDispleje X;
  TSezTerminalu Seznam;
  std::vector<std::unique_ptr<TTerminalTestu>> Terminaly;
};

// The session tests run on the database in process and through ODBC over TDS.
class SessionTest : public SessionFixture, public ::testing::WithParamInterface<TSQLBackend> {
 protected:
  TSQLBackend Backend() const override { return GetParam(); }
};

}  // namespace vardex::testing
