CREATE PROCEDURE dbo.UP_ETH_ZahajeniOperace
  @IDZam int,
  @GLastIDAkce int,
  @IDPrikaz int,
  @Doklad int,
  @Alt nvarchar(10),
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @IDStroje int = NULL,
  @IDSmeny int = NULL,
  @CasOd datetime = NULL,
  @IDSkupiny int = NULL OUT,
  @IDSdruzVyrOperaceR int = NULL
AS
SET NOCOUNT ON
DECLARE @TranCountPred int, @NewID int
IF @CasOd IS NULL SET @CasOd=GETDATE()
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
INSERT INTO Norvik_TermETH(IDSkupiny, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny, IDPrikaz,
                           Doklad, Alt, IDSdruzVyrOperaceR, IDStroje)
  VALUES(@IDSkupiny, @IPTerm, @NazevTerm, 10, @CasOd, @IDZam, @IDSmeny, @IDPrikaz,
         @Doklad, @Alt, @IDSdruzVyrOperaceR, @IDStroje)
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
-- the action started before is now interrupted by this one
IF @GLastIDAkce>0
  BEGIN
    UPDATE Norvik_TermETH SET IDKolegy=-@NewID WHERE ID=@GLastIDAkce
    IF @@error<>0 GOTO CHYBA
  END
IF @TranCountPred=0 COMMIT TRAN
RETURN 0
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 1
