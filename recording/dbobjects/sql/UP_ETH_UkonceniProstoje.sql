CREATE PROCEDURE dbo.UP_ETH_UkonceniProstoje
  @GLastIDAkce int,
  @KalendarPreruseni nvarchar(10),
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @IDSmeny int = NULL,
  @CasDo datetime = NULL,
  @IDSkupiny int = NULL OUT
AS
SET NOCOUNT ON
DECLARE @TranCountPred int, @NewID int, @IDZam int, @CasOd datetime, @Prostoj nvarchar(15),
        @IDSdruzVyrOperaceR int, @IDPrikaz int, @Doklad int, @Alt nchar(1), @IDStroje int,
        @PauzyS int, @CelkCasS int, @PozdejiS int
SELECT @IDZam=T.IDZam, @CasOd=T.DatumPor, @Prostoj=T.Prostoj_Zavada,
       @IDSdruzVyrOperaceR=T.IDSdruzVyrOperaceR, @IDPrikaz=T.IDPrikaz, @Doklad=T.Doklad,
       @Alt=T.Alt, @IDStroje=T.IDStroje
  FROM Norvik_TermETH T
  WHERE T.ID=@GLastIDAkce
IF @CasDo IS NULL SET @CasDo=GETDATE()
IF @CasDo<@CasOd SET @CasDo=@CasOd
EXEC @PauzyS=UP_ETH_SumPauzyCasuOdDo @KalendarPreruseni, @CasOd, @CasDo
SET @CelkCasS=DATEDIFF(second,@CasOd,@CasDo)-ISNULL(@PauzyS,0)
SELECT @PozdejiS=ISNULL(SUM(T.CelkCasS),0)
  FROM Norvik_TermETH T
  WHERE T.ID>@GLastIDAkce AND T.IDZam=@IDZam AND T.IDPrikaz=@IDPrikaz AND T.Doklad=@Doklad
    AND T.Alt=@Alt AND ISNULL(T.IDSdruzVyrOperaceR,0)=ISNULL(@IDSdruzVyrOperaceR,0)
SET @CelkCasS=@CelkCasS-ISNULL(@PozdejiS,0)
IF @CelkCasS<0 SET @CelkCasS=0
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
-- a start row is ended once: a second end (another terminal, a takeover) would book twice
IF EXISTS(SELECT * FROM Norvik_TermETH WITH (UPDLOCK) WHERE ID=@GLastIDAkce AND IDKolegy>0)
  BEGIN
    RAISERROR(N'2000000|Prostoj již byl ukončen.', 16, 1)
    GOTO CHYBA
  END
INSERT INTO Norvik_TermETH(IDSkupiny, IDKolegy, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny,
                           CelkCasS, Prostoj_Zavada, IDPrikaz, Doklad, Alt, IDSdruzVyrOperaceR,
                           IDStroje)
  VALUES(@IDSkupiny, @GLastIDAkce, @IPTerm, @NazevTerm, 21, @CasDo, @IDZam, @IDSmeny,
         @CelkCasS, @Prostoj, @IDPrikaz, @Doklad, @Alt, @IDSdruzVyrOperaceR,
         @IDStroje)
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
UPDATE Norvik_TermETH SET IDKolegy=@NewID WHERE ID=@GLastIDAkce
IF @@error<>0 GOTO CHYBA
UPDATE Norvik_TermETH SET IDKolegy=NULL WHERE IDZam=@IDZam AND IDKolegy=-@GLastIDAkce
IF @@error<>0 GOTO CHYBA
IF @TranCountPred=0 COMMIT TRAN
RETURN 0
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 1
