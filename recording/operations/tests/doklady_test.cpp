// The stock documents after a booking against a scripted server: which procedures are called
// for each booked operation and in which order, what the terminal shows meanwhile, how a failed
// posting and a failed generation end, and that the documents follow what was booked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_server.h"
#include "recording/operations/evidence.h"

namespace vardex::testing {
namespace {

// A procedure call as the pool sends it.
std::string Volani(const std::string& procedura, const std::string& hodnoty) {
  return "DECLARE @ret integer\r\nEXEC @ret=" + procedura + " " + hodnoty + "\r\nSELECT @ret";
}
std::string Vydej(int m) {
  return Volani("UP_ETH_VydejMatPolNaOperaci", std::to_string(m) + ", 1, 1");
}
std::string Real(int m, int typ) {
  return Volani("UP_ETH_RealDokladuOZNaOperaci", std::to_string(m) + ", " + std::to_string(typ));
}
std::string ZmenaStavu(int m) {
  return Volani("hp_ZmenaStavuMezdAZmetku", std::to_string(m) + ", NULL, 0");
}
std::string Vedlejsi(int m) { return Volani("UP_ETH_PrijemVedProdZOperace", std::to_string(m)); }
std::string Zmetky(int m) { return Volani("UP_ETH_PrijemZmetkuZOperace", std::to_string(m)); }
std::string Prevod(int m) {
  return Volani("UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace", std::to_string(m));
}
std::string Prijem(int m) {
  return Volani("UP_ETH_PrijemVyrobkuZOdvadeciOperace", std::to_string(m));
}

bool JeDoklad(const std::string& d) {
  return d.find("@ret=UP_ETH_") != std::string::npos ||
         d.find("hp_ZmenaStavu") != std::string::npos;
}

class DokladyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string chyba;
    ASSERT_TRUE(Pool.OpenSQLServer("VardexTest", chyba, "scripted", "Vyroba", "", "", true))
        << chyba;
    Terminal.IP = "10.0.0.7";
    Terminal.Nazev = "Soustruh 1";
    TParametryDokladu& d = Terminal.Parametry.Doklady;
    d.VydejkaMaterialu = d.VydejkaPolotovaru = d.RealizovatVydejky = true;
    d.PrijemkaZmetku = d.RealizovatPrijemkuZmetku = true;
    d.PrijemkaNaSklad = d.RealizovatPrijemkuNaSklad = true;
    d.PrijemkaVedlProduktu = d.RealizovatPrijemkuVedlProduktu = true;
    d.PrimyPrevod = true;
    Stav.GIDZam = 3;
    Stav.GIDPracov = 1;
    // Wage records 77, 78, ... one per booking; each generation makes one document.
    Server.Pravidlo([this](const std::string& d) -> std::optional<TSQLBatchResult> {
      if (d.find("EXEC @IDMzdy=") == std::string::npos) return std::nullopt;
      return Radek({TVariant::Integer(++PosledniMzdy), TVariant::Integer(50)});
    });
    Server.Pravidlo([this](const std::string& d) -> std::optional<TSQLBatchResult> {
      if (d == "SELECT getdate()") return Radek({TVariant::Double(46000)});
      if (d == Selhava) throw ChybaServeru(50000, "Doklad nelze realizovat.");
      if (const auto n = Navrat.find(d); n != Navrat.end())
        return Radek({TVariant::Integer(n->second)});
      if (d.find("EXEC @ret=UP_ETH_") != std::string::npos) return Radek({TVariant::Integer(1)});
      return std::nullopt;
    });
  }

  // A loaded operation with its good pieces, repairable and irreparable scrap.
  TEvidOperace& Operace(double dobre, double opr, double neopr, bool odvadeci, int zpusob = 0) {
    TEvidOperace& eo = Stav.DA.Pridej();
    eo.IDPrikaz = 1;
    eo.Doklad = static_cast<int32_t>(Stav.DA.Pocet());
    eo.Alt = "A";
    eo.LastIDAkce = 10 + eo.Doklad;
    eo.KusyDobre = dobre;
    eo.LastIndexRozpisuZmetku = 1;
    eo.KusySpatneOpr[1] = opr;
    eo.KusySpatneNeopr[1] = neopr;
    eo.Odvadeci = odvadeci;
    eo.ZpusobOdvedeniDilceZVyroby = zpusob;
    return eo;
  }
  std::vector<std::string> Doklady() const {
    std::vector<std::string> r;
    for (const std::string& d : Server.Davky())
      if (JeDoklad(d)) r.push_back(d);
    return r;
  }
  std::vector<std::string> Texty() const {
    std::vector<std::string> r;
    for (const auto& i : Odezva.Info) r.push_back(i.Text);
    return r;
  }

  int PosledniMzdy = 76;
  std::string Selhava;                // the call that fails with a server error
  std::map<std::string, int> Navrat;  // calls that answer other than 1

  TFakeServer Server;
  TMultiThreadSQL Pool{2, Server.Tovarna()};
  TTerminalEvidence Terminal;
  TStavEvidence Stav;
  TZaznamOdezvy Odezva;
  TEvidence E{Pool, Terminal, Stav, Odezva};
};

// Two operations ended together: the documents of each after the one commit, in list order and
// step by step; a generation that makes no document is not posted.
TEST_F(DokladyTest, EveryStepOfEveryOperationAfterTheCommit) {
  Operace(5, 1, 2, true);
  Operace(3, 0, 0, false);
  Navrat[Vedlejsi(78)] = 0;
  ASSERT_TRUE(E.UkonceniOper_Save());

  const auto davky = Server.Davky();
  const auto commit = std::find(davky.begin(), davky.end(), "COMMIT TRAN");
  ASSERT_NE(commit, davky.end());
  EXPECT_EQ(std::vector<std::string>(commit + 1, davky.end()),
            (std::vector<std::string>{Vydej(77), Real(77, 0), ZmenaStavu(77), Vedlejsi(77),
                                      Real(77, 1), Zmetky(77), Real(77, 4), Prevod(77), Prijem(77),
                                      Real(77, 2), Vydej(78), Real(78, 0), Vedlejsi(78)}));
  EXPECT_EQ(Texty(), (std::vector<std::string>{
                         "\rEvidence operace...",
                         "\rVýdej materiálů...",
                         "\rVýdej materiálů...\r  Realizace...",
                         "\rPříjem vedlejších produktů...",
                         "\rPříjem vedlejších produktů...\r  Realizace...",
                         "\rPříjem zmetků...",
                         "\rPříjem zmetků...\r  Realizace...",
                         "\rPřímý převod...",
                         "\rPříjem z výroby...",
                         "\rPříjem z výroby...\r  Realizace...",
                         "\rVýdej materiálů...",
                         "\rVýdej materiálů...\r  Realizace...",
                         "\rPříjem vedlejších produktů...",
                         "\rOperace byla ukončena.",
                     }));
  for (size_t i = 1; i + 1 < Odezva.Info.size(); ++i) {
    EXPECT_EQ(Odezva.Info[i].Zvuk, TZvuk::zvNone);
    EXPECT_EQ(Odezva.Info[i].Sleep, 0);
  }
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno.");
}

// What each parameter switches, one step at a time, on a delivering operation with everything
// booked; and how the delivery follows the part's way out of production.
TEST_F(DokladyTest, EachParameterSwitchesItsStep) {
  struct {
    const char* Nazev;
    bool TParametryDokladu::*Parametr;
    int Zpusob;
    std::vector<std::string> Volani;
  } pripady[] = {
      {"material",
       &TParametryDokladu::VydejkaMaterialu,
       0,
       {Volani("UP_ETH_VydejMatPolNaOperaci", "77, 1, 0")}},
      {"semi-products",
       &TParametryDokladu::VydejkaPolotovaru,
       0,
       {Volani("UP_ETH_VydejMatPolNaOperaci", "77, 0, 1")}},
      {"by-products", &TParametryDokladu::PrijemkaVedlProduktu, 0, {Vedlejsi(77)}},
      {"scrap", &TParametryDokladu::PrijemkaZmetku, 0, {Zmetky(77)}},
      {"transfer, way 0", &TParametryDokladu::PrimyPrevod, 0, {Prevod(77)}},
      {"transfer, way 1: none", &TParametryDokladu::PrimyPrevod, 1, {}},
      {"transfer, way 2", &TParametryDokladu::PrimyPrevod, 2, {Prevod(77)}},
      {"receipt, way 1", &TParametryDokladu::PrijemkaNaSklad, 1, {Prijem(77)}},
      {"receipt, way 2: none", &TParametryDokladu::PrijemkaNaSklad, 2, {}},
      {"posting alone: nothing", &TParametryDokladu::RealizovatVydejky, 0, {}},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Nazev);
    Server.Vymaz();
    Stav.DA.SeznamEvidOperaci.clear();
    Terminal.Parametry.Doklady = TParametryDokladu();
    Terminal.Parametry.Doklady.*p.Parametr = true;
    Operace(5, 1, 2, true, p.Zpusob).IDMzdy = 77;
    E.GenerovaniDokladuOZ(Stav.DA.Operace(0));
    EXPECT_EQ(Doklady(), p.Volani);
  }
}

// A posting the host refuses is shown for a moment and swallowed: the later steps run, only the
// finished part's receipt is left unposted after a failed issue or by-product posting.
TEST_F(DokladyTest, AFailedPostingIsShownAndHoldsBackOnlyTheFinishedPartsPosting) {
  const struct {
    int TypGen;
    std::string Text;
    bool PrijemRealizovan;
  } pripady[] = {
      {0, "\rVýdej materiálů...\r  Realizace...  :-(", false},
      {1, "\rPříjem vedlejších produktů...\r  Realizace...  :-(", false},
      {4, "\rPříjem zmetků...\r  Realizace...  :-(", true},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.TypGen);
    Server.Vymaz();
    Odezva = TZaznamOdezvy();
    Stav.DA.SeznamEvidOperaci.clear();
    Operace(5, 1, 2, true).IDMzdy = 77;
    Selhava = Real(77, p.TypGen);
    E.GenerovaniDokladuOZ(Stav.DA.Operace(0));

    const auto volani = Doklady();
    EXPECT_EQ(std::count(volani.begin(), volani.end(), ZmenaStavu(77)), p.TypGen == 0 ? 0 : 1)
        << "the record's state moves only after its issue was posted";
    EXPECT_EQ(std::count(volani.begin(), volani.end(), Prijem(77)), 1) << "generated anyway";
    EXPECT_EQ(std::count(volani.begin(), volani.end(), Real(77, 2)), p.PrijemRealizovan ? 1 : 0);
    EXPECT_EQ(std::count(volani.begin(), volani.end(), Real(77, 4)), 1);
    const auto chyba = std::find_if(Odezva.Info.begin(), Odezva.Info.end(), [](const auto& i) {
      return i.Text.find(":-(") != std::string::npos;
    });
    ASSERT_NE(chyba, Odezva.Info.end());
    EXPECT_EQ(chyba->Text, p.Text);
    EXPECT_EQ(chyba->Zvuk, TZvuk::zvNone);
    EXPECT_EQ(chyba->Sleep, 300);
  }
}

TEST_F(DokladyTest, NothingWithoutAWageRecord) {
  for (int32_t mzdy : {0, -1}) {
    Stav.DA.SeznamEvidOperaci.clear();
    Operace(5, 1, 2, true).IDMzdy = mzdy;
    E.GenerovaniDokladuOZ(Stav.DA.Operace(0));
  }
  EXPECT_TRUE(Server.Davky().empty());
  EXPECT_TRUE(Odezva.Info.empty());
}

// A generation the server refuses ends the recording with its error after the commit: the
// booking stands, the action ends, and no later document of this or the next operation is made.
TEST_F(DokladyTest, AFailedGenerationIsRaisedAfterTheCommit) {
  Operace(5, 0, 0, true);
  Operace(3, 0, 0, true);
  Selhava = Vedlejsi(77);
  EXPECT_THROW(E.UkonceniOper_Save(), ESQLServerError);
  const auto davky = Server.Davky();
  const auto commit = std::find(davky.begin(), davky.end(), "COMMIT TRAN");
  ASSERT_NE(commit, davky.end());
  EXPECT_EQ(std::vector<std::string>(commit + 1, davky.end()),
            (std::vector<std::string>{Vydej(77), Real(77, 0), Vedlejsi(77)}));
  EXPECT_EQ(Odezva.PocetKonecAkce, 1);
  EXPECT_TRUE(Odezva.PopisStavu.empty());
}

// The documents follow what a recording booked, whatever the dialog holds: the unattended end and
// the switches book no quantities, the takeover no good pieces (its scrap, as entered, gets its
// material); the normal end, the evidence and the cooperation book everything.
TEST_F(DokladyTest, DocumentsFollowWhatEachRecordingBooked) {
  Navrat[Vydej(77)] = 0;  // nothing to post
  const struct {
    const char* Nazev;
    bool (TEvidence::*Zaznam)();
    std::vector<std::string> Volani;
  } pripady[] = {
      {"normal end",
       &TEvidence::UkonceniOper_Save,
       {Vydej(77), Vedlejsi(77), Real(77, 1), Prevod(77), Prijem(77), Real(77, 2)}},
      {"evidence",
       &TEvidence::EvidenceOperace_Save,
       {Vydej(77), Vedlejsi(77), Real(77, 1), Prevod(77), Prijem(77), Real(77, 2)}},
      {"cooperation",
       &TEvidence::EvidenceKooperace_Save,
       {Vydej(77), Vedlejsi(77), Real(77, 1), Prevod(77), Prijem(77), Real(77, 2)}},
      {"takeover", &TEvidence::ZahajeniOper_Save_Prevziti, {Vydej(77)}},
      {"unattended end", &TEvidence::UkonceniOper_Save_BezObsluznyProvoz, {}},
      {"switch into unattended running", &TEvidence::UkonceniOper_Save_PrepnutiDoBP, {}},
      {"switch out of it", &TEvidence::UkonceniOper_Save_PrepnutiZBP, {}},
  };
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (d.find("SELECT T.IDZam") != std::string::npos) return Radek({TVariant::Integer(9)});
    if (d.find("UP_ETH_ZahajeniOperace") != std::string::npos)
      return Radek({TVariant::Integer(90)});
    return std::nullopt;
  });
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.Nazev);
    Server.Vymaz();
    PosledniMzdy = 76;  // each recording books wage record 77
    Stav.DA.SeznamEvidOperaci.clear();
    Operace(5, 1, 0, true);
    (E.*p.Zaznam)();
    EXPECT_EQ(Doklady(), p.Volani);
  }
}

}  // namespace
}  // namespace vardex::testing
