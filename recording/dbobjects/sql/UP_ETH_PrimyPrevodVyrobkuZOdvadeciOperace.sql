CREATE PROCEDURE dbo.UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace
  @IDMzdy int
AS
SET NOCOUNT ON
-- Transfers the good pieces delivered by the last operation of an order straight into the orders
-- that take the part as material, as the host proposes them. Answers 1 when the host transferred
-- anything. Runs once per wage record: the transfer marks it delivered, and the receipt of what
-- was not transferred counts the transfers.
DECLARE @TranCountPred int, @Ret int, @Vysledek int, @DnesX datetime, @Kusy numeric(19,6),
        @IDPrikaz int, @IDOdvedeni int, @Cil_IDPrikaz int, @Cil_Doklad int, @Cil_IDDilec int,
        @mnozstvi numeric(19,6)
EXEC hp_GetDnesniDatumX @DnesX OUTPUT
SET @Vysledek=0
SELECT @Kusy=MZ.kusy_odv, @IDPrikaz=MZ.IDPrikaz FROM TabPrikazMzdyAZmetky MZ WHERE MZ.ID=@IDMzdy
IF @IDPrikaz IS NULL RETURN 0
CREATE TABLE #TabOdved(ID int IDENTITY(1,1) NOT NULL, IDPrikaz int NOT NULL, IDDilec int NOT NULL,
                       Sklad nvarchar(30) COLLATE database_default NULL,
                       mnozstvi numeric(19,6) NOT NULL,
                       KodUmisteni nvarchar(15) COLLATE database_default NULL, IDZakazka int NULL,
                       IDPohZbo int NULL, PRIMARY KEY (ID))
CREATE TABLE #TabPolotovProGenOdv(ID int IDENTITY(1,1) NOT NULL, IDOdvedeni int NOT NULL,
                                  IDPrikaz int NOT NULL, Doklad int NOT NULL, IDDilec int NOT NULL,
                                  Mnozstvi numeric(19,6) NOT NULL, MaxMnozstvi numeric(19,6) NULL,
                                  PRIMARY KEY (ID))
CREATE TABLE #TabVyrCisProGenOdv(ID int IDENTITY(1,1) NOT NULL, IDOdvedeni int NOT NULL,
                                 IDPrikaz int NOT NULL,
                                 VyrCislo nvarchar(100) COLLATE database_default NOT NULL,
                                 Mnozstvi numeric(19,6) NOT NULL, MaxMnozstvi numeric(19,6) NULL,
                                 IDVyrCP int NULL, PRIMARY KEY (ID))
CREATE TABLE #TabOdved_IDMzdy(IDPrikaz int, IDMzdy int)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
UPDATE TabPrikazMzdyAZmetky SET GenerovanoOdvadeni=1 WHERE ID=@IDMzdy AND GenerovanoOdvadeni=0
IF @@rowcount=0 GOTO CHYBA
INSERT INTO #TabOdved(IDPrikaz, IDDilec, IDZakazka, mnozstvi)
  SELECT P.ID,
         CASE WHEN ISNULL(PKZ.OdvadetNaZaklVari,0)=1 THEN ISNULL(KZ.IDKusovnik,P.IDTabKmen)
              ELSE P.IDTabKmen END,
         P.IDZakazka, @Kusy
    FROM TabPrikaz P
      INNER JOIN TabKmenZbozi KZ ON (KZ.ID=P.IDTabKmen)
      LEFT OUTER JOIN TabParKmZ PKZ ON (PKZ.IDKmenZbozi=KZ.ID)
    WHERE P.ID=@IDPrikaz
INSERT INTO #TabOdved_IDMzdy(IDPrikaz, IDMzdy) VALUES(@IDPrikaz, @IDMzdy)
EXEC hp_PrednabidniTabVyrCisProGenOdv
EXEC hp_PrednabidniTabPolotovProGenOdv
DECLARE cPrevody CURSOR LOCAL FAST_FORWARD FOR
  SELECT IDOdvedeni, IDPrikaz, Doklad, IDDilec, Mnozstvi
    FROM #TabPolotovProGenOdv
    WHERE Mnozstvi>0
    ORDER BY ID
OPEN cPrevody
FETCH NEXT FROM cPrevody INTO @IDOdvedeni, @Cil_IDPrikaz, @Cil_Doklad, @Cil_IDDilec, @mnozstvi
WHILE @@FETCH_STATUS=0
BEGIN
  EXEC @Ret=hp_OdvedeniPrikazuPrevodem @DatPripadu=@DnesX, @KonecneOdvedeniNatvrdo=0,
       @IDPrikazZdroj=@IDPrikaz, @IDPrikazCil=@Cil_IDPrikaz, @Doklad=@Cil_Doklad,
       @IDDilec=@Cil_IDDilec, @mnozstvi=@mnozstvi, @IDOdvedeniVC=@IDOdvedeni
  IF ISNULL(@Ret,0)>0 SET @Vysledek=1
  FETCH NEXT FROM cPrevody INTO @IDOdvedeni, @Cil_IDPrikaz, @Cil_Doklad, @Cil_IDDilec, @mnozstvi
END
CLOSE cPrevody
DEALLOCATE cPrevody
IF @TranCountPred=0 COMMIT TRAN
DROP TABLE #TabOdved
DROP TABLE #TabPolotovProGenOdv
DROP TABLE #TabVyrCisProGenOdv
DROP TABLE #TabOdved_IDMzdy
RETURN @Vysledek
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 0
