CREATE PROCEDURE dbo.UP_ETH_PrijemZmetkuZOperace
  @IDMzdy int
AS
SET NOCOUNT ON
-- Receives the irreparable scrap of a booked wage record into the item's non-conformity store:
-- what the record still has to deliver there, which the host lowers by what it receives, so a
-- repeated call receives nothing twice (the lock on the record holds a concurrent call back).
DECLARE @TranCountPred int, @ret int, @Pocet int
IF OBJECT_ID(N'tempdb..#TabTempUziv') IS NULL
  CREATE TABLE #TabTempUziv(Tabulka NVARCHAR(255) COLLATE database_default NOT NULL,
                            SCOPE_IDENTITY INT NULL, Datum DATETIME NULL)
CREATE TABLE #TabPrevodZmetkuNaSkladNeshod(ID int IDENTITY(1,1) NOT NULL, Generuj bit NOT NULL,
                                           IDMzdy int NOT NULL, IDRozpisuZavad int NULL,
                                           Sklad nvarchar(30) COLLATE database_default NOT NULL,
                                           IDKmenZbozi int NOT NULL,
                                           MnozstviZmetku numeric(19,6) NOT NULL,
                                           MnozstviPoz numeric(19,6) NOT NULL, CCena numeric(19,6) NULL,
                                           VyrCislo nvarchar(100) COLLATE database_default NULL,
                                           IDPohZbo int NULL, PRIMARY KEY (ID))
CREATE TABLE #TabVygenPrijZmetkuNaSklNesh(ID int)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
INSERT INTO #TabPrevodZmetkuNaSkladNeshod(Generuj, IDMzdy, Sklad, IDKmenZbozi, MnozstviZmetku,
                                          MnozstviPoz, VyrCislo)
  SELECT 1, MZ.ID, PKZ.SkladNeshod, MZ.IDTabKmen, MZ.ZbyvaOdvestNaSkladNeshod,
         MZ.ZbyvaOdvestNaSkladNeshod,
         CASE WHEN RP.PredvyplnitVyrCisPriPrijmuZmetku=1 THEN VC.VyrCislo ELSE NULL END
    FROM TabPrikazMzdyAZmetky MZ WITH (UPDLOCK)
      INNER JOIN TabParKmZ PKZ ON (PKZ.IDKmenZbozi=MZ.IDTabKmen)
      INNER JOIN TabPrikaz P ON (P.ID=MZ.IDPrikaz)
      LEFT OUTER JOIN TabRadyPrikazu RP ON (RP.Rada=P.Rada)
      LEFT OUTER JOIN TabVyrCisPrikaz VC ON (VC.ID=MZ.IDVyrCis)
    WHERE MZ.ID=@IDMzdy AND MZ.Stav=1 AND MZ.ZbyvaOdvestNaSkladNeshod>0
      AND PKZ.SkladNeshod IS NOT NULL
IF @@error<>0 GOTO CHYBA
IF NOT EXISTS(SELECT * FROM #TabPrevodZmetkuNaSkladNeshod) GOTO UZ_GENEROVANO
EXEC @ret=hp_GenerujPrijemZmetkuNaSklNesh NULL
IF @@error<>0 OR ISNULL(@ret,0)<>0 GOTO CHYBA
SELECT @Pocet=COUNT(*) FROM #TabVygenPrijZmetkuNaSklNesh
IF @TranCountPred=0 COMMIT TRAN
DROP TABLE #TabPrevodZmetkuNaSkladNeshod
DROP TABLE #TabVygenPrijZmetkuNaSklNesh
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
  WHERE G.IDMzdy=@IDMzdy AND G.TypGen=4 AND D.realizovano=0 AND D.DruhPohybuZbo=0
RETURN @Pocet
