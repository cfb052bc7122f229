CREATE PROCEDURE dbo.UP_ETH_EvidenceOperace
  @IDZam int,
  @Cas_S int,
  @IDPrikaz int,
  @Doklad int,
  @Alt nvarchar(10),
  @KusyDobre numeric(19,6),
  @KusySpatneOpr numeric(19,6),
  @KusySpatneIO numeric(19,6),
  @KusySpatneNeopr numeric(19,6),
  @KodZavady nvarchar(15),
  @TBCOnlyOne bit,
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @TypEvidMnoz_Kusy bit = 1,
  @IDStroje int = NULL,
  @SkutecnyPocetSoubeznychOperaci int = 1,
  @SkutecnyPocetLidi int = 1,
  @IDSmeny int = NULL,
  @IDVyrCis int = NULL,
  @CasEvidence datetime = NULL,
  @IDSkupiny int = NULL OUT,
  @IDSdruzVyrOperaceR int = NULL,
  @PomerSdruzeniC numeric(19,6) = 1.0,
  @PomerSdruzeniJ numeric(19,6) = 1.0
AS
SET NOCOUNT ON
-- Quantities and worked time on an operation without start and end.
DECLARE @TranCountPred int, @NewID int, @IDMzdy int, @Platit_TBC tinyint,
        @KusyDobreM numeric(19,6), @KusySpatneOprM numeric(19,6), @KusySpatneIOM numeric(19,6),
        @KusySpatneNeoprM numeric(19,6), @CasStrojeS int, @CasObsluhyS int
IF @TBCOnlyOne=1 SET @Platit_TBC=2 ELSE SET @Platit_TBC=NULL
IF @CasEvidence IS NULL SET @CasEvidence=GETDATE()
IF @PomerSdruzeniJ=0
  BEGIN
    SET @PomerSdruzeniC=1.0
    SET @PomerSdruzeniJ=1.0
  END
IF ISNULL(@SkutecnyPocetSoubeznychOperaci,0)<1 SET @SkutecnyPocetSoubeznychOperaci=1
IF ISNULL(@SkutecnyPocetLidi,0)<1 SET @SkutecnyPocetLidi=1
SET @KusyDobreM=@KusyDobre/@SkutecnyPocetLidi
SET @KusySpatneOprM=@KusySpatneOpr/@SkutecnyPocetLidi
SET @KusySpatneIOM=@KusySpatneIO/@SkutecnyPocetLidi
SET @KusySpatneNeoprM=@KusySpatneNeopr/@SkutecnyPocetLidi
SET @CasStrojeS=@Cas_S*@PomerSdruzeniC/(@PomerSdruzeniJ*@SkutecnyPocetLidi)
SET @CasObsluhyS=@Cas_S*@PomerSdruzeniC/(@PomerSdruzeniJ*@SkutecnyPocetSoubeznychOperaci)
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
IF @TypEvidMnoz_Kusy=1
  EXEC @IDMzdy=hp_EvidenceOperace @IDPrikaz=@IDPrikaz, @Doklad=@Doklad, @Alt=@Alt,
       @IDSdruzVyrOperaceR=@IDSdruzVyrOperaceR,
       @Kusy_odv=@KusyDobreM, @kusy_zmet_opr=@KusySpatneOprM, @kusy_zmet_opr_IO=@KusySpatneIOM,
       @kusy_zmet_neopr=@KusySpatneNeoprM,
       @IDZam=@IDZam, @IDSmeny=@IDSmeny, @IDStroje=@IDStroje, @IDVyrCis=@IDVyrCis,
       @Sk_Cas_S=@CasStrojeS, @Sk_Cas_Obsluhy_S=@CasObsluhyS,
       @KodZavady=@KodZavady, @Platit_TBC=@Platit_TBC
ELSE
  EXEC @IDMzdy=hp_EvidenceOperace @IDPrikaz=@IDPrikaz, @Doklad=@Doklad, @Alt=@Alt,
       @IDSdruzVyrOperaceR=@IDSdruzVyrOperaceR,
       @Operace_odv=@KusyDobreM, @Operace_zmet_opr=@KusySpatneOprM,
       @Operace_zmet_opr_IO=@KusySpatneIOM, @Operace_zmet_neopr=@KusySpatneNeoprM,
       @IDZam=@IDZam, @IDSmeny=@IDSmeny, @IDStroje=@IDStroje, @IDVyrCis=@IDVyrCis,
       @Sk_Cas_S=@CasStrojeS, @Sk_Cas_Obsluhy_S=@CasObsluhyS,
       @KodZavady=@KodZavady, @Platit_TBC=@Platit_TBC
IF @@error<>0 OR ISNULL(@IDMzdy,0)=0 GOTO CHYBA
INSERT INTO Norvik_TermETH(IDSkupiny, IDKolegy, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny,
                           IDPrikaz, Doklad, Alt, IDSdruzVyrOperaceR, IDStroje, IDVyrCis,
                           KusyDobre, KusySpatne_opr, KusySpatne_IO, KusySpatne_neopr,
                           SkutecnyPocetSoubeznychOperaci, SkutecnyPocetLidi, Prostoj_Zavada,
                           CelkCasS, IDMzdy)
  VALUES(@IDSkupiny, 0, @IPTerm, @NazevTerm, 50, @CasEvidence, @IDZam, @IDSmeny,
         @IDPrikaz, @Doklad, @Alt, @IDSdruzVyrOperaceR, @IDStroje, @IDVyrCis,
         @KusyDobre, @KusySpatneOpr, @KusySpatneIO, @KusySpatneNeopr,
         @SkutecnyPocetSoubeznychOperaci, @SkutecnyPocetLidi, @KodZavady,
         @Cas_S, @IDMzdy)
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
IF @TranCountPred=0 COMMIT TRAN
RETURN @IDMzdy
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 0
