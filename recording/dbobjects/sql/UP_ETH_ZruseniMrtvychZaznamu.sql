CREATE PROCEDURE dbo.UP_ETH_ZruseniMrtvychZaznamu
  @IDZam int
AS
SET NOCOUNT ON
-- Removes the worker's open or interrupted rows whose operation or combined-operation row no
-- longer exists in the host. Rows that a removed row had interrupted run again, as after a
-- cancel: otherwise they would stay interrupted by a row that is gone.
CREATE TABLE #Mrtve(ID int NOT NULL)
INSERT INTO #Mrtve(ID)
  SELECT T.ID
    FROM Norvik_TermETH T
    WHERE T.IDZam=@IDZam AND (T.IDKolegy IS NULL OR T.IDKolegy<0)
      AND ((T.Doklad>0 AND NOT EXISTS(SELECT * FROM TabPrPostup PrP
                                        WHERE PrP.IDPrikaz=T.IDPrikaz AND PrP.Doklad=T.Doklad
                                          AND PrP.Alt=T.Alt AND PrP.IDOdchylkyDo IS NULL))
           OR (T.IDSdruzVyrOperaceR>0 AND NOT EXISTS(SELECT * FROM TabSdruzVyrOperaceR SOR
                                                       WHERE SOR.ID=T.IDSdruzVyrOperaceR)))
DELETE FROM Norvik_TermETH WHERE ID IN (SELECT M.ID FROM #Mrtve M)
UPDATE Norvik_TermETH SET IDKolegy=NULL
  WHERE IDZam=@IDZam AND IDKolegy<0 AND -IDKolegy IN (SELECT M.ID FROM #Mrtve M)
DROP TABLE #Mrtve
RETURN 0
