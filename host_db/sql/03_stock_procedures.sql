-- Host production database stand-in: stock documents generated from a wage and scrap record.
-- The generating procedures take their input from temporary tables that the caller created
-- (#TabPrKVazbyGen, #TabPrVPVazbyGen, #TabPrevodZmetkuNaSkladNeshod, #TabOdved, ...) and put one
-- row per generated document into the caller's result table; they return 0 on success. Every
-- generated movement is linked to its wage record in TabPrikazMzdyAZmetkyGenPZ.

-- Material and semi-product issue to the order: one document per store and kind.
CREATE PROCEDURE dbo.hp_generujRezVyd
  @IDDokladu int = NULL,
  @DatPripadu datetime = NULL
AS
SET NOCOUNT ON
DECLARE @ID int, @IDPrKV int, @Sklad nvarchar(30), @Mnoz numeric(19,6), @IDKmen int,
        @IDPrikaz int, @Druh int, @IDDoklad int, @IDPohyb int, @IDMzdy int, @DokladPrP int
CREATE TABLE #VydejkyGen(Sklad nvarchar(30) NOT NULL, Druh int NOT NULL, IDDoklad int NOT NULL)
DECLARE cGen CURSOR LOCAL FAST_FORWARD FOR
  SELECT G.ID, G.IDPrKV, G.Sklad, G.MnozstviPoz
    FROM #TabPrKVazbyGen G
    WHERE G.Generuj=1 AND G.MnozstviPoz>0 AND G.Sklad IS NOT NULL
    ORDER BY G.ID
OPEN cGen
FETCH NEXT FROM cGen INTO @ID, @IDPrKV, @Sklad, @Mnoz
WHILE @@FETCH_STATUS=0
BEGIN
  SELECT @IDKmen=V.nizsi, @IDPrikaz=V.IDPrikaz,
         @Druh=CASE WHEN KZ.Dilec=1 THEN 4 ELSE 2 END,
         @DokladPrP=dbo.hf_GetPrPDokladForPrKV(V.ID)
    FROM dbo.TabPrKVazby V
      INNER JOIN dbo.TabKmenZbozi KZ ON (KZ.ID=V.nizsi)
    WHERE V.ID=@IDPrKV
  SET @IDDoklad=NULL
  SELECT @IDDoklad=IDDoklad FROM #VydejkyGen WHERE Sklad=@Sklad AND Druh=@Druh
  IF @IDDoklad IS NULL
  BEGIN
    INSERT INTO dbo.TabDokladyZbozi(DruhPohybuZbo, Sklad, IDPrikaz) VALUES(@Druh, @Sklad, @IDPrikaz)
    SET @IDDoklad=SCOPE_IDENTITY()
    INSERT INTO #VydejkyGen(Sklad, Druh, IDDoklad) VALUES(@Sklad, @Druh, @IDDoklad)
    INSERT INTO #TabGenRezVyd(ID) VALUES(@IDDoklad)
  END
  INSERT INTO dbo.TabPohybyZbozi(IDDoklad, IDKmenZbozi, Mnozstvi) VALUES(@IDDoklad, @IDKmen, @Mnoz)
  SET @IDPohyb=SCOPE_IDENTITY()
  UPDATE #TabPrKVazbyGen SET IDPohZbo=@IDPohyb WHERE ID=@ID
  SET @IDMzdy=NULL
  SELECT @IDMzdy=IDMzdy FROM #TabPrKVazbyGen_IDMzdy WHERE IDPrikaz=@IDPrikaz AND Doklad=@DokladPrP
  IF @IDMzdy IS NOT NULL
    INSERT INTO dbo.TabPrikazMzdyAZmetkyGenPZ(IDMzdy, TypGen, IDPohybu) VALUES(@IDMzdy, 0, @IDPohyb)
  FETCH NEXT FROM cGen INTO @ID, @IDPrKV, @Sklad, @Mnoz
END
CLOSE cGen
DEALLOCATE cGen
DROP TABLE #VydejkyGen
RETURN 0
GO

-- By-product receipt: one document per store.
CREATE PROCEDURE dbo.hp_generujPrijemVP
  @IDDokladu int = NULL
AS
SET NOCOUNT ON
DECLARE @ID int, @IDPrVPV int, @Sklad nvarchar(30), @Mnoz numeric(19,6), @VyrCislo nvarchar(100),
        @IDKmen int, @IDPrikaz int, @IDDoklad int, @IDPohyb int, @IDMzdy int, @DokladPrP int
CREATE TABLE #PrijemkyVPGen(Sklad nvarchar(30) NOT NULL, IDDoklad int NOT NULL)
DECLARE cGen CURSOR LOCAL FAST_FORWARD FOR
  SELECT G.ID, G.IDPrVPV, G.Sklad, G.MnozstviPoz, G.VyrCislo
    FROM #TabPrVPVazbyGen G
    WHERE G.Generuj=1 AND G.MnozstviPoz>0
    ORDER BY G.ID
OPEN cGen
FETCH NEXT FROM cGen INTO @ID, @IDPrVPV, @Sklad, @Mnoz, @VyrCislo
WHILE @@FETCH_STATUS=0
BEGIN
  SELECT @IDKmen=V.nizsi, @IDPrikaz=V.IDPrikaz, @DokladPrP=dbo.hf_GetPrPDokladForPrVPV(V.ID)
    FROM dbo.TabPrVPVazby V
    WHERE V.ID=@IDPrVPV
  SET @IDDoklad=NULL
  SELECT @IDDoklad=IDDoklad FROM #PrijemkyVPGen WHERE Sklad=@Sklad
  IF @IDDoklad IS NULL
  BEGIN
    INSERT INTO dbo.TabDokladyZbozi(DruhPohybuZbo, Sklad, IDPrikaz) VALUES(0, @Sklad, @IDPrikaz)
    SET @IDDoklad=SCOPE_IDENTITY()
    INSERT INTO #PrijemkyVPGen(Sklad, IDDoklad) VALUES(@Sklad, @IDDoklad)
    INSERT INTO #TabGenPrijVP(ID) VALUES(@IDDoklad)
  END
  INSERT INTO dbo.TabPohybyZbozi(IDDoklad, IDKmenZbozi, Mnozstvi, VyrCislo)
    VALUES(@IDDoklad, @IDKmen, @Mnoz, @VyrCislo)
  SET @IDPohyb=SCOPE_IDENTITY()
  UPDATE #TabPrVPVazbyGen SET IDPohZbo=@IDPohyb WHERE ID=@ID
  SET @IDMzdy=NULL
  SELECT @IDMzdy=IDMzdy FROM #TabPrVPVazbyGen_IDMzdy WHERE IDPrikaz=@IDPrikaz AND Doklad=@DokladPrP
  IF @IDMzdy IS NOT NULL
    INSERT INTO dbo.TabPrikazMzdyAZmetkyGenPZ(IDMzdy, TypGen, IDPohybu) VALUES(@IDMzdy, 1, @IDPohyb)
  FETCH NEXT FROM cGen INTO @ID, @IDPrVPV, @Sklad, @Mnoz, @VyrCislo
END
CLOSE cGen
DEALLOCATE cGen
DROP TABLE #PrijemkyVPGen
RETURN 0
GO

-- Receipt of irreparable scrap into the non-conformity store: one document per row.
CREATE PROCEDURE dbo.hp_GenerujPrijemZmetkuNaSklNesh
  @IDDokladu int = NULL
AS
SET NOCOUNT ON
DECLARE @ID int, @IDMzdy int, @Sklad nvarchar(30), @IDKmen int, @Mnoz numeric(19,6),
        @VyrCislo nvarchar(100), @IDPrikaz int, @IDDoklad int, @IDPohyb int
DECLARE cGen CURSOR LOCAL FAST_FORWARD FOR
  SELECT G.ID, G.IDMzdy, G.Sklad, G.IDKmenZbozi, G.MnozstviPoz, G.VyrCislo
    FROM #TabPrevodZmetkuNaSkladNeshod G
    WHERE G.Generuj=1 AND G.MnozstviPoz>0
    ORDER BY G.ID
OPEN cGen
FETCH NEXT FROM cGen INTO @ID, @IDMzdy, @Sklad, @IDKmen, @Mnoz, @VyrCislo
WHILE @@FETCH_STATUS=0
BEGIN
  SELECT @IDPrikaz=IDPrikaz FROM dbo.TabPrikazMzdyAZmetky WHERE ID=@IDMzdy
  INSERT INTO dbo.TabDokladyZbozi(DruhPohybuZbo, Sklad, IDPrikaz) VALUES(0, @Sklad, @IDPrikaz)
  SET @IDDoklad=SCOPE_IDENTITY()
  INSERT INTO #TabVygenPrijZmetkuNaSklNesh(ID) VALUES(@IDDoklad)
  INSERT INTO dbo.TabPohybyZbozi(IDDoklad, IDKmenZbozi, Mnozstvi, VyrCislo)
    VALUES(@IDDoklad, @IDKmen, @Mnoz, @VyrCislo)
  SET @IDPohyb=SCOPE_IDENTITY()
  UPDATE #TabPrevodZmetkuNaSkladNeshod SET IDPohZbo=@IDPohyb WHERE ID=@ID
  UPDATE dbo.TabPrikazMzdyAZmetky
     SET ZbyvaOdvestNaSkladNeshod=CASE WHEN ZbyvaOdvestNaSkladNeshod>@Mnoz
                                       THEN ZbyvaOdvestNaSkladNeshod-@Mnoz ELSE 0 END
   WHERE ID=@IDMzdy
  INSERT INTO dbo.TabPrikazMzdyAZmetkyGenPZ(IDMzdy, TypGen, IDPohybu) VALUES(@IDMzdy, 4, @IDPohyb)
  FETCH NEXT FROM cGen INTO @ID, @IDMzdy, @Sklad, @IDKmen, @Mnoz, @VyrCislo
END
CLOSE cGen
DEALLOCATE cGen
RETURN 0
GO

-- Proposes the serial numbers of the parts being delivered: the serial number booked on the
-- wage record, one piece.
CREATE PROCEDURE dbo.hp_PrednabidniTabVyrCisProGenOdv
AS
SET NOCOUNT ON
INSERT INTO #TabVyrCisProGenOdv(IDOdvedeni, IDPrikaz, VyrCislo, Mnozstvi, MaxMnozstvi, IDVyrCP)
  SELECT O.ID, O.IDPrikaz, VC.VyrCislo, 1, 1, VC.ID
    FROM #TabOdved O
      INNER JOIN #TabOdved_IDMzdy OM ON (OM.IDPrikaz=O.IDPrikaz)
      INNER JOIN dbo.TabPrikazMzdyAZmetky MZ ON (MZ.ID=OM.IDMzdy)
      INNER JOIN dbo.TabVyrCisPrikaz VC ON (VC.ID=MZ.IDVyrCis)
    WHERE O.mnozstvi>=1
RETURN 0
GO

-- Proposes the orders that take the delivered semi-product as material: open orders whose open
-- material link asks for the part, each offered what it still asks for (the link's quantity less
-- what was transferred into the order already), in order, as far as the delivered quantity lasts.
CREATE PROCEDURE dbo.hp_PrednabidniTabPolotovProGenOdv
AS
SET NOCOUNT ON
DECLARE @IDOdvedeni int, @Odvedeni int, @IDDilec int, @Zbyva numeric(19,6), @IDPrikaz int,
        @Doklad int, @Chybi numeric(19,6), @Max numeric(19,6)
DECLARE cNabidka CURSOR LOCAL FAST_FORWARD FOR
  SELECT O.ID, O.IDDilec, V.IDPrikaz, dbo.hf_GetPrPDokladForPrKV(V.ID), V.mnoz_zad,
         V.mnoz_zad-ISNULL((SELECT SUM(PP.mnozstvi) FROM dbo.TabPrikazPrevodPolotov PP
                             WHERE PP.IDPrikazCil=V.IDPrikaz AND PP.IDDilec=O.IDDilec),0)
    FROM #TabOdved O
      INNER JOIN dbo.TabPrKVazby V ON (V.nizsi=O.IDDilec AND V.IDPrikaz<>O.IDPrikaz)
      INNER JOIN dbo.TabPrikaz P ON (P.ID=V.IDPrikaz)
    WHERE V.IDOdchylkyDo IS NULL AND V.uzavreno=0 AND P.StavPrikazu IN (30,50)
    ORDER BY O.ID, V.IDPrikaz, V.ID
OPEN cNabidka
FETCH NEXT FROM cNabidka INTO @Odvedeni, @IDDilec, @IDPrikaz, @Doklad, @Max, @Chybi
WHILE @@FETCH_STATUS=0
BEGIN
  IF @IDOdvedeni IS NULL OR @IDOdvedeni<>@Odvedeni
    SELECT @IDOdvedeni=ID, @Zbyva=mnozstvi FROM #TabOdved WHERE ID=@Odvedeni
  IF @Chybi>@Zbyva SET @Chybi=@Zbyva
  IF @Chybi>0
  BEGIN
    INSERT INTO #TabPolotovProGenOdv(IDOdvedeni, IDPrikaz, Doklad, IDDilec, Mnozstvi, MaxMnozstvi)
      VALUES(@Odvedeni, @IDPrikaz, @Doklad, @IDDilec, @Chybi, @Max)
    SET @Zbyva=@Zbyva-@Chybi
  END
  FETCH NEXT FROM cNabidka INTO @Odvedeni, @IDDilec, @IDPrikaz, @Doklad, @Max, @Chybi
END
CLOSE cNabidka
DEALLOCATE cNabidka
RETURN 0
GO

-- Transfers delivered semi-products straight into another order. Returns 1 when a transfer was
-- made, 0 for nothing to transfer.
CREATE PROCEDURE dbo.hp_OdvedeniPrikazuPrevodem
  @DatPripadu datetime = NULL,
  @KonecneOdvedeniNatvrdo bit = 0,
  @IDPrikazZdroj int,
  @IDPrikazCil int,
  @Doklad int = NULL,
  @IDDilec int,
  @mnozstvi numeric(19,6),
  @IDOdvedeniVC int = NULL
AS
SET NOCOUNT ON
DECLARE @IDPrevod int, @IDMzdy int
IF ISNULL(@mnozstvi,0)<=0 RETURN 0
INSERT INTO dbo.TabPrikazPrevodPolotov(IDPrikazZdroj, IDPrikazCil, Doklad, IDDilec, mnozstvi,
                                       DatPripadu)
  VALUES(@IDPrikazZdroj, @IDPrikazCil, @Doklad, @IDDilec, @mnozstvi, ISNULL(@DatPripadu, GETDATE()))
SET @IDPrevod=SCOPE_IDENTITY()
SELECT @IDMzdy=IDMzdy FROM #TabOdved_IDMzdy WHERE IDPrikaz=@IDPrikazZdroj
IF @IDMzdy IS NOT NULL
  INSERT INTO dbo.TabPrikazMzdyAZmetkyGenPZ(IDMzdy, TypGen, IDPohybu) VALUES(@IDMzdy, 3, @IDPrevod)
RETURN 1
GO

-- Receipt of finished parts from production into the order's store: one document per store.
CREATE PROCEDURE dbo.hp_OdvedeniPrikazu
  @IDDokladu int = NULL,
  @DatPripadu datetime = NULL,
  @Zobrazit bit = 0
AS
SET NOCOUNT ON
DECLARE @ID int, @IDPrikaz int, @IDDilec int, @Sklad nvarchar(30), @Mnoz numeric(19,6),
        @IDDoklad int, @IDPohyb int, @IDMzdy int, @VyrCislo nvarchar(100)
CREATE TABLE #PrijemkyGen(Sklad nvarchar(30) NOT NULL, IDDoklad int NOT NULL)
DECLARE cGen CURSOR LOCAL FAST_FORWARD FOR
  SELECT O.ID, O.IDPrikaz, O.IDDilec, O.Sklad, O.mnozstvi
    FROM #TabOdved O
    WHERE O.mnozstvi>0 AND O.Sklad IS NOT NULL
    ORDER BY O.ID
OPEN cGen
FETCH NEXT FROM cGen INTO @ID, @IDPrikaz, @IDDilec, @Sklad, @Mnoz
WHILE @@FETCH_STATUS=0
BEGIN
  SET @IDDoklad=NULL
  SELECT @IDDoklad=IDDoklad FROM #PrijemkyGen WHERE Sklad=@Sklad
  IF @IDDoklad IS NULL
  BEGIN
    INSERT INTO dbo.TabDokladyZbozi(DruhPohybuZbo, Sklad, IDPrikaz) VALUES(0, @Sklad, @IDPrikaz)
    SET @IDDoklad=SCOPE_IDENTITY()
    INSERT INTO #PrijemkyGen(Sklad, IDDoklad) VALUES(@Sklad, @IDDoklad)
    INSERT INTO #TabGenPrijem(ID) VALUES(@IDDoklad)
  END
  SET @VyrCislo=NULL
  SELECT TOP 1 @VyrCislo=VyrCislo FROM #TabVyrCisProGenOdv WHERE IDOdvedeni=@ID ORDER BY ID
  INSERT INTO dbo.TabPohybyZbozi(IDDoklad, IDKmenZbozi, Mnozstvi, VyrCislo)
    VALUES(@IDDoklad, @IDDilec, @Mnoz, @VyrCislo)
  SET @IDPohyb=SCOPE_IDENTITY()
  UPDATE #TabOdved SET IDPohZbo=@IDPohyb WHERE ID=@ID
  SET @IDMzdy=NULL
  SELECT @IDMzdy=IDMzdy FROM #TabOdved_IDMzdy WHERE IDPrikaz=@IDPrikaz
  IF @IDMzdy IS NOT NULL
    INSERT INTO dbo.TabPrikazMzdyAZmetkyGenPZ(IDMzdy, TypGen, IDPohybu) VALUES(@IDMzdy, 2, @IDPohyb)
  FETCH NEXT FROM cGen INTO @ID, @IDPrikaz, @IDDilec, @Sklad, @Mnoz
END
CLOSE cGen
DEALLOCATE cGen
DROP TABLE #PrijemkyGen
RETURN 0
GO

-- Posts an issue document; @BylaChyba=1 when it cannot be posted.
CREATE PROCEDURE dbo.hp_realizuj_vydej
  @IDDoklad int,
  @DatRealizace datetime = NULL,
  @Zobrazit bit = 0,
  @KontrolaMnozstvi bit = 0,
  @BylaChyba bit = 0 OUTPUT
AS
SET NOCOUNT ON
SET @BylaChyba=0
UPDATE dbo.TabDokladyZbozi SET realizovano=1
 WHERE ID=@IDDoklad AND realizovano=0 AND DruhPohybuZbo IN (2,4)
IF @@ROWCOUNT=0 SET @BylaChyba=1
RETURN 0
GO

-- Posts a receipt document; @BylaChyba=1 when it cannot be posted.
CREATE PROCEDURE dbo.hp_realizuj_prijem
  @IDDoklad int,
  @DatRealizace datetime = NULL,
  @Zobrazit bit = 0,
  @BylaChyba bit = 0 OUTPUT
AS
SET NOCOUNT ON
SET @BylaChyba=0
UPDATE dbo.TabDokladyZbozi SET realizovano=1
 WHERE ID=@IDDoklad AND realizovano=0 AND DruhPohybuZbo=0
IF @@ROWCOUNT=0 SET @BylaChyba=1
RETURN 0
GO
