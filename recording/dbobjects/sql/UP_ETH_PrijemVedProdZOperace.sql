CREATE PROCEDURE dbo.UP_ETH_PrijemVedProdZOperace
  @IDMzdy int
AS
SET NOCOUNT ON
-- Receives the by-products of the booked good pieces into stock: the by-product links of the
-- booked operation in the share of the good pieces in the operation's ordered quantity. The host
-- makes the receipt documents. Runs once per wage record, as the material issue.
DECLARE @TranCountPred int, @ret int, @Pocet int, @IDPrikaz int, @DokladPrP int,
        @KusyZad numeric(19,6), @Kusy numeric(19,6)
SELECT @IDPrikaz=MZ.IDPrikaz, @DokladPrP=PrP.Doklad, @KusyZad=PrP.Kusy_zad, @Kusy=MZ.kusy_odv
  FROM TabPrikazMzdyAZmetky MZ
    INNER JOIN TabPrPostup PrP ON (PrP.IDPrikaz=MZ.IDPrikaz AND PrP.Doklad=MZ.DokladPrPostup AND
                                   PrP.Alt=MZ.AltPrPostup AND PrP.IDOdchylkyDo IS NULL)
  WHERE MZ.ID=@IDMzdy
IF @IDPrikaz IS NULL OR ISNULL(@KusyZad,0)<=0 RETURN 0
IF OBJECT_ID(N'tempdb..#TabTempUziv') IS NULL
  CREATE TABLE #TabTempUziv(Tabulka NVARCHAR(255) COLLATE database_default NOT NULL,
                            SCOPE_IDENTITY INT NULL, Datum DATETIME NULL)
CREATE TABLE #TabPrVPVazbyGen(ID int IDENTITY(1,1) NOT NULL, Generuj bit NOT NULL, IDPrVPV int NOT NULL,
                              Sklad nvarchar(30) COLLATE database_default NOT NULL,
                              MnozstviPoz numeric(19,6) NOT NULL, JCenaVP numeric(19,6) NULL,
                              VyrCislo nvarchar(100) COLLATE database_default NULL, IDPohZbo int NULL,
                              PRIMARY KEY (ID))
CREATE TABLE #TabGenPrijVP(ID int)
CREATE TABLE #TabPrVPVazbyGen_IDMzdy(IDPrikaz int, Doklad int, IDMzdy int)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
UPDATE TabPrikazMzdyAZmetky SET GenerovanaPrijemkaVP=1 WHERE ID=@IDMzdy AND GenerovanaPrijemkaVP=0
IF @@rowcount=0 GOTO UZ_GENEROVANO
INSERT INTO #TabPrVPVazbyGen(Generuj, IDPrVPV, Sklad, MnozstviPoz)
  SELECT 1, V.ID, V.Sklad, ROUND(V.mnoz_zad*@Kusy/@KusyZad, 4, 1)
    FROM TabPrVPVazby V
    WHERE V.IDPrikaz=@IDPrikaz AND dbo.hf_GetPrPDokladForPrVPV(V.ID)=@DokladPrP
      AND V.IDOdchylkyDo IS NULL AND V.uzavreno=0 AND V.Sklad IS NOT NULL
    ORDER BY V.ID
IF @@error<>0 GOTO CHYBA
DELETE FROM #TabPrVPVazbyGen WHERE MnozstviPoz<=0
INSERT INTO #TabPrVPVazbyGen_IDMzdy(IDPrikaz, Doklad, IDMzdy)
  SELECT V.IDPrikaz, dbo.hf_GetPrPDokladForPrVPV(V.ID), @IDMzdy
    FROM #TabPrVPVazbyGen G
      INNER JOIN TabPrVPVazby V ON (V.ID=G.IDPrVPV)
EXEC @ret=hp_generujPrijemVP NULL
IF @@error<>0 OR ISNULL(@ret,0)<>0 GOTO CHYBA
SELECT @Pocet=COUNT(*) FROM #TabGenPrijVP
IF @TranCountPred=0 COMMIT TRAN
DROP TABLE #TabPrVPVazbyGen
DROP TABLE #TabGenPrijVP
DROP TABLE #TabPrVPVazbyGen_IDMzdy
RETURN @Pocet
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 0
UZ_GENEROVANO:
-- Made by an earlier call for this record (the same call sent again after its answer was lost):
-- the answer is the documents still to post, so that they are posted once.
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
SELECT @Pocet=COUNT(DISTINCT D.ID)
  FROM TabPrikazMzdyAZmetkyGenPZ G
    INNER JOIN TabPohybyZbozi PZ ON (PZ.ID=G.IDPohybu)
    INNER JOIN TabDokladyZbozi D ON (D.ID=PZ.IDDoklad)
  WHERE G.IDMzdy=@IDMzdy AND G.TypGen=1 AND D.realizovano=0 AND D.DruhPohybuZbo=0
RETURN @Pocet
