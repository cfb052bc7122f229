// The main menu's entries, screens of the 4 x 20 display, and a session ended while it works.
#include <thread>

#include "sezeni_test.h"

namespace vardex::testing {
namespace {

using Polozky = std::vector<std::string>;

// Buttons of the last form: "result:caption".
Polozky Tlacitka(const TTerminalTestu& t) {
  Polozky r;
  for (const std::string& p : t.Formular()) {
    if (p.rfind("B|", 0) != 0) continue;
    const size_t a = p.find('|', 2);
    std::string caption = p.substr(a + 1, p.rfind('|') - a - 1);
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    r.push_back(p.substr(2, a - 2) + ":" + caption);
  }
  return r;
}

TEST_P(SessionTest, MenuOffersWhatMakesSense) {
  struct {
    std::map<int, std::string> Parametry;
    bool Prostoj;  // a general downtime runs
    Polozky Menu;
  } pripady[] = {
      {{{ppProstoje, "1"}, {ppPovolitEvidenciKooperaci, "1"}},
       false,
       {"1:1:Zahájit operaci", "6:3:Zahájit prostoj", "8:7:Evid. kooperace"}},
      {{{ppPracovniRezim, "1"}, {ppPovolitEvidenciKooperaci, "1"}},
       false,
       {"5:1:Evidence operace", "8:2:Evid. kooperace"}},
      {{{ppProstoje, "2"}}, true, {"7:4:Ukončit prostoj"}},
      {{{ppPracovniRezim, "3"}}, false, {}},
  };
  for (const auto& p : pripady) {
    std::map<int, std::string> par = p.Parametry;
    par[ppAutomatickeOdhlasovani] = "0";
    TTerminalTestu& t = Terminal(par);
    Prihlas(t, "1003", 2);
    if (p.Prostoj) {
      t.Stiskni(6);
      t.Napis("P01");
    }
    EXPECT_EQ(Tlacitka(t), p.Menu);
    t.Stiskni(51);
  }
}

TEST_P(SessionTest, StartConfirmationOnTheCharacterDisplay) {
  TTerminalTestu& t = Terminal(
      {{ppAutomatickeOdhlasovani, "0"}, {ppOperStroj, "1"}, {ppOperZiveMnozstvi, "1"}}, true);
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  t.Napis("110");
  ASSERT_EQ(t.Faze(), tfZahOp_Stroj) << "two machines at the workplace";
  EXPECT_EQ(t.Texty(),
            (Polozky{"  ZAHAJENI OPERACE", "Pr:VP-1", "Op:10 Soustruzeni hr", "Stroj:"}));
  t.Napis("S09");
  EXPECT_EQ(t.PosledniZprava(), "Stroj nenalezen.");
  t.Napis("S02");
  ASSERT_EQ(t.Faze(), tfZahOp_Potvrzeni);
  EXPECT_EQ(t.Formular(),
            (Polozky{"T|ZAHAJIT ?    ", "B|1|1:ANO|160", "K|49|1|160", "T|Pr:VP-1      ",
                     "B|2|2:NE |160", "K|50|2|160", "T|Op:Soustruzeni Ks:20",
                     "T|Str:Soustruh SP 280 ", "K|220|50|160", "K|27|51|160"}));
  t.Stiskni(51);  // back to the machine
  EXPECT_EQ(t.Faze(), tfZahOp_Stroj);
  t.Napis("S01");
  t.Stiskni(1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDStroje=1"), 1);
}

TEST_P(SessionTest, ASessionEndedWhileItRecordsEndsWhenTheRecordingIsOver) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"}});
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  t.Napis("110");
  bool ukonceno = false;
  t.Sezeni().SetCekani([&](int) {
    // The connection is lost while the result is on the display: ending must not wait.
    if (!ukonceno) {
      ukonceno = true;
      VentraOnConnect(t.T, false);
      EXPECT_EQ(t.Akce(), taZahajeniOper);
    }
  });
  t.Stiskni(1);
  EXPECT_TRUE(ukonceno);
  EXPECT_EQ(t.Akce(), taNic);
  EXPECT_EQ(t.Sezeni().PrihlasenyZamestnanec(), 0);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDZam=1"), 1);
  t.Odpovez(1);  // nothing is done without a session
  EXPECT_EQ(Db.Radku("Norvik_TermETH"), 1);
  t.Pripoj();
  EXPECT_EQ(t.Faze(), tfPrihl_Osoba);
}

// A terminal away while its answer is recorded misses the screens drawn meanwhile; back within
// the disconnect time-out it gets the session's current form, and only then.
TEST_P(SessionTest, ATerminalBackWithinTheTimeOutGetsTheFormItMissed) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"}});
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  t.Napis("110");
  ASSERT_EQ(t.Faze(), tfZahOp_Potvrzeni);
  const int odeslano = t.Odeslano();
  t.Obnov();  // nothing missed: the form the worker may be filling in is left alone
  EXPECT_EQ(t.Odeslano(), odeslano);

  t.T->SetConnected(false);
  t.Stiskni(1);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDZam=1 AND IDKolegy IS NULL"), 1);
  EXPECT_EQ(t.Akce(), taMainMenu);
  EXPECT_EQ(t.Odeslano(), odeslano);
  EXPECT_TRUE(t.Zpravy().empty());
  t.T->SetConnected(true);
  std::thread([&] { t.Obnov(); }).join();  // the resume is reported on another thread
  EXPECT_EQ(t.Odeslano(), odeslano + 1);
  EXPECT_TRUE(t.Obsahuje("B|2|2:Ukončit operaci  |160"));
  t.Obnov();
  EXPECT_EQ(t.Odeslano(), odeslano + 1);
}

TEST_P(SessionTest, TwoTerminalsOfOneWorkplaceRecordAtTheSameTime) {
  TTerminalTestu& a = Terminal({{ppAutomatickeOdhlasovani, "0"}});
  TTerminalTestu& b = Terminal({{ppAutomatickeOdhlasovani, "0"}});
  Prihlas(a, "1001", 4);
  Prihlas(b, "1002", 4);
  auto prace = [](TTerminalTestu* t, const char* kod, const char* kusy) {
    for (int i = 0; i < 3; ++i) {
      t->Stiskni(1);
      if (t->Faze() == tfZahOp_Vyber) t->Stiskni(1);
      t->Napis(kod);
      t->Stiskni(1);
      t->Stiskni(2);
      if (t->Faze() == tfUkoOp_Operace) t->Napis(kod);
      t->Napis(kusy);
    }
  };
  std::thread ta(prace, &a, "140", "2");
  std::thread tb(prace, &b, "240", "5");
  ta.join();
  tb.join();
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND IDZam=1 AND IDPrikaz=1 AND KusyDobre=2"), 3);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND IDZam=2 AND IDPrikaz=2 AND KusyDobre=5"), 3);
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky", "IDZam=1 AND kusy_odv=2"), 3);
  EXPECT_EQ(Db.Radku("TabPrikazMzdyAZmetky", "IDZam=2 AND kusy_odv=5"), 3);
  EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDKolegy IS NULL"), 0);
}

}  // namespace
}  // namespace vardex::testing
