CREATE PROCEDURE dbo.UP_ETH_PrirazeniExtKodu
  @IDZam int,
  @KodZam nvarchar(20)
AS
SET NOCOUNT ON
-- Sets the worker's external login code; NULL removes it.
UPDATE TabCisZam_Ext SET _KodZamestnance=@KodZam WHERE ID=@IDZam
IF @@rowcount=0
  INSERT INTO TabCisZam_Ext(ID, _KodZamestnance) VALUES(@IDZam, @KodZam)
RETURN 0
