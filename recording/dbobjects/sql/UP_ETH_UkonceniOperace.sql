CREATE PROCEDURE dbo.UP_ETH_UkonceniOperace
  @GLastIDAkce int,
  @KusyDobre numeric(19,6),
  @KusySpatneOpr numeric(19,6),
  @KusySpatneIO numeric(19,6),
  @KusySpatneNeopr numeric(19,6),
  @KodZavady nvarchar(15),
  @TBCOnlyOne bit,
  @KalendarPreruseni nvarchar(10),
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @TypEvidMnoz_Kusy bit = 1,
  @SkutecnyPocetSoubeznychOperaci int = 1,
  @SkutecnyPocetLidi int = 1,
  @IDSmeny int = NULL,
  @IDVyrCis int = NULL,
  @CasDo datetime = NULL,
  @IDSkupiny int = NULL OUT,
  @PomerSdruzeniC numeric(19,6) = 1.0,
  @PomerSdruzeniJ numeric(19,6) = 1.0,
  @SkCasS int = NULL
AS
SET NOCOUNT ON
DECLARE @TranCountPred int, @NewID int, @IDMzdy int, @IDZam int, @CasOd datetime,
        @IDSdruzVyrOperaceR int, @IDPrikaz int, @Doklad int, @Alt nchar(1), @IDStroje int,
        @Platit_TBC tinyint, @PauzyS int, @CelkCasS int, @CelkCasO int, @PozdejiS int,
        @KusyDobreM numeric(19,6), @KusySpatneOprM numeric(19,6), @KusySpatneIOM numeric(19,6),
        @KusySpatneNeoprM numeric(19,6), @CasStrojeS int, @CasObsluhyS int
SELECT @IDZam=T.IDZam, @CasOd=T.DatumPor, @IDSdruzVyrOperaceR=T.IDSdruzVyrOperaceR,
       @IDPrikaz=T.IDPrikaz, @Doklad=T.Doklad, @Alt=T.Alt, @IDStroje=T.IDStroje
  FROM Norvik_TermETH T
  WHERE T.ID=@GLastIDAkce
IF @CasDo IS NULL SET @CasDo=GETDATE()
IF @TBCOnlyOne=1 SET @Platit_TBC=2 ELSE SET @Platit_TBC=NULL
IF @CasDo<@CasOd SET @CasDo=@CasOd
-- net time: end minus start, less breaks, less time already recorded on the operation since
EXEC @PauzyS=UP_ETH_SumPauzyCasuOdDo @KalendarPreruseni, @CasOd, @CasDo
SET @CelkCasS=DATEDIFF(second,@CasOd,@CasDo)-ISNULL(@PauzyS,0)
SELECT @PozdejiS=ISNULL(SUM(T.CelkCasS),0)
  FROM Norvik_TermETH T
  WHERE T.ID>@GLastIDAkce AND T.IDZam=@IDZam AND T.IDPrikaz=@IDPrikaz AND T.Doklad=@Doklad
    AND T.Alt=@Alt AND ISNULL(T.IDSdruzVyrOperaceR,0)=ISNULL(@IDSdruzVyrOperaceR,0)
SET @CelkCasS=@CelkCasS-ISNULL(@PozdejiS,0)
IF @CelkCasS<0 SET @CelkCasS=0
-- machine time entered by the worker replaces the measured time and pays no worker time
SET @CelkCasO=@CelkCasS
IF @SkCasS IS NOT NULL
  BEGIN
    SET @CelkCasO=0
    IF @SkCasS>0 SET @CelkCasS=@SkCasS
  END
IF @PomerSdruzeniJ=0
  BEGIN
    SET @PomerSdruzeniC=1.0
    SET @PomerSdruzeniJ=1.0
  END
IF ISNULL(@SkutecnyPocetSoubeznychOperaci,0)<1 SET @SkutecnyPocetSoubeznychOperaci=1
IF ISNULL(@SkutecnyPocetLidi,0)<1 SET @SkutecnyPocetLidi=1
-- the host is booked one person's share
SET @KusyDobreM=@KusyDobre/@SkutecnyPocetLidi
SET @KusySpatneOprM=@KusySpatneOpr/@SkutecnyPocetLidi
SET @KusySpatneIOM=@KusySpatneIO/@SkutecnyPocetLidi
SET @KusySpatneNeoprM=@KusySpatneNeopr/@SkutecnyPocetLidi
SET @CasStrojeS=@CelkCasS*@PomerSdruzeniC/(@PomerSdruzeniJ*@SkutecnyPocetLidi)
SET @CasObsluhyS=@CelkCasO*@PomerSdruzeniC/(@PomerSdruzeniJ*@SkutecnyPocetSoubeznychOperaci)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
-- a start row is ended once: a second end (another terminal, a takeover) would book twice
IF EXISTS(SELECT * FROM Norvik_TermETH WITH (UPDLOCK) WHERE ID=@GLastIDAkce AND IDKolegy>0)
  BEGIN
    RAISERROR(N'2000000|Operace již byla ukončena.', 16, 1)
    GOTO CHYBA
  END
IF @TypEvidMnoz_Kusy=1
  EXEC @IDMzdy=hp_EvidenceOperace @IDPrikaz=@IDPrikaz, @Doklad=@Doklad, @Alt=@Alt,
       @IDSdruzVyrOperaceR=@IDSdruzVyrOperaceR,
       @Kusy_odv=@KusyDobreM, @kusy_zmet_opr=@KusySpatneOprM, @kusy_zmet_opr_IO=@KusySpatneIOM,
       @kusy_zmet_neopr=@KusySpatneNeoprM,
       @IDZam=@IDZam, @IDSmeny=@IDSmeny, @IDStroje=@IDStroje, @IDVyrCis=@IDVyrCis,
       @DatumZahajeniOp=@CasOd, @DatumUkonceniOp=@CasDo,
       @Sk_Cas_S=@CasStrojeS, @Sk_Cas_Obsluhy_S=@CasObsluhyS,
       @KodZavady=@KodZavady, @Platit_TBC=@Platit_TBC
ELSE
  EXEC @IDMzdy=hp_EvidenceOperace @IDPrikaz=@IDPrikaz, @Doklad=@Doklad, @Alt=@Alt,
       @IDSdruzVyrOperaceR=@IDSdruzVyrOperaceR,
       @Operace_odv=@KusyDobreM, @Operace_zmet_opr=@KusySpatneOprM,
       @Operace_zmet_opr_IO=@KusySpatneIOM, @Operace_zmet_neopr=@KusySpatneNeoprM,
       @IDZam=@IDZam, @IDSmeny=@IDSmeny, @IDStroje=@IDStroje, @IDVyrCis=@IDVyrCis,
       @DatumZahajeniOp=@CasOd, @DatumUkonceniOp=@CasDo,
       @Sk_Cas_S=@CasStrojeS, @Sk_Cas_Obsluhy_S=@CasObsluhyS,
       @KodZavady=@KodZavady, @Platit_TBC=@Platit_TBC
IF @@error<>0 OR ISNULL(@IDMzdy,0)=0 GOTO CHYBA
INSERT INTO Norvik_TermETH(IDSkupiny, IDKolegy, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny,
                           IDPrikaz, Doklad, Alt, IDSdruzVyrOperaceR, IDStroje, IDVyrCis,
                           KusyDobre, KusySpatne_opr, KusySpatne_IO, KusySpatne_neopr,
                           SkutecnyPocetSoubeznychOperaci, SkutecnyPocetLidi, Prostoj_Zavada,
                           CelkCasS, IDMzdy)
  VALUES(@IDSkupiny, @GLastIDAkce, @IPTerm, @NazevTerm, 11, @CasDo, @IDZam, @IDSmeny,
         @IDPrikaz, @Doklad, @Alt, @IDSdruzVyrOperaceR, @IDStroje, @IDVyrCis,
         @KusyDobre, @KusySpatneOpr, @KusySpatneIO, @KusySpatneNeopr,
         @SkutecnyPocetSoubeznychOperaci, @SkutecnyPocetLidi, @KodZavady,
         @CelkCasS, @IDMzdy)
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
-- close the start row and resume what it had interrupted
UPDATE Norvik_TermETH SET IDKolegy=@NewID WHERE ID=@GLastIDAkce
IF @@error<>0 GOTO CHYBA
UPDATE Norvik_TermETH SET IDKolegy=NULL WHERE IDZam=@IDZam AND IDKolegy=-@GLastIDAkce
IF @@error<>0 GOTO CHYBA
IF @TranCountPred=0 COMMIT TRAN
RETURN @IDMzdy
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 0
