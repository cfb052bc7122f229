// The dialogs' lookups: their exact statements, and typed text that stays a literal.
#include <gtest/gtest.h>

#include "fake_server.h"
#include "recording/operations/hledani.h"

namespace vardex::testing {
namespace {

// Declaration order matters here: Server is built before Pool, which takes its factory, and Pool
// before H, which is constructed on it; reordering the fields would hand a member an unconstructed
// object.
class HledaniTest : public ::testing::Test {
 protected:
  // Opens the one-connection pool on the scripted fake server; if it fails, the driver's message
  // in chyba is printed and the test stops before any lookup runs.
  void SetUp() override {
    std::string chyba;
    ASSERT_TRUE(Pool.OpenSQLServer("VardexTest", chyba, "scripted", "Vyroba", "", "", true))
        << chyba;
  }
  // The last batch the fake server received; each check calls it right after one lookup, so it is
  // that lookup's exact statement.
  std::string Posledni() { return Server.Davky().back(); }

  TFakeServer Server;
  TMultiThreadSQL Pool{1, Server.Tovarna()};
  THledani H{Pool, "10.0.0.7"};
};

TEST_F(HledaniTest, LoginBatchComparesThePersonalNumberOrThePaddedCode) {
  // Only a batch holding the literal N'1001' gets a row (ID 1, number 1001, name); any other batch
  // gets nullopt from this rule, so the padded-code lookup below finds no employee.
  Server.Pravidlo([](const std::string& d) -> std::optional<TSQLBatchResult> {
    if (d.find("N'1001'") != std::string::npos)
      return Radek({TVariant::Integer(1), TVariant::Integer(1001), TVariant::String("Novák Jan")});
    return std::nullopt;
  });
  // With both flags false the typed text is compared with the personal number converted to
  // nvarchar(20).
  const auto z = H.IdentifikaceZamestnance("1001", false, false);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->ID, 1);
  EXPECT_EQ(z->Cislo, 1001);
  EXPECT_EQ(z->Jmeno, "Novák Jan");
  // The batch resolves the ID first, runs the cleanup procedure only when an ID was found
  // (@IDZam>0), then selects by that ID; statements are separated by \r.
  EXPECT_EQ(Posledni(),
            "DECLARE @IDZam int \rSET @IDZam=NULL \rSELECT @IDZam=CZ.ID \r  FROM TabCisZam CZ \r"
            "  WHERE convert(nvarchar(20),CZ.cislo)=N'1001' \r"
            "IF @IDZam>0 EXEC UP_ETH_ZruseniMrtvychZaznamu @IDZam \r"
            "SELECT CZ.ID, CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') FROM TabCisZam CZ WHERE "
            "CZ.ID=@IDZam ");

  // With both flags true the stored code is left-padded with zeros to 20 characters before the
  // comparison: a code 54321 gets fifteen zeros in front and equals this text. The join's LEN>0
  // skips employees without a code.
  EXPECT_FALSE(H.IdentifikaceZamestnance("00000000000000054321", true, true).has_value());
  EXPECT_EQ(Posledni(),
            "DECLARE @IDZam int \rSET @IDZam=NULL \rSELECT @IDZam=CZ.ID \r  FROM TabCisZam CZ \r"
            "   INNER JOIN TabCisZam_Ext E ON (E.ID=CZ.ID AND LEN(E._KodZamestnance)>0) \r"
            "  WHERE ISNULL(REPLICATE(N'0',20-LEN(E._KodZamestnance)),'')+E._KodZamestnance="
            "N'00000000000000054321' \r"
            "IF @IDZam>0 EXEC UP_ETH_ZruseniMrtvychZaznamu @IDZam \r"
            "SELECT CZ.ID, CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') FROM TabCisZam CZ WHERE "
            "CZ.ID=@IDZam ");
}

TEST_F(HledaniTest, TypedTextStaysOneLiteral) {
  // The quote in the typed text is doubled, so the whole input, OR 1=1 -- included, stays inside
  // one N'...' literal.
  H.Stroj("S01' OR 1=1 --", 1, false);
  EXPECT_EQ(Posledni(),
            "SELECT ID, Kod, ISNULL(Nazev,'') FROM TabCisStroju WHERE Kod=N'S01'' OR 1=1 --' AND "
            "IDPrac=1 AND Blokovano=0");
  // With the flag true only the column is spelled kod; the literal and the filters are the same.
  H.Stroj("S01", 1, true);
  EXPECT_EQ(Posledni(),
            "SELECT ID, Kod, ISNULL(Nazev,'') FROM TabCisStroju WHERE kod=N'S01' AND IDPrac=1 AND "
            "Blokovano=0");
  // Searches for another holder of the code, leaving out employee 4, by the same zero-padded
  // comparison.
  H.DrzitelKodu(4, "0000004711", true);
  EXPECT_EQ(Posledni(),
            "SELECT CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') \r  FROM TabCisZam_Ext E \r"
            "    INNER JOIN TabCisZam CZ ON (CZ.ID=E.ID) \r"
            "  WHERE E.ID<>4 AND ISNULL(REPLICATE(N'0',20-LEN(E._KodZamestnance)),'')+"
            "E._KodZamestnance=N'0000004711' ");
  // The number is inserted unquoted because the parameter is an integer.
  H.ZamestnanecPodleCisla(1002);
  EXPECT_EQ(Posledni(),
            "SELECT CZ.ID, CZ.Cislo, ISNULL(CZ.PrijmeniJmeno,'') \r  FROM TabCisZam CZ \r"
            "  WHERE CZ.cislo=1002 ");
  // The workplace ID is set through the declared variable @IDP, and the batch starts with \r.
  H.Pracoviste(3);
  EXPECT_EQ(Posledni(),
            "\rDeclare @IDP INT \rSET @IDP=3 \rSELECT CP.IDTabStrom, CP.Pracoviste, CP.nazev \r"
            "  FROM TabCPraco CP \r  WHERE CP.ID=@IDP ");
}

}  // namespace
}  // namespace vardex::testing
