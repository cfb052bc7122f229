// Stock documents after a booking, on the demo plant: what each kind of booking leaves in the
// host's stock tables, with which quantities, posted or not, and that a document is made once
// per booking whatever goes wrong around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "localdb_plant.h"
#include "session/parametry.h"

namespace vardex::testing {
namespace {

class DokladyLocalDBTest : public TLocalDBPlant {
 protected:
  // Books the quantities on the operation of the bar code by an evidence; answers its wage record.
  int32_t Zaeviduj(const std::string& kod, int32_t pracoviste, double dobre, double opravitelne,
                   double neopravitelne, bool kooperace = false) {
    Prihlas(1, pracoviste);
    if (kooperace) {
      Nacti(kod, TTypCteniOperace::tcNew, 0, TTypOperace::toKooperace);
    } else {
      Nacti(kod);
    }
    TEvidOperace& eo = Stav.DA.Operace(0);
    eo.KusyDobre = dobre;
    eo.LastIndexRozpisuZmetku = 1;
    eo.KusySpatneOpr[1] = opravitelne;
    eo.KusySpatneNeopr[1] = neopravitelne;
    EXPECT_TRUE(kooperace ? E->EvidenceKooperace_Save() : E->EvidenceOperace_Save());
    EXPECT_GT(eo.IDMzdy, 0);
    return eo.IDMzdy;
  }

  // The documents of one wage record, one text per movement, sorted: kind of generation, kind of
  // movement, store, item, quantity in ten-thousandths, posted; a direct transfer: 3, the target
  // order, the item and the quantity.
  std::vector<std::string> Doklady(int32_t idMzdy) {
    const std::string m = std::to_string(idMzdy);
    TPooledQuery q = Pool->CreateQueryX("test");
    q->SetSQL(
        "SELECT CONVERT(nvarchar(10),G.TypGen)+N'|'+CONVERT(nvarchar(10),D.DruhPohybuZbo)+N'|'+"
        "D.Sklad+N'|'+CONVERT(nvarchar(10),P.IDKmenZbozi)+N'|'+"
        "CONVERT(nvarchar(20),CAST(ROUND(P.Mnozstvi*10000,0) AS int))+N'|'+"
        "CONVERT(nvarchar(1),CONVERT(int,D.realizovano)) \r"
        "  FROM TabPrikazMzdyAZmetkyGenPZ G \r"
        "    INNER JOIN TabPohybyZbozi P ON (P.ID=G.IDPohybu) \r"
        "    INNER JOIN TabDokladyZbozi D ON (D.ID=P.IDDoklad) \r"
        "  WHERE G.TypGen<>3 AND G.IDMzdy=" +
        m +
        " \r"
        "UNION ALL \r"
        "SELECT N'3|'+CONVERT(nvarchar(10),PP.IDPrikazCil)+N'|'+CONVERT(nvarchar(10),PP.IDDilec)+"
        "N'|'+CONVERT(nvarchar(20),CAST(ROUND(PP.mnozstvi*10000,0) AS int)) \r"
        "  FROM TabPrikazMzdyAZmetkyGenPZ G \r"
        "    INNER JOIN TabPrikazPrevodPolotov PP ON (PP.ID=G.IDPohybu) \r"
        "  WHERE G.TypGen=3 AND G.IDMzdy=" +
        m);
    q->Open();
    std::vector<std::string> r;
    for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsString());
    std::sort(r.begin(), r.end());
    return r;
  }
};

struct TPripad {
  const char* Nazev;
  std::string Kod;
  int32_t Pracoviste;
  double Dobre, Opravitelne, Neopravitelne;
  std::vector<int> Parametry;  // flags set, numbered as in the terminal's parameters
  std::string Predtim;         // the plant changed for the case
  std::vector<std::string> Ocekavane;
  bool Kooperace = false;
};

TParametryDokladu Nastav(const std::vector<int>& cisla) {
  TParametryDokladu d;
  std::map<int, bool*> p = {{ppGenerovatVydejkuMaterialu, &d.VydejkaMaterialu},
                            {ppGenerovatVydejkuPolotovaru, &d.VydejkaPolotovaru},
                            {ppRealizovatVydejky, &d.RealizovatVydejky},
                            {ppGenerovatPrijemkuNeopravZmetku, &d.PrijemkaZmetku},
                            {ppRealizovatPrijemkuNeopravZmetku, &d.RealizovatPrijemkuZmetku},
                            {ppGenerovatPrijemkuNaSklad, &d.PrijemkaNaSklad},
                            {ppRealizovatPrijemkuNaSklad, &d.RealizovatPrijemkuNaSklad},
                            {ppGenerovatPrijemkuVedlProduktu, &d.PrijemkaVedlProduktu},
                            {ppRealizovatPrijemkuVedlProduktu, &d.RealizovatPrijemkuVedlProduktu},
                            {ppPrimyPrevodDoNadrizenehoCelku, &d.PrimyPrevod}};
  for (int c : cisla) *p.at(c) = true;
  return d;
}

// Items: 1 shaft, 4 plate, 5 chips, 6 bushing, 8 tube, 9 retaining ring (whole pieces),
// 10 grease. Stores: 100 parts, 200 gearboxes, 500 material, 510 chips, 900 non-conformity.
// clang-format off
const TPripad kPripady[] = {
    {"good pieces of a turned bushing: tube issued, chips received, both posted; no finished part "
     "from an operation that delivers nothing",
     "410", 1, 6, 0, 0, {18, 19, 22, 24, 25}, "",
     {"0|2|500|8|7200|1", "1|0|510|5|3000|1"}},
    {"repairable scrap only: material for the scrap, nothing received",
     "410", 1, 0, 3, 0, {18, 19, 20, 24}, "",
     {"0|2|500|8|3600|1"}},
    {"irreparable scrap: material for all pieces, the scrap into the non-conformity store",
     "410", 1, 4, 0, 2, {18, 20, 21}, "",
     {"0|2|500|8|7200|0", "4|0|900|6|20000|1"}},
    {"a link of 1 on 3 pieces with 2 booked: 0.6666, or a whole piece of an indivisible unit",
     "510", 4, 2, 0, 0, {18},
     "UPDATE TabPrPostup SET Kusy_zad=3 WHERE IDPrikaz=5 "
     "UPDATE TabPrKVazby SET mnoz_zad=1 WHERE IDPrikaz=5",
     {"0|2|500|10|6666|0", "0|2|500|9|10000|0"}},
    {"semi-products only",
     "510", 4, 2, 0, 0, {31}, "",
     {"0|4|100|6|40000|0"}},
    {"an item excluded from the issues",
     "510", 4, 2, 0, 0, {18, 31},
     "INSERT INTO TabKmenZbozi_Ext(ID, _ETH_VyraditZGenerVydejek) VALUES(10, 1)",
     {"0|2|500|9|40000|0", "0|4|100|6|40000|0"}},
    {"a delivered shaft: received into the order's store, never transferred",
     "140", 4, 5, 0, 0, {22, 23, 26}, "",
     {"2|0|100|1|50000|1"}},
    {"delivered bushings: first into the gearbox order as far as it asks, the rest received",
     "420", 4, 12, 0, 0, {22, 23, 26}, "",
     {"2|0|100|6|20000|1", "3|5|6|100000"}},
    {"a part transferred only",
     "420", 4, 12, 0, 0, {22, 23, 26},
     "UPDATE TabParKmZ SET ZpusobOdvedeniDilceZVyroby=2 WHERE IDKmenZbozi=6",
     {"3|5|6|100000"}},
    {"no transfer asked for: all received",
     "420", 4, 12, 0, 0, {22}, "",
     {"2|0|100|6|120000|0"}},
    {"nothing asked for",
     "410", 1, 6, 1, 1, {}, "",
     {}},
    {"a cooperation issues the material of its operation",
     "230", 3, 40, 0, 0, {18},
     "UPDATE TabPrKVazby SET DokladPrPostup=3 WHERE IDPrikaz=2",
     {"0|2|500|4|320000|0"}, true},
};
// clang-format on

void PrintTo(const TPripad& p, std::ostream* os) { *os << p.Nazev; }

class DokladyPripadTest : public DokladyLocalDBTest,
                          public ::testing::WithParamInterface<TPripad> {};

TEST_P(DokladyPripadTest, TheBookingLeavesItsDocumentsWithTheBookedShare) {
  const TPripad& p = GetParam();
  if (!p.Predtim.empty()) Pool->ExecSQL(p.Predtim, "test");
  Terminal.Parametry.Doklady = Nastav(p.Parametry);
  const int32_t mzdy =
      Zaeviduj(p.Kod, p.Pracoviste, p.Dobre, p.Opravitelne, p.Neopravitelne, p.Kooperace);
  EXPECT_EQ(Doklady(mzdy), p.Ocekavane);
}

INSTANTIATE_TEST_SUITE_P(Pripady, DokladyPripadTest, ::testing::ValuesIn(kPripady));

// The host refuses a posting, by an error or by its flag alone. The worker sees it for a moment;
// the booking and every document stay, the refused ones unposted. A refused issue holds back the
// posting of the finished gearboxes' receipt, a refused scrap receipt does not.
struct TOdmitnuti {
  const char* Nazev;
  std::string Procedura;  // the host's posting procedure as it behaves in the case
  std::vector<std::string> Ocekavane;
  std::string Text;
};

void PrintTo(const TOdmitnuti& p, std::ostream* os) { *os << p.Nazev; }

const std::string kVydejHlavicka =
    "ALTER PROCEDURE dbo.hp_realizuj_vydej @IDDoklad int, @DatRealizace datetime = NULL, "
    "@Zobrazit bit = 0, @KontrolaMnozstvi bit = 0, @BylaChyba bit = 0 OUTPUT AS SET NOCOUNT ON ";

const TOdmitnuti kOdmitnuti[] = {
    {"the issue refused with an error",
     kVydejHlavicka +
         "SET @BylaChyba=1 RAISERROR(N'50034|Nedostatek množství na skladě.', 16, 1) RETURN 1",
     {"0|2|500|10|4500|0", "0|2|500|9|60000|0", "2|0|200|7|20000|0", "4|0|900|7|10000|1"},
     "\rVýdej materiálů...\r  Realizace...  :-("},
    {"the issue refused by the flag alone",
     kVydejHlavicka + "SET @BylaChyba=1 RETURN 0",
     {"0|2|500|10|4500|0", "0|2|500|9|60000|0", "2|0|200|7|20000|0", "4|0|900|7|10000|1"},
     "\rVýdej materiálů...\r  Realizace...  :-("},
    {"the scrap receipt refused",
     "ALTER PROCEDURE dbo.hp_realizuj_prijem @IDDoklad int, @DatRealizace datetime = NULL, "
     "@Zobrazit bit = 0, @BylaChyba bit = 0 OUTPUT AS SET NOCOUNT ON SET @BylaChyba=0 "
     "IF EXISTS(SELECT * FROM TabDokladyZbozi WHERE ID=@IDDoklad AND Sklad=N'900') "
     "BEGIN RAISERROR(N'Sklad neshod je uzavřen.', 16, 1) RETURN 1 END "
     "UPDATE TabDokladyZbozi SET realizovano=1 WHERE ID=@IDDoklad RETURN 0",
     {"0|2|500|10|4500|1", "0|2|500|9|60000|1", "2|0|200|7|20000|1", "4|0|900|7|10000|0"},
     "\rPříjem zmetků...\r  Realizace...  :-("},
};

class DokladyOdmitnutiTest : public DokladyLocalDBTest,
                             public ::testing::WithParamInterface<TOdmitnuti> {};

TEST_P(DokladyOdmitnutiTest, ARefusedPostingLeavesTheBookingAndTheDocuments) {
  const TOdmitnuti& p = GetParam();
  Pool->ExecSQL(p.Procedura, "test");
  Terminal.Parametry.Doklady = Nastav({18, 19, 20, 21, 22, 23});
  // Two gearboxes and one scrapped: material for three.
  const int32_t mzdy = Zaeviduj("510", 4, 2, 0, 1);
  EXPECT_EQ(Doklady(mzdy), p.Ocekavane);
  EXPECT_EQ(Radku("Akce=50 AND IDMzdy=" + std::to_string(mzdy) + " AND KusyDobre=2"), 1);
  EXPECT_EQ(Mezd("ID=" + std::to_string(mzdy) + " AND kusy_odv=2 AND kusy_zmet_neopr=1"), 1);
  int nezdaru = 0;
  for (const auto& i : Odezva.Info) {
    if (i.Text.find(":-(") == std::string::npos) continue;
    ++nezdaru;
    EXPECT_EQ(i.Text, p.Text);
    EXPECT_EQ(i.Sleep, 300);
  }
  EXPECT_EQ(nezdaru, 1);
  EXPECT_EQ(Odezva.Info.back().Text, "\rOperace byla zaevidována.");
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno.");
}

INSTANTIATE_TEST_SUITE_P(Odmitnuti, DokladyOdmitnutiTest, ::testing::ValuesIn(kOdmitnuti));

// Connections on which the answer to every document call gets lost once: the server has done the
// work, the client does not know. The documents make the call again on a new connection.
class TZtraceneOdpovedi : public ISQLDriverConnection {
 public:
  TZtraceneOdpovedi(std::unique_ptr<ISQLDriverConnection> a,
                    std::shared_ptr<std::set<std::string>> ztraceno)
      : F(std::move(a)), FZtraceno(std::move(ztraceno)) {}
  void Connect(const TSQLConnectParams& p) override { F->Connect(p); }
  void Disconnect() override { F->Disconnect(); }
  bool Connected() const override { return F->Connected(); }
  TSQLBatchResult Execute(std::string_view batch) override {
    TSQLBatchResult r = F->Execute(batch);
    const bool doklad = batch.find("EXEC @ret=UP_ETH_") != std::string_view::npos;
    if (doklad && FZtraceno->insert(std::string(batch)).second)
      throw ESQLConnectionDropped(CreateConnectionLostError());
    return r;
  }

 private:
  std::unique_ptr<ISQLDriverConnection> F;
  std::shared_ptr<std::set<std::string>> FZtraceno;  // of every connection of the pool
};

// Every document is made once per booking: when the same generation is called again, and when the
// answer to any call of the documents is lost and the call repeated; the documents made before a
// lost answer are still posted.
TEST_F(DokladyLocalDBTest, EachDocumentIsMadeOncePerBooking) {
  Terminal.Parametry.Doklady = Nastav({18, 19, 20, 21, 22, 23, 24, 25, 26});
  const int32_t soustruzeni = Zaeviduj("410", 1, 4, 0, 2);
  const int32_t odvedeni = Zaeviduj("420", 4, 12, 0, 0);
  const std::vector<std::string> jednou[] = {
      {"0|2|500|8|7200|1", "1|0|510|5|2000|1", "4|0|900|6|20000|1"},
      {"2|0|100|6|20000|1", "3|5|6|100000"}};
  ASSERT_EQ(Doklady(soustruzeni), jednou[0]);
  ASSERT_EQ(Doklady(odvedeni), jednou[1]);
  const struct {
    int32_t Mzdy;
    std::vector<const char*> Procedury;
  } znovu[] = {
      {soustruzeni,
       {"UP_ETH_VydejMatPolNaOperaci", "UP_ETH_PrijemVedProdZOperace",
        "UP_ETH_PrijemZmetkuZOperace"}},
      {odvedeni,
       {"UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace", "UP_ETH_PrijemVyrobkuZOdvadeciOperace"}}};
  for (const auto& z : znovu) {
    for (const char* procedura : z.Procedury) {
      SCOPED_TRACE(procedura);
      EXPECT_EQ(Pool->ExecProcSQL(procedura, {z.Mzdy}, "test"), 0) << "all posted, none new";
    }
    for (int typ : {0, 1, 2, 4})
      EXPECT_EQ(Pool->ExecProcSQL("UP_ETH_RealDokladuOZNaOperaci", {z.Mzdy, typ}, "test"), 0);
  }
  EXPECT_EQ(Doklady(soustruzeni), jednou[0]);
  EXPECT_EQ(Doklady(odvedeni), jednou[1]);

  auto ztraceno = std::make_shared<std::set<std::string>>();
  NovyPool([ztraceno](std::string_view server) -> std::unique_ptr<ISQLDriverConnection> {
    return std::make_unique<TZtraceneOdpovedi>(CreateSQLDriverConnection(server), ztraceno);
  });
  const int32_t soustruzeni2 = Zaeviduj("410", 1, 4, 0, 2);
  const int32_t odvedeni2 = Zaeviduj("420", 4, 12, 0, 0);
  EXPECT_EQ(Doklady(soustruzeni2), jednou[0]);
  // the gearbox order has its ten bushings: all twelve to stock
  EXPECT_EQ(Doklady(odvedeni2), (std::vector<std::string>{"2|0|100|6|120000|1"}));
  EXPECT_EQ(Odezva.Info.back().Text, "\rOperace byla zaevidována.");
}

}  // namespace
}  // namespace vardex::testing
