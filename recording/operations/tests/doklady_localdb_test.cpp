// Stock documents after a booking, on the demo plant: what each kind of booking leaves in the
// host's stock tables, with which quantities, posted or not, and that a document is made once
// per booking whatever goes wrong around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "localdb_plant.h"
#include "session/parametry.h"

namespace vardex::testing {
namespace {

// The documents of one wage record, one text per movement: kind of generation, kind of movement,
// store, item, quantity in ten-thousandths, posted; a direct transfer: 3, the target order, the
// item and the quantity.
class DokladyLocalDBTest : public TLocalDBPlant {
 protected:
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
TEST_F(DokladyLocalDBTest, EachBookingLeavesItsDocumentsWithTheBookedShare) {
  const TPripad pripady[] = {
      {"good pieces of a turned bushing: tube issued, chips received, both posted; no finished "
       "part from an operation that delivers nothing",
       "410",
       1,
       6,
       0,
       0,
       {18, 19, 22, 24, 25},
       "",
       {"0|2|500|8|7200|1", "1|0|510|5|3000|1"}},
      {"repairable scrap only: material for the scrap, nothing received",
       "410",
       1,
       0,
       3,
       0,
       {18, 19, 20, 24},
       "",
       {"0|2|500|8|3600|1"}},
      {"irreparable scrap: material for all pieces, the scrap into the non-conformity store",
       "410",
       1,
       4,
       0,
       2,
       {18, 20, 21},
       "",
       {"0|2|500|8|7200|0", "4|0|900|6|20000|1"}},
      {"a link of 1 on 3 pieces with 2 booked: 0.6666, or a whole piece of an indivisible unit",
       "510",
       4,
       2,
       0,
       0,
       {18},
       "UPDATE TabPrPostup SET Kusy_zad=3 WHERE IDPrikaz=5 "
       "UPDATE TabPrKVazby SET mnoz_zad=1 WHERE IDPrikaz=5",
       {"0|2|500|10|6666|0", "0|2|500|9|10000|0"}},
      {"semi-products only", "510", 4, 2, 0, 0, {31}, "", {"0|4|100|6|40000|0"}},
      {"an item excluded from the issues",
       "510",
       4,
       2,
       0,
       0,
       {18, 31},
       "INSERT INTO TabKmenZbozi_Ext(ID, _ETH_VyraditZGenerVydejek) VALUES(10, 1)",
       {"0|2|500|9|40000|0", "0|4|100|6|40000|0"}},
      {"a delivered shaft: received into the order's store, never transferred",
       "140",
       4,
       5,
       0,
       0,
       {22, 23, 26},
       "",
       {"2|0|100|1|50000|1"}},
      {"delivered bushings: first into the gearbox order as far as it asks, the rest received",
       "420",
       4,
       12,
       0,
       0,
       {22, 23, 26},
       "",
       {"2|0|100|6|20000|1", "3|5|6|100000"}},
      {"a part transferred only",
       "420",
       4,
       12,
       0,
       0,
       {22, 23, 26},
       "UPDATE TabParKmZ SET ZpusobOdvedeniDilceZVyroby=2 WHERE IDKmenZbozi=6",
       {"3|5|6|100000"}},
      {"no transfer asked for: all received", "420", 4, 12, 0, 0, {22}, "", {"2|0|100|6|120000|0"}},
      {"nothing asked for", "410", 1, 6, 1, 1, {}, "", {}},
      {"a cooperation issues the material of its operation",
       "230",
       3,
       40,
       0,
       0,
       {18},
       "UPDATE TabPrKVazby SET DokladPrPostup=3 WHERE IDPrikaz=2",
       {"0|2|500|4|320000|0"},
       true},
  };
  for (const TPripad& p : pripady) {
    SCOPED_TRACE(p.Nazev);
    if (!p.Predtim.empty()) Pool->ExecSQL(p.Predtim, "test");
    Terminal.Parametry.Doklady = Nastav(p.Parametry);
    Prihlas(1, p.Pracoviste);
    if (p.Kooperace) {
      Nacti(p.Kod, TTypCteniOperace::tcNew, 0, TTypOperace::toKooperace);
    } else {
      Nacti(p.Kod);
    }
    TEvidOperace& eo = Stav.DA.Operace(0);
    eo.KusyDobre = p.Dobre;
    eo.LastIndexRozpisuZmetku = 1;
    eo.KusySpatneOpr[1] = p.Opravitelne;
    eo.KusySpatneNeopr[1] = p.Neopravitelne;
    ASSERT_TRUE(p.Kooperace ? E->EvidenceKooperace_Save() : E->EvidenceOperace_Save());
    ASSERT_GT(eo.IDMzdy, 0);
    EXPECT_EQ(Doklady(eo.IDMzdy), p.Ocekavane);
    // A plant change belongs to its case only.
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace vardex::testing
