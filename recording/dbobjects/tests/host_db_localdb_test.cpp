// The host stand-in's own procedures, as the system's objects rely on them.
#include <gtest/gtest.h>

#include "localdb_fixture.h"
#include "recording/sql/sql_error.h"

namespace vardex {
namespace {

using testing::LocalDBTest;

class HostDBTest : public LocalDBTest {
 protected:
  void SetUp() override {
    LocalDBTest::SetUp();
    FSQL = &Pripoj();
    NahrajHostitele(*FSQL, true);
  }
  TSQL* FSQL = nullptr;
};

TEST_F(HostDBTest, DemoPlantIsLoaded) {
  TSQL& s = *FSQL;
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabCisZam"), 6);
  EXPECT_EQ(Hodnota(s, "SELECT PrijmeniJmeno FROM TabCisZam WHERE Cislo=1004").AsString(),
            "Černá Lucie");
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabPrPostup WHERE BarCode=N'a120b'"), 1);
  EXPECT_EQ(Cislo(s, "SELECT CONVERT(int,_BezobProvoz) FROM TabCPraco_EXT WHERE ID=5"), 1);
}

TEST_F(HostDBTest, TruncDateAndToday) {
  EXPECT_EQ(Cislo(*FSQL,
                  "DECLARE @d datetime='20260302 17:45:12' \rEXEC hp_TruncDate @d OUTPUT \r"
                  "SELECT DATEDIFF(second, '20260302', @d)"),
            0);
  EXPECT_EQ(Cislo(*FSQL,
                  "DECLARE @d datetime \rEXEC hp_GetDnesniDatumX @d OUTPUT \r"
                  "SELECT DATEDIFF(second, DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0), @d)"),
            0);
}

TEST_F(HostDBTest, ImportUzivAtrCreatesTheColumnOnceAndRefusesStrangeTypes) {
  TSQL& s = *FSQL;
  const std::string volani =
      "EXEC hp_ImportUzivAtr @NazevTabulkySys=N'TabCSmeny', @NazevAtrSys=N'_Barva', "
      "@Externi=1, @Skupina=N'ETH', @NazevAtrVer=N'Barva směny', @TypAtr=N'NVARCHAR', "
      "@TypAtrSQL=N'NVARCHAR(10)', @DatPorizeni='20100101'";
  s.ExecSQL(volani);
  s.ExecSQL(volani);  // the structure test repeats its attribute scripts on every start
  EXPECT_EQ(Cislo(s,
                  "SELECT CASE WHEN COLUMNPROPERTY(OBJECT_ID(N'TabCSmeny_EXT',N'U'),"
                  "N'_Barva',N'AllowsNull') IS NULL THEN 0 ELSE 1 END"),
            1);
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabUzivAtr WHERE NazevAtrSys=N'_Barva'"), 1);
  s.ExecSQL("INSERT INTO TabCSmeny_EXT(ID, _Barva) VALUES(1, N'modrá')");

  EXPECT_THROW(s.ExecSQL("EXEC hp_ImportUzivAtr @NazevTabulkySys=N'TabCSmeny', "
                         "@NazevAtrSys=N'_Zlo', @TypAtrSQL=N'INT NULL; DROP TABLE TabCisZam'"),
               ESQLServerError);
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabCisZam"), 6);
}

TEST_F(HostDBTest, EvidenceOperaceBooksAndMovesTheOperation) {
  TSQL& s = *FSQL;
  const int64_t mzdy =
      Cislo(s,
            "DECLARE @r int \rEXEC @r=hp_EvidenceOperace @IDPrikaz=1, @Doklad=1, @Alt=N'A', "
            "@Kusy_odv=4, @kusy_zmet_opr=0, @kusy_zmet_opr_IO=0, @kusy_zmet_neopr=1, @IDZam=1, "
            "@Sk_Cas_S=600, @KodZavady=N'Z01' \rSELECT @r");
  ASSERT_GT(mzdy, 0);
  EXPECT_EQ(Cislo(s,
                  "SELECT CONVERT(int,Kusy_zive) FROM TabPrPostup WHERE IDPrikaz=1 AND "
                  "Doklad=1"),
            15);
  EXPECT_EQ(Cislo(s,
                  "SELECT CONVERT(int,ZbyvaOdvestNaSkladNeshod) FROM TabPrikazMzdyAZmetky "
                  "WHERE ID=" +
                      std::to_string(mzdy)),
            1);
  EXPECT_EQ(Cislo(s, "SELECT StavPrikazu FROM TabPrikaz WHERE ID=1"), 50);
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabRozpisZavadMezd WHERE IDZavady=1"), 1);
  EXPECT_THROW(s.ExecSQL("DECLARE @r int \rEXEC @r=hp_EvidenceOperace @IDPrikaz=1, @Doklad=1, "
                         "@Alt=N'A', @Kusy_odv=1, @KodZavady=N'NENI'"),
               ESQLServerError);
  EXPECT_EQ(Cislo(s, "SELECT COUNT(*) FROM TabPrikazMzdyAZmetky"), 1);
}

}  // namespace
}  // namespace vardex
