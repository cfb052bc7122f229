-- Host production database stand-in: procedures and functions that the terminal system calls.
-- Refusals are raised as error 50000 whose message starts with the host's own error number and
-- a "|", the way the host reports numbered errors without registered messages.

-- Truncates a date-time to midnight.
CREATE PROCEDURE dbo.hp_TruncDate
  @Datum datetime OUTPUT
AS
SET NOCOUNT ON
SET @Datum = DATEADD(day, DATEDIFF(day, 0, @Datum), 0)
GO

-- Today's date (midnight).
CREATE PROCEDURE dbo.hp_GetDnesniDatumX
  @DnesX datetime OUTPUT
AS
SET NOCOUNT ON
SET @DnesX = DATEADD(day, DATEDIFF(day, 0, GETDATE()), 0)
GO

-- Creates a user attribute: the column @NazevAtrSys of type @TypAtrSQL in the companion table
-- <@NazevTabulkySys>_EXT (created when missing) and its entry in the register TabUzivAtr.
-- A second call for an existing attribute only refreshes the register entry.
CREATE PROCEDURE dbo.hp_ImportUzivAtr
  @NazevTabulkySys nvarchar(128),
  @NazevAtrSys nvarchar(128),
  @Externi bit = 1,
  @Skupina nvarchar(30) = NULL,
  @NazevAtrVer nvarchar(255) = NULL,
  @NazevAtrVerZkr nvarchar(255) = NULL,
  @TypAtr nvarchar(30) = NULL,
  @TypAtrSQL nvarchar(60) = NULL,
  @MaskaAtr nvarchar(100) = NULL,
  @SirkaSloupceAtr int = 0,
  @SumovatAtr nchar(1) = N'N',
  @VerejnyAtr nchar(1) = N'N',
  @TiskAtr nchar(1) = N'N',
  @ProcPruhAtr int = 0,
  @KonverzeAtr nvarchar(100) = NULL,
  @ExtEd_Zalozka nvarchar(100) = NULL,
  @ExtEd_Poradi int = 1,
  @ExtEd_BrowseID int = NULL,
  @ExtEd_Atr nvarchar(100) = NULL,
  @ExtEd_PrimaEditace bit = 0,
  @DatPorizeni datetime = NULL,
  @DatZmeny datetime = NULL,
  @ExtEd_BrowseID_DPSN int = NULL,
  @Poznamka nvarchar(255) = NULL,
  @Definice nvarchar(max) = NULL,
  @Podminka nvarchar(max) = NULL
AS
SET NOCOUNT ON
DECLARE @TabExt nvarchar(140), @Typ nvarchar(60), @SQL nvarchar(max)
IF OBJECT_ID(N'dbo.' + @NazevTabulkySys, N'U') IS NULL
BEGIN
  RAISERROR(N'Tabulka %s neexistuje.', 16, 1, @NazevTabulkySys)
  RETURN 1
END
IF LEFT(@NazevAtrSys, 1) <> N'_'
BEGIN
  RAISERROR(N'Název uživatelského atributu %s nezačíná podtržítkem.', 16, 1, @NazevAtrSys)
  RETURN 1
END
SET @Typ = UPPER(LTRIM(RTRIM(ISNULL(@TypAtrSQL, @TypAtr))))
-- The type goes into DDL as text: allow only a type name with an optional length.
IF @Typ IS NULL OR @Typ = N'' OR @Typ LIKE N'%[^A-Z0-9(), ]%'
BEGIN
  RAISERROR(N'Neplatný typ atributu %s.', 16, 1, @NazevAtrSys)
  RETURN 1
END
SET @TabExt = @NazevTabulkySys + N'_EXT'
IF OBJECT_ID(N'dbo.' + @TabExt, N'U') IS NULL
BEGIN
  SET @SQL = N'CREATE TABLE dbo.' + QUOTENAME(@TabExt) + N'(ID int NOT NULL PRIMARY KEY)'
  EXEC(@SQL)
END
IF COLUMNPROPERTY(OBJECT_ID(N'dbo.' + @TabExt, N'U'), @NazevAtrSys, N'AllowsNull') IS NULL
BEGIN
  SET @SQL = N'ALTER TABLE dbo.' + QUOTENAME(@TabExt) + N' ADD ' + QUOTENAME(@NazevAtrSys)
           + N' ' + @Typ + N' NULL'
  EXEC(@SQL)
END
UPDATE dbo.TabUzivAtr
   SET NazevAtrVer = @NazevAtrVer, TypAtr = @TypAtr, TypAtrSQL = @TypAtrSQL, Skupina = @Skupina,
       VerejnyAtr = @VerejnyAtr, TiskAtr = @TiskAtr, ExtEd_Zalozka = @ExtEd_Zalozka,
       ExtEd_PrimaEditace = @ExtEd_PrimaEditace, DatZmeny = ISNULL(@DatZmeny, GETDATE())
 WHERE NazevTabulkySys = @NazevTabulkySys AND NazevAtrSys = @NazevAtrSys
IF @@ROWCOUNT = 0
  INSERT INTO dbo.TabUzivAtr(NazevTabulkySys, NazevAtrSys, NazevAtrVer, TypAtr, TypAtrSQL, Skupina,
                             VerejnyAtr, TiskAtr, ExtEd_Zalozka, ExtEd_PrimaEditace, DatPorizeni)
  VALUES(@NazevTabulkySys, @NazevAtrSys, @NazevAtrVer, @TypAtr, @TypAtrSQL, @Skupina,
         @VerejnyAtr, @TiskAtr, @ExtEd_Zalozka, @ExtEd_PrimaEditace, ISNULL(@DatPorizeni, GETDATE()))
RETURN 0
GO

-- Books quantities and times on an operation of a production order: creates the wage and scrap
-- record and its scrap breakdown (from #TabRozpisZavad when the caller created it, else from
-- @KodZavady) and moves the operation's counters. Quantities come either in pieces (@Kusy_*) or
-- in operations (@Operace_*). Returns the new record's ID, or 0 after raising the refusal.
CREATE PROCEDURE dbo.hp_EvidenceOperace
  @IDPrikaz int,
  @Doklad int,
  @Alt nchar(1),
  @IDSdruzVyrOperaceR int = NULL,
  @Kusy_odv numeric(19,6) = NULL,
  @kusy_zmet_opr numeric(19,6) = NULL,
  @kusy_zmet_opr_IO numeric(19,6) = NULL,
  @kusy_zmet_neopr numeric(19,6) = NULL,
  @Operace_odv numeric(19,6) = NULL,
  @Operace_zmet_opr numeric(19,6) = NULL,
  @Operace_zmet_opr_IO numeric(19,6) = NULL,
  @Operace_zmet_neopr numeric(19,6) = NULL,
  @IDZam int = NULL,
  @IDSmeny int = NULL,
  @IDStroje int = NULL,
  @IDVyrCis int = NULL,
  @DatumZahajeniOp datetime = NULL,
  @DatumUkonceniOp datetime = NULL,
  @Sk_Cas_S int = NULL,
  @Sk_Cas_Obsluhy_S int = NULL,
  @KodZavady nvarchar(15) = NULL,
  @Platit_TBC tinyint = NULL
AS
SET NOCOUNT ON
DECLARE @IDPrP int, @Uzavreno bit, @NasobekTAC numeric(19,6), @PocetKusu numeric(19,6),
        @IDTabKmen int, @IDMzdy int, @IDZavady int, @VOperacich bit
SELECT @IDPrP = PrP.ID, @Uzavreno = PrP.Uzavreno, @NasobekTAC = PrP.NasobekTAC,
       @PocetKusu = PrP.PocetKusu, @IDTabKmen = P.IDTabKmen
  FROM dbo.TabPrPostup PrP
  JOIN dbo.TabPrikaz P ON P.ID = PrP.IDPrikaz
 WHERE PrP.IDPrikaz = @IDPrikaz AND PrP.Doklad = @Doklad AND PrP.Alt = @Alt
   AND PrP.IDOdchylkyDo IS NULL
IF @IDPrP IS NULL
BEGIN
  IF EXISTS(SELECT * FROM dbo.TabPrPostup
             WHERE IDPrikaz = @IDPrikaz AND Doklad = @Doklad AND Alt = @Alt)
    RAISERROR(N'2500128|Operace je neplatně odchylkovaná.', 16, 1)
  ELSE
    RAISERROR(N'2500129|Operace již neexistuje.', 16, 1)
  RETURN 0
END
IF @Uzavreno = 1
BEGIN
  RAISERROR(N'2500127|Operace je uzavřena. Nelze evidovat.', 16, 1)
  RETURN 0
END
IF @IDSdruzVyrOperaceR IS NOT NULL
   AND NOT EXISTS(SELECT * FROM dbo.TabSdruzVyrOperaceR WHERE ID = @IDSdruzVyrOperaceR)
BEGIN
  RAISERROR(N'2500129|Operace již neexistuje.', 16, 1)
  RETURN 0
END
SET @VOperacich = CASE WHEN @Operace_odv IS NOT NULL OR @Operace_zmet_opr IS NOT NULL
                         OR @Operace_zmet_opr_IO IS NOT NULL OR @Operace_zmet_neopr IS NOT NULL
                       THEN 1 ELSE 0 END
IF @VOperacich = 1
BEGIN
  -- operations to pieces: NasobekTAC operations make PocetKusu pieces
  IF ISNULL(@NasobekTAC, 0) = 0 SET @NasobekTAC = 1
  SET @Kusy_odv = ISNULL(@Operace_odv, 0) * @PocetKusu / @NasobekTAC
  SET @kusy_zmet_opr = ISNULL(@Operace_zmet_opr, 0) * @PocetKusu / @NasobekTAC
  SET @kusy_zmet_opr_IO = ISNULL(@Operace_zmet_opr_IO, 0) * @PocetKusu / @NasobekTAC
  SET @kusy_zmet_neopr = ISNULL(@Operace_zmet_neopr, 0) * @PocetKusu / @NasobekTAC
END
SET @Kusy_odv = ISNULL(@Kusy_odv, 0)
SET @kusy_zmet_opr = ISNULL(@kusy_zmet_opr, 0)
SET @kusy_zmet_opr_IO = ISNULL(@kusy_zmet_opr_IO, 0)
SET @kusy_zmet_neopr = ISNULL(@kusy_zmet_neopr, 0)
IF @Kusy_odv < 0 OR @kusy_zmet_opr < 0 OR @kusy_zmet_opr_IO < 0 OR @kusy_zmet_neopr < 0
BEGIN
  RAISERROR(N'2000000|Záporné množství nelze evidovat.', 16, 1)
  RETURN 0
END
IF @KodZavady IS NOT NULL
BEGIN
  SELECT @IDZavady = ID FROM dbo.TabCZavad WHERE Kod = @KodZavady
  IF @IDZavady IS NULL
  BEGIN
    RAISERROR(N'2000000|Kód závady %s neexistuje.', 16, 1, @KodZavady)
    RETURN 0
  END
END
INSERT INTO dbo.TabPrikazMzdyAZmetky(
       IDPrikaz, DokladPrPostup, AltPrPostup, IDSdruzVyrOperaceR, IDTabKmen, IDZam, IDSmeny,
       IDStroje, IDVyrCis, kusy_odv, kusy_zmet_opr, kusy_zmet_opr_IO, kusy_zmet_neopr,
       Operace_odv, Operace_zmet_opr, Operace_zmet_opr_IO, Operace_zmet_neopr,
       DatumZahajeni, DatumUkonceni, Sk_Cas_S, Sk_Cas_Obsluhy_S, KodZavady, Platit_TBC, Stav,
       ZbyvaOdvestNaSkladNeshod)
VALUES(@IDPrikaz, @Doklad, @Alt, @IDSdruzVyrOperaceR, @IDTabKmen, @IDZam, @IDSmeny,
       @IDStroje, @IDVyrCis, @Kusy_odv, @kusy_zmet_opr, @kusy_zmet_opr_IO, @kusy_zmet_neopr,
       @Operace_odv, @Operace_zmet_opr, @Operace_zmet_opr_IO, @Operace_zmet_neopr,
       @DatumZahajeniOp, @DatumUkonceniOp, @Sk_Cas_S, @Sk_Cas_Obsluhy_S, @KodZavady, @Platit_TBC, 1,
       @kusy_zmet_neopr)
SET @IDMzdy = SCOPE_IDENTITY()
IF OBJECT_ID(N'tempdb..#TabRozpisZavad') IS NOT NULL
BEGIN
  IF @VOperacich = 1
    INSERT INTO dbo.TabRozpisZavadMezd(IDMzdy, IDZavady, kusy_zmet_opr, kusy_zmet_opr_IO,
                                       kusy_zmet_neopr, PlatitMzduZaZmetky)
    SELECT @IDMzdy, IDZavady,
           ISNULL(Operace_zmet_opr, 0) * @PocetKusu / @NasobekTAC,
           ISNULL(Operace_zmet_opr_IO, 0) * @PocetKusu / @NasobekTAC,
           ISNULL(Operace_zmet_neopr, 0) * @PocetKusu / @NasobekTAC, PlatitMzduZaZmetky
      FROM #TabRozpisZavad
  ELSE
    INSERT INTO dbo.TabRozpisZavadMezd(IDMzdy, IDZavady, kusy_zmet_opr, kusy_zmet_opr_IO,
                                       kusy_zmet_neopr, PlatitMzduZaZmetky)
    SELECT @IDMzdy, IDZavady, ISNULL(kusy_zmet_opr, 0), ISNULL(kusy_zmet_opr_IO, 0),
           ISNULL(kusy_zmet_neopr, 0), PlatitMzduZaZmetky
      FROM #TabRozpisZavad
END
ELSE IF @KodZavady IS NOT NULL
BEGIN
  INSERT INTO dbo.TabRozpisZavadMezd(IDMzdy, IDZavady, kusy_zmet_opr, kusy_zmet_opr_IO,
                                     kusy_zmet_neopr)
  VALUES(@IDMzdy, @IDZavady, @kusy_zmet_opr, @kusy_zmet_opr_IO, @kusy_zmet_neopr)
END
UPDATE dbo.TabPrPostup
   SET Kusy_odv = Kusy_odv + @Kusy_odv,
       Kusy_zmet_opr = Kusy_zmet_opr + @kusy_zmet_opr + @kusy_zmet_opr_IO,
       Kusy_zmet_neopr = Kusy_zmet_neopr + @kusy_zmet_neopr,
       Kusy_zive = CASE WHEN Kusy_zive - @Kusy_odv - @kusy_zmet_neopr < 0 THEN 0
                        ELSE Kusy_zive - @Kusy_odv - @kusy_zmet_neopr END
 WHERE ID = @IDPrP
UPDATE dbo.TabPrikaz SET StavPrikazu = 50 WHERE ID = @IDPrikaz AND StavPrikazu = 30
RETURN @IDMzdy
GO

-- Moves a wage and scrap record to another state (@NovyStav NULL: booked).
CREATE PROCEDURE dbo.hp_ZmenaStavuMezdAZmetku
  @IDMzdy int,
  @NovyStav int = NULL,
  @Hlasit bit = 0
AS
SET NOCOUNT ON
UPDATE dbo.TabPrikazMzdyAZmetky SET Stav = ISNULL(@NovyStav, 1) WHERE ID = @IDMzdy
RETURN 0
GO

-- The routing operation (its Doklad) that a material link belongs to.
CREATE FUNCTION dbo.hf_GetPrPDokladForPrKV(@IDPrKV int)
RETURNS int
AS
BEGIN
  DECLARE @IDPrikaz int, @Doklad int
  SELECT @IDPrikaz = IDPrikaz, @Doklad = DokladPrPostup FROM dbo.TabPrKVazby WHERE ID = @IDPrKV
  IF @Doklad IS NULL
    SELECT @Doklad = MIN(Doklad) FROM dbo.TabPrPostup
     WHERE IDPrikaz = @IDPrikaz AND IDOdchylkyDo IS NULL
  RETURN @Doklad
END
GO

-- The routing operation (its Doklad) that a by-product link belongs to.
CREATE FUNCTION dbo.hf_GetPrPDokladForPrVPV(@IDPrVPV int)
RETURNS int
AS
BEGIN
  DECLARE @IDPrikaz int, @Doklad int
  SELECT @IDPrikaz = IDPrikaz, @Doklad = DokladPrPostup FROM dbo.TabPrVPVazby WHERE ID = @IDPrVPV
  IF @Doklad IS NULL
    SELECT @Doklad = MAX(Doklad) FROM dbo.TabPrPostup
     WHERE IDPrikaz = @IDPrikaz AND IDOdchylkyDo IS NULL
  RETURN @Doklad
END
GO
