CREATE PROCEDURE dbo.UP_ETH_RealDokladuOZNaOperaci
  @IDMzdy int,
  @TypGen int
AS
SET NOCOUNT ON
-- Posts the documents of one kind generated for a wage record that are not posted yet: issue
-- documents for kind 0, receipts for kinds 1, 2 and 4. Stops at the first document the host
-- cannot post and raises the failure, so that the terminal shows it; the documents posted before
-- stay posted, the rest stay generated.
DECLARE @ID int, @BylaChyba bit
DECLARE cDoklady CURSOR LOCAL FAST_FORWARD FOR
  SELECT DISTINCT D.ID
    FROM TabPrikazMzdyAZmetkyGenPZ G
      INNER JOIN TabPohybyZbozi PZ ON (PZ.ID=G.IDPohybu)
      INNER JOIN TabDokladyZbozi D ON (D.ID=PZ.IDDoklad)
    WHERE G.IDMzdy=@IDMzdy AND G.TypGen=@TypGen AND D.realizovano=0
      AND ((@TypGen=0 AND D.DruhPohybuZbo IN (2,4)) OR (@TypGen IN (1,2,4) AND D.DruhPohybuZbo=0))
    ORDER BY D.ID
OPEN cDoklady
FETCH NEXT FROM cDoklady INTO @ID
WHILE @@FETCH_STATUS=0
BEGIN
  SET @BylaChyba=0
  IF @TypGen=0
    EXEC dbo.hp_realizuj_vydej @ID, NULL, 0, 0, @BylaChyba OUT
  ELSE
    EXEC hp_realizuj_prijem @ID, NULL, 0, @BylaChyba OUT
  IF @@error<>0 OR ISNULL(@BylaChyba,0)=1
  BEGIN
    CLOSE cDoklady
    DEALLOCATE cDoklady
    RAISERROR(N'Doklad %d nelze realizovat.', 16, 1, @ID)
    RETURN 0
  END
  FETCH NEXT FROM cDoklady INTO @ID
END
CLOSE cDoklady
DEALLOCATE cDoklady
RETURN 0
