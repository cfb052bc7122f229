CREATE PROCEDURE dbo.UP_ETH_SumPauzyCasuOdDo
  @KalendarPreruseni nvarchar(10),
  @CasOd datetime,
  @CasDo datetime
AS
SET NOCOUNT ON
-- Seconds of the calendar's daily breaks that fall between @CasOd and @CasDo. Items dated day 1
-- repeat every day; their interval on day @Den runs from @Den+CasOd-1 to @Den+CasDo-1.
DECLARE @PauzyS int, @Den datetime, @DenDo datetime
SET @PauzyS=0
IF ISNULL(@KalendarPreruseni,N'')=N'' OR @CasOd IS NULL OR @CasDo IS NULL
  RETURN 0
SET @Den=@CasOd
SET @DenDo=@CasDo
EXEC hp_TruncDate @Den OUTPUT
EXEC hp_TruncDate @DenDo OUTPUT
WHILE @Den<=@DenDo
  BEGIN
    SELECT @PauzyS=@PauzyS+ISNULL(SUM(DATEDIFF(second,
                     CASE WHEN @Den+KP.CasOd-1>@CasOd THEN @Den+KP.CasOd-1 ELSE @CasOd END,
                     CASE WHEN @Den+KP.CasDo-1<@CasDo THEN @Den+KP.CasDo-1 ELSE @CasDo END)),0)
      FROM TabPlanKalendPol KP
        INNER JOIN TabPlanKalendare K ON (K.ID=KP.IDPlanKalendDef)
      WHERE K.oznaceni=@KalendarPreruseni AND KP.Datum=1
        AND @Den+KP.CasDo-1>@CasOd AND @Den+KP.CasOd-1<@CasDo
    SET @Den=DATEADD(day,1,@Den)
  END
RETURN @PauzyS
