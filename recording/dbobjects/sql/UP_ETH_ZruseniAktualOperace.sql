CREATE PROCEDURE dbo.UP_ETH_ZruseniAktualOperace
  @IDZam int,
  @GLastIDAkce int
AS
SET NOCOUNT ON
-- Cancels a started action of this worker; what it had interrupted runs again.
DECLARE @TranCountPred int
SET @TranCountPred=@@trancount
IF @TranCountPred=0 BEGIN TRAN
DELETE FROM Norvik_TermETH WHERE ID=@GLastIDAkce AND IDZam=@IDZam
IF @@error<>0 GOTO CHYBA
UPDATE Norvik_TermETH SET IDKolegy=NULL WHERE IDZam=@IDZam AND IDKolegy=-@GLastIDAkce
IF @@error<>0 GOTO CHYBA
IF @TranCountPred=0 COMMIT TRAN
RETURN 0
CHYBA:
IF @@trancount>0 AND @TranCountPred=0 ROLLBACK TRAN
RETURN 1
