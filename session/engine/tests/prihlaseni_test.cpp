// Login by personal number and by external code, shift and workplace, the refusals, and the
// external-code assignment mode.
#include "sezeni_test.h"

namespace vardex::testing {
namespace {

using Polozky = std::vector<std::string>;

// Every session test of this program, on both backends.
INSTANTIATE_TEST_SUITE_P(Backends, SessionTest, AllBackends(), BackendParamName());

// Each case types its input on a fresh terminal's login screen. A found worker reaches the
// workplace phase with the same ID in the state and the session. A missing one stays at login with
// the message, a 2000 wait and a sound of ten newlines.
TEST_P(SessionTest, LoginFindsTheWorkerByNumberOrCode) {
  struct {
    std::map<int, std::string> Parametry;
    const char* Vstup;
    int32_t IDZam;  // 0: not found
  } pripady[] = {
      {{}, "1001", 1},
      {{}, "0001003", 3},  // leading zeros of a personal number go
      {{}, "9999", 0},
      {{{ppZpusobPrihlaseni, "1"}}, "4712", 2},
      {{{ppZpusobPrihlaseni, "1"}}, "1001", 0},  // a personal number is no code
      {{{ppZpusobPrihlaseni, "1"}, {ppVstupCteckaKaret, "1"}}, "54321", 3},
      {{{ppZpusobPrihlaseni, "1"}, {ppVstupCteckaKaret, "1"}}, "0000004711", 1},
      {{{ppZpusobPrihlaseni, "1"}}, "N'' OR 1=1 --", 0},
  };
  for (const auto& p : pripady) {
    // Each failure names the input of its case.
    SCOPED_TRACE(p.Vstup);
    TTerminalTestu& t = Terminal(p.Parametry);
    t.Napis(p.Vstup);
    if (p.IDZam == 0) {
      EXPECT_EQ(t.Faze(), tfPrihl_Osoba);
      EXPECT_EQ(t.PosledniZprava(), "Zaměstnanec nenalezen.");
      EXPECT_EQ(t.Cekani(), std::vector<int>{2000});
      EXPECT_EQ(t.Zvuky().back(), std::string(10, '\n'));
    } else {
      EXPECT_EQ(t.Faze(), tfPrihl_Pracoviste);
      EXPECT_EQ(Stav(t).GIDZam, p.IDZam);
      EXPECT_EQ(t.Sezeni().PrihlasenyZamestnanec(), p.IDZam);
    }
    // Worker 1 is found in two cases; without ending this session, the later login would be
    // refused as logged in on another terminal.
    t.Odpoj();
  }
}

TEST_P(SessionTest, LoginWithShiftAndWorkplaceReachesTheMenu) {
  // With ppOperPracovniSmena a shift phase comes between the person and the workplace.
  TTerminalTestu& t = Terminal({{ppOperPracovniSmena, "1"}, {ppAutomatickeOdhlasovani, "0"}});
  EXPECT_EQ(t.Obsahuje("E|21||551"), true) << "login box: keyboard and scanner, plus 544";
  t.Napis("1002");
  ASSERT_EQ(t.Faze(), tfPrihl_Smena);
  EXPECT_EQ(t.Texty(), (Polozky{"     PŘIHLÁŠENÍ", "   Svobodová Marie", "\r", "Výběr směny:"}));
  EXPECT_TRUE(t.Obsahuje("B|2|2:Odpolední        |160"));
  EXPECT_TRUE(t.Obsahuje("K|50|2|160"));
  EXPECT_FALSE(t.Obsahuje("B|4|4:Sobotní          |160")) << "a blocked shift is not offered";
  t.Stiskni(2);
  // Button 2 picks shift ID 2, and its name appears in the status description joined by carriage
  // returns.
  EXPECT_EQ(Stav(t).GIDSmeny, 2);
  ASSERT_EQ(t.Faze(), tfPrihl_Pracoviste);
  EXPECT_EQ(t.T->PopisStavu(),
            "Obsluha: 1002 - Svobodová Marie\rSměna: Odpolední\r\r"
            "Přihlášení obsluhy - dotaz na pracoviště");

  // An unknown workplace number shows a message, while non-numeric input is dropped without one.
  t.Napis("77");
  EXPECT_EQ(t.Faze(), tfPrihl_Pracoviste);
  EXPECT_EQ(t.PosledniZprava(), "Pracoviste nenalezeno.");
  t.Napis("x");  // not a number: ignored without a message
  EXPECT_TRUE(t.Zpravy().empty());
  t.Napis("1");
  EXPECT_EQ(t.Akce(), taMainMenu);
  EXPECT_EQ(Stav(t).GIDPracov, 1);
  t.Stiskni(51);  // Esc in the menu logs out
  EXPECT_EQ(t.Akce(), taPrihlaseni);
  EXPECT_EQ(t.Sezeni().PrihlasenyZamestnanec(), 0);
}

TEST_P(SessionTest, AWorkerLoggedInElsewhereIsRefusedUntilHeLeaves) {
  TTerminalTestu& a = Terminal({{ppAutomatickeOdhlasovani, "0"}});
  TTerminalTestu& b = Terminal({});
  TTerminalTestu& kody = Terminal({{ppPracovniRezim, "2"}});
  // This terminal is in the assignment mode's code phase for worker 1001 while a logs him in, yet
  // a is not refused.
  kody.Napis("1001");  // the assignment mode does not count as a login
  ASSERT_EQ(kody.Faze(), tfRezimPriKodu_ExtKod);
  Prihlas(a, "1001", 1);
  b.Napis("1001");
  EXPECT_EQ(b.Faze(), tfPrihl_Osoba);
  EXPECT_EQ(b.PosledniZprava(), "Zaměstnanec je již přihlášen na jiném terminálu.");
  a.Odpoj();  // the session of a lost terminal ends
  b.Napis("1001");
  EXPECT_EQ(b.Faze(), tfPrihl_Pracoviste);
}

TEST_P(SessionTest, EndOperationsOnlyModeStartsTheEvidenceAtOnce) {
  // ppPracovniRezim 1 starts evidence straight after the workplace. Automatic logout is left at
  // its default here, so Esc logs the worker out.
  TTerminalTestu& t = Terminal({{ppPracovniRezim, "1"}});
  Prihlas(t, "1003", 1);
  EXPECT_EQ(t.Akce(), taEvidenceOperace);
  EXPECT_EQ(t.Faze(), tfEvidOp_Operace);
  EXPECT_EQ(t.Texty().back(), "     DVOŘÁK PETR");
  t.Stiskni(51);  // Esc ends the action: with automatic logout the worker is logged out
  EXPECT_EQ(t.Akce(), taPrihlaseni);

  // With operation evidence off and cooperation evidence on, the login goes straight into
  // cooperation evidence instead.
  TTerminalTestu& k = Terminal({{ppPracovniRezim, "1"},
                                {ppPovolitEvidenciOperaci, "0"},
                                {ppPovolitEvidenciKooperaci, "1"},
                                {ppAutomatickeOdhlasovani, "0"}});
  Prihlas(k, "1004", 3);
  EXPECT_EQ(k.Faze(), tfEvidKoop_Operace);
  k.Stiskni(50);  // key 220 ends the action too; without logout the menu follows
  EXPECT_EQ(k.Akce(), taMainMenu);
  // The menu then holds only the name, a blank line and the single cooperation button in position
  // 1.
  EXPECT_EQ(k.Texty(), (Polozky{"     ČERNÁ LUCIE", "\r"}));
  EXPECT_TRUE(k.Obsahuje("B|8|1:Evid. kooperace  |160"));
}

TEST_P(SessionTest, ExternalCodeAssignment) {
  // The terminal starts in the assignment mode without any login.
  TTerminalTestu& t = Terminal({{ppPracovniRezim, "2"}, {ppVstupCteckaKaret, "1"}});
  ASSERT_EQ(t.Akce(), taRezimPrirazKodu);
  EXPECT_EQ(t.T->PopisStavu(),
            "Režim přiřazení ext. kódu k pracovníkům:\rDotaz na číslo zaměstnance.");
  // "1x" is refused as not found, like an unknown number.
  t.Napis("1x");
  EXPECT_EQ(t.PosledniZprava(), "Zaměstnanec nenalezen.");
  t.Napis("1004");
  ASSERT_EQ(t.Faze(), tfRezimPriKodu_ExtKod);
  EXPECT_TRUE(t.Obsahuje("E|21||40")) << "card reader only, plus 32";
  EXPECT_TRUE(t.Obsahuje("K|13|64|32"));

  t.Napis("77");  // stored padded to 10 digits
  EXPECT_EQ(t.PosledniZprava(), "Kód přiřazen.");
  EXPECT_EQ(t.Faze(), tfRezimPriKodu_CisloZam);
  EXPECT_EQ(Db.Text("SELECT _KodZamestnance FROM TabCisZam_Ext WHERE ID=4"), "0000000077");

  t.Napis("1005");
  // 4711 is compared padded, so it collides with worker 1001's stored code, and an information
  // form names the holder.
  t.Napis("4711");  // worker 1001 holds it (compared padded, as a card reads it)
  EXPECT_EQ(t.FormularFid(), 127);
  EXPECT_EQ(t.Texty(), (Polozky{"Kód je již použit.", "Osobní číslo:", "  1001",
                                "Jméno:", "  Novák Jan", "", "", "", ""}));
  EXPECT_EQ(t.Faze(), tfRezimPriKodu_ExtKod);
  // After OK, the code phase stays, and worker 1005 still has no row in TabCisZam_Ext.
  t.Potvrd();
  EXPECT_EQ(t.FormularFid(), 1);
  EXPECT_EQ(t.Faze(), tfRezimPriKodu_ExtKod);
  EXPECT_EQ(Db.Radku("TabCisZam_Ext", "ID=5"), 0);
  t.Stiskni(51);
  EXPECT_EQ(t.Faze(), tfRezimPriKodu_CisloZam);

  t.Napis("1004");
  // An empty code sets the stored code to NULL rather than deleting the row.
  t.Napis("");  // an empty code removes it
  EXPECT_EQ(t.PosledniZprava(), "Kód odebrán.");
  EXPECT_EQ(Db.Radku("TabCisZam_Ext", "ID=4 AND _KodZamestnance IS NULL"), 1);
  t.Stiskni(51);
  t.Stiskni(51);
  EXPECT_EQ(t.Akce(), taRezimPrirazKodu) << "the mode never ends by itself";
}

TEST_P(SessionTest, LoginScreensOnBothDisplays) {
  TTerminalTestu& velky = Terminal({});
  // The large display's login form has seven items.
  EXPECT_EQ(velky.Formular(),
            (Polozky{"S|\u2026.\u201E.\u0083     \u20AC:\u0081:\u201A", "T|\r\r",
                     "T|     PŘIHLÁŠENÍ      ", "T|\r", "E|21||551", "T|\r", "K|27|51|160"}));
  EXPECT_EQ(velky.T->PopisStavu(), "Přihlášení obsluhy");

  // The second argument requests the 4 x 20 display, checked next.
  TTerminalTestu& maly = Terminal({{ppVstupSnimacCarKodu, "0"}}, true);
  ASSERT_EQ(maly.T->RozliseniTerminalu(), rt4x20);
  EXPECT_EQ(maly.Formular(), (Polozky{"S|\u2026.\u201E.\u0083    \u20AC:\u0081:\u201A",
                                      "T|     PRIHLASENI     ", "E|20||545", "K|27|51|160"}));
  // Texts on the small display drop diacritics, as the name line after login shows.
  maly.Napis("1006");
  EXPECT_EQ(maly.Texty(), (Polozky{"     PRIHLASENI", "   Kucera Martin", "Pracoviste:"}));
}

}  // namespace
}  // namespace vardex::testing
