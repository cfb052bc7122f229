CREATE PROCEDURE dbo.UP_ETH_EvidenceKooperace
  @IDZam int,
  @IDPrikaz int,
  @Doklad int,
  @Alt nvarchar(10),
  @KusyDobre numeric(19,6),
  @KusySpatneOpr numeric(19,6),
  @KusySpatneIO numeric(19,6),
  @KusySpatneNeopr numeric(19,6),
  @KodZavady nvarchar(15),
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @IDSmeny int = NULL,
  @IDVyrCis int = NULL,
  @CasEvidence datetime = NULL,
  @IDSkupiny int = NULL OUT,
  @IDSdruzVyrOperaceR int = NULL
AS
SET NOCOUNT ON
-- The result of a subcontracted operation: quantities only, in pieces, for the whole batch.
DECLARE @TranCountPred int, @NewID int, @IDMzdy int
IF @CasEvidence IS NULL SET @CasEvidence=GETDATE()
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
EXEC @IDMzdy=hp_EvidenceOperace @IDPrikaz=@IDPrikaz, @Doklad=@Doklad, @Alt=@Alt,
     @IDSdruzVyrOperaceR=@IDSdruzVyrOperaceR,
     @Kusy_odv=@KusyDobre, @kusy_zmet_opr=@KusySpatneOpr, @kusy_zmet_opr_IO=@KusySpatneIO,
     @kusy_zmet_neopr=@KusySpatneNeopr, @KodZavady=@KodZavady, @IDVyrCis=@IDVyrCis
IF @@error<>0 OR ISNULL(@IDMzdy,0)=0 GOTO CHYBA
INSERT INTO Norvik_TermETH(IDSkupiny, IDKolegy, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny,
                           IDPrikaz, Doklad, Alt, IDSdruzVyrOperaceR, IDVyrCis,
                           KusyDobre, KusySpatne_opr, KusySpatne_IO, KusySpatne_neopr,
                           Prostoj_Zavada, IDMzdy)
  VALUES(@IDSkupiny, 0, @IPTerm, @NazevTerm, 60, @CasEvidence, @IDZam, @IDSmeny,
         @IDPrikaz, @Doklad, @Alt, @IDSdruzVyrOperaceR, @IDVyrCis,
         @KusyDobre, @KusySpatneOpr, @KusySpatneIO, @KusySpatneNeopr,
         @KodZavady, @IDMzdy)
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
IF @TranCountPred=0 COMMIT TRAN
RETURN @IDMzdy
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 0
