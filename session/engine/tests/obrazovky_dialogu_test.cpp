// Screens of the dialogs as both displays draw them: the count of concurrent operations, downtimes
// per operation, the machine of an evidence, and the 4 x 20 layouts of the quantities, the
// downtime list, the current-state pages and the menu.
#include <set>

#include "management/text_codec.h"
#include "recording/operations/evidence.h"
#include "sezeni_test.h"

namespace vardex::testing {
namespace {

using Polozky = std::vector<std::string>;

// Characters of a UTF-8 text.
size_t Znaku(const std::string& s) { return DecodeUtf8(s).size(); }

// Every text item of the form that is a row (neither "\r" items nor pieces that share their row
// with an input) must fill the display's width exactly.
void RadkyNaSirku(const TTerminalTestu& t, const std::set<std::string>& kusy = {}) {
  const size_t w = static_cast<size_t>(t.T->PocetSloupcu());
  for (const std::string& p : t.Formular()) {
    if (p.rfind("T|", 0) != 0) continue;
    const std::string text = p.substr(2);
    if (text.find('\r') != std::string::npos || kusy.count(text) > 0) continue;
    EXPECT_EQ(Znaku(text), w) << "\"" << text << "\"";
  }
}

// The count of concurrent operations is asked in multi-machine mode for an operation whose
// machine-to-worker ratio is below 1; the ratio's inverse, rounded half to even, is offered.
TEST_P(SessionTest, ConcurrentOperationsCountOnBothDisplays) {
  struct {
    const char* KVO;
    bool CtyriRadky;
    const char* Nabidka;  // the count offered, empty: not asked
  } pripady[] = {
      {"0.4", false, "2"}, {"0.25", true, "4"}, {"0.6", false, "2"},
      {"0.2", true, "5"},  {"1", false, ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(std::string("KVO ") + p.KVO + (p.CtyriRadky ? " on 4 x 20" : " on 8 x 21"));
    Db.Pool().ExecSQL(
        std::string("UPDATE TabPrPostup SET KVO=") + p.KVO + " WHERE IDPrikaz=1 AND Doklad=1",
        "test");
    TTerminalTestu& t = Terminal(
        {{ppAutomatickeOdhlasovani, "1"}, {ppRezimViceStrojoveObsluhy, "1"}}, p.CtyriRadky);
    Prihlas(t, "1001", 1);
    t.Stiskni(1);
    t.Napis("110");
    t.Stiskni(1);
    Prihlas(t, "1001", 1);
    t.Stiskni(2);
    ASSERT_EQ(t.Faze(), tfUkoOp_KusyDobre);
    t.Napis("4");
    if (*p.Nabidka == '\0') {
      EXPECT_EQ(t.PosledniZprava(), "Operace byla ukončena.");
      EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=11 AND SkutecnyPocetSoubeznychOperaci=1"), 1);
      continue;
    }
    ASSERT_EQ(t.Faze(), tfUkoOp_PocetSoubeznychOperaci);
    const std::string e = std::string("E|2|") + p.Nabidka + "|561";
    if (p.CtyriRadky) {
      EXPECT_EQ(t.Formular(), (Polozky{"T|   UKONCENI OPER.   ", "T|Pr:VP-1             ",
                                       "T|Pocet soubeznych    ", "T|operaci: ", e, "K|220|50|160",
                                       "K|27|51|160"}));
    } else {
      EXPECT_EQ(t.Formular(), (Polozky{"T|   UKONČENÍ OPER.    ", "T|Př:VP-1              ",
                                       "T|Dí:100-HRI-100       ", "T|   Hřídel převodovky ",
                                       "T|Op:10 Soustružení hru", "T|\r", "T|Počet souběžných     ",
                                       "T|operací: ", e, "K|220|50|160", "K|27|51|160"}));
    }
    EXPECT_EQ(t.T->PopisStavu(),
              "Obsluha: 1001 - Novák Jan\r\r"
              "Ukončení operace: \rDotaz na skutečný počet souběžných operací.");
    t.Napis("0");  // a count must be above 0
    EXPECT_EQ(t.Faze(), tfUkoOp_PocetSoubeznychOperaci);
    t.Napis("x");
    EXPECT_EQ(t.Faze(), tfUkoOp_PocetSoubeznychOperaci);
    t.Napis("3");
    EXPECT_EQ(t.PosledniZprava(),
              p.CtyriRadky ? "Operace byla ukoncena." : "Operace byla ukončena.");
    EXPECT_EQ(Db.Radku("Norvik_TermETH",
                       "Akce=11 AND IDZam=1 AND KusyDobre=4 AND SkutecnyPocetSoubeznychOperaci=3"),
              1);
    Db.Pool().ExecSQL("DELETE FROM Norvik_TermETH", "test");
  }
}

// Downtimes per operation (parameter 29, in effect only with downtimes and multi-machine mode):
// a downtime on the running operation lets the worker start another operation, and its end
// shows the operation it interrupted.
TEST_P(SessionTest, DowntimesPerOperation) {
  struct {
    std::map<int, std::string> Parametry;
    bool VPlatnosti;
  } pripady[] = {
      {{{ppProstoje, "2"}, {ppRezimViceStrojoveObsluhy, "1"}, {ppProstojePoOperacich, "1"}}, true},
      {{{ppProstoje, "2"}, {ppRezimViceStrojoveObsluhy, "1"}}, false},
      {{{ppProstoje, "2"}, {ppProstojePoOperacich, "1"}}, false},
  };
  for (auto& p : pripady) {
    SCOPED_TRACE(p.VPlatnosti ? "in effect" : "not in effect");
    p.Parametry[ppAutomatickeOdhlasovani] = "0";
    TTerminalTestu& t = Terminal(p.Parametry);
    Prihlas(t, "1001", 1);
    t.Stiskni(1);
    t.Napis("110");
    t.Stiskni(1);
    ASSERT_EQ(t.Akce(), taMainMenu) << t.PosledniZprava();
    t.Stiskni(6);
    ASSERT_EQ(t.Faze(), tfZahProstoje_Kod);
    // The operation the downtime interrupts, with the workplace.
    EXPECT_EQ(t.Texty(),
              (Polozky{"       PROSTOJ", "Př:VP-1", "Dí:100-HRI-100", "   Hřídel převodovky",
                       "Prac:Soustružení CNC", "\r", "Kód prostoje:"}));
    t.Napis("P02");
    EXPECT_EQ(t.PosledniZprava(), "Prostoj \"Porucha stroje\" byl zahájen.");
    EXPECT_EQ(Db.Radku("Norvik_TermETH",
                       "Akce=20 AND IDZam=1 AND IDPrikaz=1 AND Doklad=1 AND IDKolegy IS NULL"),
              1);
    ASSERT_EQ(t.Akce(), taMainMenu);
    EXPECT_EQ(t.Obsahuje("B|1|1:Zahájit operaci  |160"), p.VPlatnosti);
    EXPECT_TRUE(t.Obsahuje("B|7|4:Ukončit prostoj  |160"));

    t.Stiskni(7);
    ASSERT_EQ(t.Faze(), tfUkonProstoje_Potvrzeni);
    if (p.VPlatnosti) {
      EXPECT_EQ(t.Texty(),
                (Polozky{"  UKONČIT PROSTOJ ?", "Př:VP-1", "Dí:100-HRI-100", "   Hřídel převodovky",
                         "Prac:Soustružení CNC", "\r", "\r", "", "", ""}));
    } else {
      EXPECT_EQ(t.Texty(), (Polozky{"  UKONČIT PROSTOJ ?", "\r\r", "\r", "", "", ""}));
    }
    RadkyNaSirku(t, {"  ", "   "});
    t.Stiskni(1);
    EXPECT_EQ(t.PosledniZprava(), "Prostoj byl ukončen.");
    EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=21 AND IDZam=1"), 1);
    t.Stiskni(51);
    Db.Pool().ExecSQL("DELETE FROM Norvik_TermETH", "test");
  }
}

// The machine of an evidence of operation, asked when the workplace has more than one.
TEST_P(SessionTest, EvidenceMachineOnBothDisplays) {
  for (const bool ctyriRadky : {false, true}) {
    SCOPED_TRACE(ctyriRadky ? "4 x 20" : "8 x 21");
    TTerminalTestu& t = Terminal(
        {{ppAutomatickeOdhlasovani, "0"}, {ppPracovniRezim, "1"}, {ppOperStroj, "1"}}, ctyriRadky);
    Prihlas(t, "1005", 1);  // evidence is the only choice: no menu
    ASSERT_EQ(t.Faze(), tfEvidOp_Operace);
    t.Napis("110");
    ASSERT_EQ(t.Faze(), tfEvidOp_Stroj);
    if (ctyriRadky) {
      EXPECT_EQ(t.Formular(), (Polozky{"T|  EVIDENCE OPERACE  ", "T|Pr:VP-1             ",
                                       "T|Op:10 Soustruzeni hr", "T|Stroj: ", "E|10||551",
                                       "K|220|50|160", "K|27|51|160"}));
    } else {
      EXPECT_EQ(
          t.Formular(),
          (Polozky{"T|  EVIDENCE OPERACE   ", "T|Př:VP-1              ", "T|Dí:100-HRI-100       ",
                   "T|   Hřídel převodovky ", "T|Op:10 Soustružení hru", "T|\r",
                   "T|Stroj:               ", "E|10||551", "K|220|50|160", "K|27|51|160"}));
    }
    EXPECT_EQ(t.T->PopisStavu(),
              "Obsluha: 1005 - Procházka Tomáš\r\rEvidence operace:\rDotaz na stroj.");
    t.Napis("S09");
    EXPECT_EQ(t.PosledniZprava(), "Stroj nenalezen.");
    EXPECT_EQ(t.Faze(), tfEvidOp_Stroj);
    t.Napis("s02");
    ASSERT_EQ(t.Faze(), tfEvidOp_KusyDobre);
    t.Napis("6");
    EXPECT_EQ(Db.Radku("Norvik_TermETH", "Akce=50 AND IDZam=5 AND KusyDobre=6 AND IDStroje=2"), 1);
    Db.Pool().ExecSQL("DELETE FROM Norvik_TermETH", "test");
    t.Stiskni(51);
  }
}

// The end of an operation with every quantity and a defect breakdown on the character display.
TEST_P(SessionTest, EndOfOperationQuantitiesOnTheCharacterDisplay) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"},
                                {ppOperOpravitelneZmetky, "1"},
                                {ppOperZmetkyIO, "1"},
                                {ppOperNeopravitelneZmetky, "1"},
                                {ppOperKodZavady, "3"},
                                {ppOperRezimRozpisuZavad, "1"},
                                {ppOperZiveMnozstvi, "1"}},
                               true);
  Prihlas(t, "1001", 1);
  t.Stiskni(1);
  t.Napis("110");
  t.Stiskni(1);
  t.Stiskni(2);
  const std::string kopf = "T|Pr:VP-1             ";
  const std::string op = "T|Op:10 Soustruzeni hr";
  const std::string titul = "T|   UKON. OP.     [1]";
  struct {
    TFaze Faze;
    Polozky Formular;
    const char* Odpoved;
  } kroky[] = {
      {tfUkoOp_KusyDobre,
       {"T|UKON. OP.      Ks:20", kopf, op, "T|Dobre kusy:", "E|8||545", "K|220|50|160",
        "K|27|51|160"},
       "5"},
      {tfUkoOp_OprZmetky,
       {titul, kopf, op, "T|Opr. zmetky:", "E|8||33", "K|220|50|160", "K|27|51|160"},
       "1"},
      {tfUkoOp_ZmetkyIO,
       {titul, kopf, op, "T|Zmetky IO:", "E|8||33", "K|220|50|160", "K|27|51|160"},
       "2"},
      {tfUkoOp_NeoprZmetky,
       {titul, kopf, op, "T|Neopr. zmet:", "E|8||33", "K|220|50|160", "K|27|51|160"},
       "0"},
      {tfUkoOp_KodZavady,
       {titul, op, "T|Kod zavady:         ", "E|15||39", "K|220|50|160", "K|27|51|160"},
       "Z01"},
      {tfUkoOp_DalsiZmetek,
       {titul, "T|Dalsi kod zavady ?  ", "T|\r", "T|  ", "B|1|1:ANO|160", "K|49|1|160", "T|  ",
        "B|2|2:NE |160", "K|50|2|160", "T|  ", "K|220|50|160", "K|27|51|160"},
       nullptr},
  };
  for (const auto& k : kroky) {
    SCOPED_TRACE(static_cast<int>(k.Faze));
    ASSERT_EQ(t.Faze(), k.Faze);
    EXPECT_EQ(t.Formular(), k.Formular);
    RadkyNaSirku(t, {"Dobre kusy:", "Opr. zmetky:", "Zmetky IO:", "Neopr. zmet:", "  "});
    if (k.Odpoved != nullptr) t.Napis(k.Odpoved);
  }
  EXPECT_EQ(t.T->PopisStavu(),
            "Obsluha: 1001 - Novák Jan\r\rUkončení operace: \rVýrobní příkaz: VP-1\r"
            "Výrobek: 100-HRI-100 Hřídel převodovky\rOperace: 10 Soustružení hrubé\r"
            "Dobré kusy/operace: 5\rOpravitelné zmetky: 1\rZmetky IO: 2\r"
            "Neopravitelné zmetky: 0\rDotaz, zda zadávat další kód závady.");
  t.Stiskni(2);
  EXPECT_EQ(t.PosledniZprava(), "Operace byla ukoncena.");
  EXPECT_EQ(Db.Radku("Norvik_TermETH",
                     "Akce=11 AND KusyDobre=5 AND KusySpatne_opr=1 AND "
                     "KusySpatne_IO=2 AND Prostoj_Zavada=N'Z01'"),
            1);
}

// The downtime list, the current-state pages and the menu on the character display.
TEST_P(SessionTest, ListPagesAndMenuOnTheCharacterDisplay) {
  TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"},
                                {ppProstoje, "1"},
                                {ppOperPrefixProstoju, "P"},
                                {ppPovolitEvidenciKooperaci, "1"}},
                               true);
  Prihlas(t, "1001", 1);
  // The menu has no empty row under the name, and its captions lose their diacritics.
  EXPECT_EQ(t.Formular(), (Polozky{"T|     NOVAK JAN      ", "B|1|1:Zahajit operaci |160",
                                   "K|49|1|160", "B|6|3:Zahajit prostoj |160", "K|51|6|160",
                                   "B|8|7:Evid. kooperace |160", "K|55|8|160", "K|27|51|160"}));
  t.Stiskni(1);
  t.Napis("110");
  t.Stiskni(1);
  EXPECT_EQ(t.Formular(),
            (Polozky{"T|     NOVAK JAN      ", "B|2|2:Ukoncit operaci |160", "K|50|2|160",
                     "B|6|3:Zahajit prostoj |160", "K|51|6|160", "B|3|5:Aktualni stav   |160",
                     "K|53|3|160", "B|4|6:Zrusit zahaj. op|160", "K|54|4|160",
                     "B|8|7:Evid. kooperace |160", "K|55|8|160", "K|27|51|160"}));

  // The reasons, each cut or padded to the width less 2.
  t.Stiskni(6);
  ASSERT_EQ(t.Faze(), tfZahProstoje_Kod);
  EXPECT_EQ(t.Formular(),
            (Polozky{"T|      PROSTOJ       ", "T|Op:10 Soustruzeni hr", "T|Duvod:              ",
                     "C|0|Cekani na material\rPorucha stroje    \rSerizeni stroje   \r"
                     "Cekani na vykres  \rUklid pracoviste  |32",
                     "K|220|50|160", "K|27|51|160"}));
  t.Stiskni(50);

  // The four pages of the running operation.
  t.Stiskni(3);
  ASSERT_EQ(t.Akce(), taInfo);
  // Rows of each page, the paging row last; the start time is checked by its labels only.
  const Polozky stranky[] = {
      {"Vyr.pr.:VP-1", "Dil:100-HRI-100", "    Hridel prevodovk", "        1A/1    ->"},
      {"Cislo op:10", "Op:Soustruzeni hrube", "", "  <-    1B/1    ->"},
      {"Cis.stred:", "Cis.prac:SOU-01", "Prac:", "  <-    1C/1    ->"},
      {"Cas zahajeni:", "Datum: ", "Cas  : ", "  <-    1D/1"},
  };
  for (size_t i = 0; i < std::size(stranky); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const Polozky texty = t.Texty();
    ASSERT_EQ(texty.size(), 2u) << ::testing::PrintToString(t.Formular());
    // One item of full rows, then the paging row.
    const std::string stranka = t.Formular()[0].substr(2);
    ASSERT_EQ(Znaku(stranka), 60u) << stranka;
    Polozky radky;
    const std::u32string u = DecodeUtf8(stranka);
    for (size_t z = 0; z < u.size(); z += 20) {
      std::string r = EncodeUtf8(u.substr(z, 20));
      while (!r.empty() && r.back() == ' ') r.pop_back();
      radky.push_back(r);
    }
    radky.push_back(texty[1]);
    const Polozky& ocekavane = stranky[i];
    ASSERT_EQ(radky.size(), ocekavane.size()) << ::testing::PrintToString(radky);
    for (size_t r = 0; r < radky.size(); ++r) {
      EXPECT_EQ(radky[r].rfind(ocekavane[r], 0), 0u)
          << "\"" << radky[r] << "\" should begin with \"" << ocekavane[r] << "\"";
    }
    if (i + 1 < std::size(stranky)) t.Stiskni(1);  // the arrow to the next page
  }
}

// The rows of a current-state page: full-width rows, each "\r" an empty row.
Polozky RadkyStranky(const std::string& obsah, size_t w) {
  Polozky radky;
  const std::u32string u = DecodeUtf8(obsah);
  for (size_t i = 0; i < u.size();) {
    if (u[i] == U'\r') {
      radky.push_back("");
      ++i;
      continue;
    }
    const std::u32string radek = u.substr(i, w);
    EXPECT_EQ(radek.size(), w);
    EXPECT_EQ(radek.find(U'\r'), std::u32string::npos) << "a row cut short";
    std::string r = EncodeUtf8(radek);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    radky.push_back(r);
    i += w;
  }
  return radky;
}

// The four pages of a combined operation, with the number of rows each display has.
TEST_P(SessionTest, CurrentStatePagesOfACombinedOperationOnBothDisplays) {
  struct {
    bool CtyriRadky;
    std::vector<Polozky> Stranky;  // beginnings of the rows, the paging row last
  } pripady[] = {
      {false,
       {{"  SDRUŽENÍ OPERACÍ", "Číslo: 1", "", "Počet pol: 2", "", "", "", "        1A/1     ->"},
        {"      OPERACE:", "Vrtání sdružené 45", "", "", "", "", "", "  <-    1B/1     ->"},
        {"     STŘEDISKO:", "", "     PRACOVIŠTĚ:", "VRT-01", "", "       STROJ:", "",
         "  <-    1C/1     ->"},
        {"    ČAS ZAHÁJENÍ:", "Datum: ", "Čas  : ", "", "", "", "", "  <-    1D/1"}}},
      {true,
       {{"Sdruzeni operaci:", "Cislo: 1", "Pocet pol: 2", "        1A/1    ->"},
        {"Operace:", "Vrtani sdruzene 45", "", "  <-    1B/1    ->"},
        {"Cis.stred:", "Cis.prac:VRT-01", "Prac:", "  <-    1C/1    ->"},
        {"Cas zahajeni:", "Datum: ", "Cas  : ", "  <-    1D/1"}}},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.CtyriRadky ? "4 x 20" : "8 x 21");
    TTerminalTestu& t = Terminal({{ppAutomatickeOdhlasovani, "0"}}, p.CtyriRadky);
    Prihlas(t, "1002", 3);
    t.Stiskni(1);
    t.Napis("0.45");
    t.Stiskni(1);
    ASSERT_EQ(Db.Radku("Norvik_TermETH", "Akce=10 AND IDSdruzVyrOperaceR IS NOT NULL"), 2);
    t.Stiskni(3);
    ASSERT_EQ(t.Akce(), taInfo);
    const size_t w = static_cast<size_t>(t.T->PocetSloupcu());
    for (size_t s = 0; s < p.Stranky.size(); ++s) {
      SCOPED_TRACE("page " + std::to_string(s + 1));
      const TFormular& f = t.Formular();
      ASSERT_GE(f.size(), 2u);
      Polozky radky = RadkyStranky(f[0].substr(2), w);
      radky.push_back(t.Texty()[1]);
      EXPECT_EQ(Znaku(f[1].substr(2)), w) << "the paging row";
      const Polozky& ocekavane = p.Stranky[s];
      ASSERT_EQ(radky.size(), ocekavane.size()) << ::testing::PrintToString(radky);
      for (size_t r = 0; r < radky.size(); ++r) {
        EXPECT_EQ(radky[r].rfind(ocekavane[r], 0), 0u)
            << "\"" << radky[r] << "\" should begin with \"" << ocekavane[r] << "\"";
        if (ocekavane[r].empty() && r + 1 < radky.size() && s != 2) {
          EXPECT_EQ(radky[r], "");
        }
      }
      if (s == 3) {
        EXPECT_EQ(Znaku(radky[1]), 17u) << "Datum: DD.MM.YYYY";
        EXPECT_EQ(Znaku(radky[2]), 15u) << "Čas  : HH:NN:SS";
      }
      t.Stiskni(2);
    }
    EXPECT_EQ(t.Akce(), taMainMenu) << "Enter on the last page";
    t.Stiskni(4);  // the start is cancelled, so that the next case starts alike
    if (t.Faze() == tfZrusOper_Operace) t.Napis("0.45");
    t.Stiskni(1);
    Db.Pool().ExecSQL("DELETE FROM Norvik_TermETH", "test");
    t.Stiskni(51);
  }
}

}  // namespace
}  // namespace vardex::testing
