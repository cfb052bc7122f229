CREATE PROCEDURE dbo.UP_ETH_VydejMatPolNaOperaci
  @IDMzdy int,
  @GenVydMat bit = 1,
  @GenVydPol bit = 1
AS
SET NOCOUNT ON
-- Issues the material (and the semi-products) of the booked pieces to the order: the links of
-- the booked operation in the share of the booked pieces in the operation's ordered quantity.
-- The host makes the issue documents. Runs once per wage record: a repeated call finds the
-- record marked and issues nothing.
DECLARE @TranCountPred int, @ret int, @Pocet int, @IDPrikaz int, @DokladPrP int,
        @KusyZad numeric(19,6), @Kusy numeric(19,6)
IF ISNULL(@GenVydMat,0)=0 AND ISNULL(@GenVydPol,0)=0 RETURN 0
SELECT @IDPrikaz=MZ.IDPrikaz, @DokladPrP=PrP.Doklad, @KusyZad=PrP.Kusy_zad,
       @Kusy=MZ.kusy_odv+MZ.kusy_zmet_opr+MZ.kusy_zmet_neopr
  FROM TabPrikazMzdyAZmetky MZ
    INNER JOIN TabPrPostup PrP ON (PrP.IDPrikaz=MZ.IDPrikaz AND PrP.Doklad=MZ.DokladPrPostup AND
                                   PrP.Alt=MZ.AltPrPostup AND PrP.IDOdchylkyDo IS NULL)
  WHERE MZ.ID=@IDMzdy
IF @IDPrikaz IS NULL OR ISNULL(@KusyZad,0)<=0 RETURN 0
IF OBJECT_ID(N'tempdb..#TabTempUziv') IS NULL
  CREATE TABLE #TabTempUziv(Tabulka NVARCHAR(255) COLLATE database_default NOT NULL,
                            SCOPE_IDENTITY INT NULL, Datum DATETIME NULL)
CREATE TABLE #TabPrKVazbyGen(ID int IDENTITY(1,1) NOT NULL, Generuj bit NOT NULL, IDPrKV int NOT NULL,
                             Sklad nvarchar(30) COLLATE database_default NULL,
                             MnozstviPoz numeric(19,6) NOT NULL, Dodavatel int NULL, IDPohZbo int NULL,
                             PRIMARY KEY (ID))
CREATE TABLE #TabGenRezVyd(ID int)
CREATE TABLE #TabPrKVazbyGen_IDMzdy(IDPrikaz int, Doklad int, IDMzdy int)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
UPDATE TabPrikazMzdyAZmetky SET GenerovanaMatVydejka=1 WHERE ID=@IDMzdy AND GenerovanaMatVydejka=0
IF @@rowcount=0 GOTO UZ_GENEROVANO
-- Quantities: truncated to 4 decimals; whole pieces of an indivisible unit, rounded up (the
-- rounding to 6 decimals first keeps a computed 3.0000000001 at 3).
INSERT INTO #TabPrKVazbyGen(Generuj, IDPrKV, Sklad, MnozstviPoz)
  SELECT 1, V.ID, V.Sklad,
         CASE WHEN ISNULL(MJ.Nedelitelna,0)=1 THEN CEILING(ROUND(V.mnoz_zad*@Kusy/@KusyZad, 6))
              ELSE ROUND(V.mnoz_zad*@Kusy/@KusyZad, 4, 1) END
    FROM TabPrKVazby V
      INNER JOIN TabKmenZbozi KZ ON (KZ.ID=V.nizsi)
      LEFT OUTER JOIN TabKmenZbozi_Ext KZE ON (KZE.ID=KZ.ID)
      LEFT OUTER JOIN TabMJ MJ ON (MJ.Kod=KZ.MJEvidence)
    WHERE V.IDPrikaz=@IDPrikaz AND dbo.hf_GetPrPDokladForPrKV(V.ID)=@DokladPrP
      AND V.IDOdchylkyDo IS NULL AND V.prednastaveno=1 AND V.uzavreno=0 AND V.RezijniMat=0
      AND V.Sklad IS NOT NULL
      AND ((@GenVydMat=1 AND KZ.Material=1) OR (@GenVydPol=1 AND KZ.Dilec=1))
      AND ISNULL(KZE._ETH_VyraditZGenerVydejek,0)=0
    ORDER BY V.ID
IF @@error<>0 GOTO CHYBA
DELETE FROM #TabPrKVazbyGen WHERE MnozstviPoz<=0
INSERT INTO #TabPrKVazbyGen_IDMzdy(IDPrikaz, Doklad, IDMzdy)
  SELECT V.IDPrikaz, dbo.hf_GetPrPDokladForPrKV(V.ID), @IDMzdy
    FROM #TabPrKVazbyGen G
      INNER JOIN TabPrKVazby V ON (V.ID=G.IDPrKV)
EXEC @ret=hp_generujRezVyd NULL, NULL
IF @@error<>0 OR ISNULL(@ret,0)<>0 GOTO CHYBA
SELECT @Pocet=COUNT(*) FROM #TabGenRezVyd
IF @TranCountPred=0 COMMIT TRAN
DROP TABLE #TabPrKVazbyGen
DROP TABLE #TabGenRezVyd
DROP TABLE #TabPrKVazbyGen_IDMzdy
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
  WHERE G.IDMzdy=@IDMzdy AND G.TypGen=0 AND D.realizovano=0 AND D.DruhPohybuZbo IN (2,4)
RETURN @Pocet
