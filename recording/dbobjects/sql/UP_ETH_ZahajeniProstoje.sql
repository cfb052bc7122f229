CREATE PROCEDURE dbo.UP_ETH_ZahajeniProstoje
  @IDZam int,
  @GLastIDAkce int,
  @Prostoj nvarchar(15),
  @IPTerm nvarchar(15),
  @NazevTerm nvarchar(20),
  @IDSmeny int = NULL,
  @CasOd datetime = NULL,
  @IDSkupiny int = NULL OUT
AS
SET NOCOUNT ON
-- A downtime on the operation of row @GLastIDAkce, or a general one when there is no such row.
DECLARE @TranCountPred int, @NewID int
IF @CasOd IS NULL SET @CasOd=GETDATE()
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
INSERT INTO Norvik_TermETH(IDSkupiny, IPTerm, NazevTerm, Akce, DatumPor, IDZam, IDSmeny,
                           Prostoj_Zavada, IDPrikaz, Doklad, Alt, IDSdruzVyrOperaceR, IDStroje)
  SELECT @IDSkupiny, @IPTerm, @NazevTerm, 20, @CasOd, CZ.ID, @IDSmeny,
         @Prostoj, T.IDPrikaz, T.Doklad, T.Alt, T.IDSdruzVyrOperaceR, T.IDStroje
    FROM TabCisZam CZ
      LEFT OUTER JOIN Norvik_TermETH T ON (T.ID=@GLastIDAkce)
    WHERE CZ.ID=@IDZam
IF @@error<>0 GOTO CHYBA
SET @NewID=SCOPE_IDENTITY()
IF @IDSkupiny IS NULL SET @IDSkupiny=@NewID
IF @GLastIDAkce>0 AND @NewID IS NOT NULL
  BEGIN
    UPDATE Norvik_TermETH SET IDKolegy=-@NewID WHERE ID=@GLastIDAkce
    IF @@error<>0 GOTO CHYBA
  END
IF @TranCountPred=0 COMMIT TRAN
RETURN 0
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 1
