CREATE PROCEDURE dbo.UP_ETH_PrijemVyrobkuZOdvadeciOperace
  @IDMzdy int
AS
SET NOCOUNT ON
-- Receives the good pieces delivered by the last operation of an order into the order's store:
-- what the wage record booked, less what was transferred straight into other orders and what was
-- received for it already (a repeated call receives nothing twice).
DECLARE @TranCountPred int, @ret int, @Pocet int, @Kusy numeric(19,6), @IDPrikaz int
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
SELECT @Kusy=MZ.kusy_odv, @IDPrikaz=MZ.IDPrikaz
  FROM TabPrikazMzdyAZmetky MZ WITH (UPDLOCK)
  WHERE MZ.ID=@IDMzdy
SET @Kusy=@Kusy
         -ISNULL((SELECT SUM(PP.mnozstvi)
                    FROM TabPrikazMzdyAZmetkyGenPZ G
                      INNER JOIN TabPrikazPrevodPolotov PP ON (PP.ID=G.IDPohybu)
                    WHERE G.IDMzdy=@IDMzdy AND G.TypGen=3),0)
         -ISNULL((SELECT SUM(PZ.Mnozstvi)
                    FROM TabPrikazMzdyAZmetkyGenPZ G
                      INNER JOIN TabPohybyZbozi PZ ON (PZ.ID=G.IDPohybu)
                    WHERE G.IDMzdy=@IDMzdy AND G.TypGen=2),0)
IF @IDPrikaz IS NULL OR ISNULL(@Kusy,0)<=0 GOTO UZ_GENEROVANO
IF OBJECT_ID(N'tempdb..#TabTempUziv') IS NULL
  CREATE TABLE #TabTempUziv(Tabulka NVARCHAR(255) COLLATE database_default NOT NULL,
                            SCOPE_IDENTITY INT NULL, Datum DATETIME NULL)
CREATE TABLE #TabOdved(ID int IDENTITY(1,1) NOT NULL, IDPrikaz int NOT NULL, IDDilec int NOT NULL,
                       Sklad nvarchar(30) COLLATE database_default NOT NULL,
                       mnozstvi numeric(19,6) NOT NULL,
                       KodUmisteni nvarchar(15) COLLATE database_default NULL, IDZakazka int NULL,
                       IDPohZbo int NULL, PRIMARY KEY (ID))
CREATE TABLE #TabGenPrijem(ID int NOT NULL, PRIMARY KEY (ID))
CREATE TABLE #TabVyrCisProGenOdv(ID int IDENTITY(1,1) NOT NULL, IDOdvedeni int NOT NULL,
                                 IDPrikaz int NOT NULL,
                                 VyrCislo nvarchar(100) COLLATE database_default NOT NULL,
                                 Mnozstvi numeric(19,6) NOT NULL, MaxMnozstvi numeric(19,6) NULL,
                                 IDVyrCP int NULL, PRIMARY KEY (ID))
CREATE TABLE #TabOdved_IDMzdy(IDPrikaz int, IDMzdy int)
INSERT INTO #TabOdved(IDPrikaz, IDDilec, Sklad, IDZakazka, mnozstvi)
  SELECT P.ID,
         CASE WHEN ISNULL(PKZ.OdvadetNaZaklVari,0)=1 THEN ISNULL(KZ.IDKusovnik,P.IDTabKmen)
              ELSE P.IDTabKmen END,
         P.Sklad, P.IDZakazka, @Kusy
    FROM TabPrikaz P
      INNER JOIN TabKmenZbozi KZ ON (KZ.ID=P.IDTabKmen)
      LEFT OUTER JOIN TabParKmZ PKZ ON (PKZ.IDKmenZbozi=KZ.ID)
    WHERE P.ID=@IDPrikaz AND P.Sklad IS NOT NULL
IF @@error<>0 GOTO CHYBA
INSERT INTO #TabOdved_IDMzdy(IDPrikaz, IDMzdy) VALUES(@IDPrikaz, @IDMzdy)
EXEC hp_PrednabidniTabVyrCisProGenOdv
EXEC @ret=hp_OdvedeniPrikazu NULL, NULL, 0
IF @@error<>0 OR ISNULL(@ret,0)<>0 GOTO CHYBA
UPDATE TabPrikazMzdyAZmetky SET GenerovanoOdvadeni=1 WHERE ID=@IDMzdy
SELECT @Pocet=COUNT(*) FROM #TabGenPrijem
IF @TranCountPred=0 COMMIT TRAN
DROP TABLE #TabOdved
DROP TABLE #TabGenPrijem
DROP TABLE #TabVyrCisProGenOdv
DROP TABLE #TabOdved_IDMzdy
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
  WHERE G.IDMzdy=@IDMzdy AND G.TypGen=2 AND D.realizovano=0 AND D.DruhPohybuZbo=0
RETURN @Pocet
