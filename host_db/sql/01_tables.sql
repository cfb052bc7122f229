-- Host production database stand-in: tables.
-- Only the columns that the terminal system reads or writes, plus the few that the stand-in
-- procedures of 02_procedures.sql need to keep their own books. Plain SQL Server T-SQL.

-- Workers and their user attributes (columns of the _Ext table are created by hp_ImportUzivAtr).
CREATE TABLE dbo.TabCisZam(
  ID int IDENTITY(1,1) NOT NULL,
  Cislo int NOT NULL,
  Prijmeni nvarchar(100) NOT NULL,
  Jmeno nvarchar(100) NULL,
  PrijmeniJmeno AS (Prijmeni + ISNULL(N' ' + Jmeno, N'')),
  CONSTRAINT PK__TabCisZam__ID PRIMARY KEY CLUSTERED (ID),
  CONSTRAINT UQ__TabCisZam__Cislo UNIQUE NONCLUSTERED (Cislo))
GO
CREATE TABLE dbo.TabCisZam_Ext(
  ID int NOT NULL,
  CONSTRAINT PK__TabCisZam_Ext__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Cost centres, workplaces, machines.
CREATE TABLE dbo.TabStrom(
  Cislo nvarchar(30) NOT NULL,
  Nazev nvarchar(100) NULL,
  CONSTRAINT PK__TabStrom__Cislo PRIMARY KEY CLUSTERED (Cislo))
GO
CREATE TABLE dbo.TabCPraco(
  ID int IDENTITY(1,1) NOT NULL,
  IDTabStrom nvarchar(30) NULL,
  Pracoviste nvarchar(20) NOT NULL,
  Nazev nvarchar(100) NULL,
  Konf_TypMzdy int NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabCPraco__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabCPraco_EXT(
  ID int NOT NULL,
  CONSTRAINT PK__TabCPraco_EXT__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabCisStroju(
  ID int IDENTITY(1,1) NOT NULL,
  Kod nvarchar(20) NOT NULL,
  Nazev nvarchar(100) NULL,
  IDPrac int NULL,
  Blokovano bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabCisStroju__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Shifts, defect and downtime codes, calendars.
CREATE TABLE dbo.TabCSmeny(
  ID int IDENTITY(1,1) NOT NULL,
  Kod nvarchar(10) NOT NULL,
  Nazev nvarchar(50) NULL,
  Poradi int NOT NULL DEFAULT 0,
  Blokovano bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabCSmeny__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabCZavad(
  ID int IDENTITY(1,1) NOT NULL,
  Kod nvarchar(15) NOT NULL,
  Nazev nvarchar(100) NULL,
  Blokovano bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabCZavad__ID PRIMARY KEY CLUSTERED (ID),
  CONSTRAINT UQ__TabCZavad__Kod UNIQUE NONCLUSTERED (Kod))
GO
CREATE TABLE dbo.TabPlanKalendare(
  ID int IDENTITY(1,1) NOT NULL,
  Oznaceni nvarchar(10) NOT NULL,
  Nazev nvarchar(100) NULL,
  CONSTRAINT PK__TabPlanKalendare__ID PRIMARY KEY CLUSTERED (ID),
  CONSTRAINT UQ__TabPlanKalendare__Oznaceni UNIQUE NONCLUSTERED (Oznaceni))
GO
-- A calendar item with Datum = 1 (the day after the zero date) repeats every day; its CasOd and
-- CasDo are times on that same day.
CREATE TABLE dbo.TabPlanKalendPol(
  ID int IDENTITY(1,1) NOT NULL,
  IDPlanKalendDef int NOT NULL,
  Datum datetime NOT NULL,
  CasOd datetime NOT NULL,
  CasDo datetime NOT NULL,
  Popis nvarchar(100) NULL,
  CONSTRAINT PK__TabPlanKalendPol__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Goods, units, item parameters.
CREATE TABLE dbo.TabMJ(
  Kod nvarchar(10) NOT NULL,
  Nedelitelna bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabMJ__Kod PRIMARY KEY CLUSTERED (Kod))
GO
CREATE TABLE dbo.TabKmenZbozi(
  ID int IDENTITY(1,1) NOT NULL,
  SkupZbo nvarchar(3) NOT NULL,
  RegCis nvarchar(30) NOT NULL,
  Nazev1 nvarchar(100) NULL,
  Material bit NOT NULL DEFAULT 0,
  Dilec bit NOT NULL DEFAULT 0,
  MJEvidence nvarchar(10) NULL,
  IDKusovnik int NULL,
  CONSTRAINT PK__TabKmenZbozi__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabKmenZbozi_Ext(
  ID int NOT NULL,
  CONSTRAINT PK__TabKmenZbozi_Ext__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabParKmZ(
  IDKmenZbozi int NOT NULL,
  ZpusobOdvedeniDilceZVyroby int NULL,
  SkladNeshod nvarchar(30) NULL,
  OdvadetNaZaklVari bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabParKmZ__IDKmenZbozi PRIMARY KEY CLUSTERED (IDKmenZbozi))
GO

-- Production orders and their routings.
CREATE TABLE dbo.TabRadyPrikazu(
  Rada nvarchar(10) NOT NULL,
  Nazev nvarchar(100) NULL,
  KontrolovatRozpracPriUzav bit NOT NULL DEFAULT 0,
  ZpusobOdvedeniDilceZVyroby int NULL,
  PredvyplnitVyrCisPriPrijmuZmetku bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabRadyPrikazu__Rada PRIMARY KEY CLUSTERED (Rada))
GO
-- StavPrikazu: 10 planned, 30 released, 50 in progress, 60 finished.
CREATE TABLE dbo.TabPrikaz(
  ID int IDENTITY(1,1) NOT NULL,
  Rada nvarchar(10) NOT NULL,
  Prikaz int NOT NULL,
  StavPrikazu int NOT NULL DEFAULT 30,
  IDTabKmen int NOT NULL,
  IDZakazka int NULL,
  Sklad nvarchar(30) NULL,
  kusy_zad numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zive numeric(19,6) NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabPrikaz__ID PRIMARY KEY CLUSTERED (ID))
GO
-- One row per version of an operation; the valid version has IDOdchylkyDo NULL.
-- Typ: 0 and 1 own operations, 2 cooperation.
CREATE TABLE dbo.TabPrPostup(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikaz int NOT NULL,
  Doklad int NOT NULL,
  Alt nchar(1) NOT NULL DEFAULT N'A',
  IDOdchylkyDo int NULL,
  Operace nchar(4) NOT NULL,
  Nazev nvarchar(100) NULL,
  Typ int NOT NULL DEFAULT 0,
  Pracoviste int NULL,
  Dilec int NULL,
  BarCode nvarchar(50) NULL,
  Uzavreno bit NOT NULL DEFAULT 0,
  Odvadeci bit NOT NULL DEFAULT 0,
  Kusy_zad numeric(19,6) NOT NULL DEFAULT 0,
  KusyPredOperaci numeric(19,6) NOT NULL DEFAULT 0,
  Kusy_zive numeric(19,6) NOT NULL DEFAULT 0,
  Kusy_odv numeric(19,6) NOT NULL DEFAULT 0,
  Kusy_zmet_opr numeric(19,6) NOT NULL DEFAULT 0,
  Kusy_zmet_neopr numeric(19,6) NOT NULL DEFAULT 0,
  NasobekTAC numeric(19,6) NOT NULL DEFAULT 1,
  PocetKusu numeric(19,6) NOT NULL DEFAULT 1,
  KVO numeric(19,6) NULL,
  PocetLidi int NULL,
  DavkaTPV_VO numeric(19,6) NULL,
  TBC_S numeric(19,6) NULL,
  TAC_S numeric(19,6) NULL,
  TEC_S numeric(19,6) NULL,
  CONSTRAINT PK__TabPrPostup__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE INDEX IX__TabPrPostup__IDPrikaz ON dbo.TabPrPostup(IDPrikaz, Doklad, Alt)
GO
-- Combined operations (several order operations done as one) and their rows.
CREATE TABLE dbo.TabSdruzVyrOperace(
  ID int IDENTITY(1,1) NOT NULL,
  Nazev nvarchar(100) NULL,
  IDPracoviste int NULL,
  BarCode nvarchar(50) NULL,
  Uzavreno bit NOT NULL DEFAULT 0,
  TypOperace int NOT NULL DEFAULT 1,
  CONSTRAINT PK__TabSdruzVyrOperace__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabSdruzVyrOperaceR(
  ID int IDENTITY(1,1) NOT NULL,
  IDSdruzVyrOperace int NOT NULL,
  IDPrikaz int NOT NULL,
  Doklad int NOT NULL,
  Alt nchar(1) NOT NULL DEFAULT N'A',
  Kusy_zive numeric(19,6) NULL,
  CONSTRAINT PK__TabSdruzVyrOperaceR__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabVyrCisPrikaz(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikaz int NOT NULL,
  VyrCislo nvarchar(100) NOT NULL,
  CONSTRAINT PK__TabVyrCisPrikaz__ID PRIMARY KEY CLUSTERED (ID))
GO
-- Material links (TabPrKVazby) and by-product links (TabPrVPVazby) of an order. DokladPrPostup
-- names the routing operation a link belongs to; NULL means the order's first (material) or last
-- (by-product) operation.
CREATE TABLE dbo.TabPrKVazby(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikaz int NOT NULL,
  Doklad int NOT NULL,
  DokladPrPostup int NULL,
  nizsi int NOT NULL,
  Sklad nvarchar(30) NULL,
  mnoz_zad numeric(19,6) NOT NULL DEFAULT 0,
  IDOdchylkyDo int NULL,
  prednastaveno bit NOT NULL DEFAULT 1,
  uzavreno bit NOT NULL DEFAULT 0,
  RezijniMat bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabPrKVazby__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabPrVPVazby(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikaz int NOT NULL,
  Doklad int NOT NULL,
  DokladPrPostup int NULL,
  nizsi int NOT NULL,
  Sklad nvarchar(30) NULL,
  mnoz_zad numeric(19,6) NOT NULL DEFAULT 0,
  IDOdchylkyDo int NULL,
  uzavreno bit NOT NULL DEFAULT 0,
  CONSTRAINT PK__TabPrVPVazby__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Wage and scrap records (one per booking) and their scrap breakdown by defect.
-- Stav: 0 entered, 1 booked.
CREATE TABLE dbo.TabPrikazMzdyAZmetky(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikaz int NOT NULL,
  DokladPrPostup int NOT NULL,
  AltPrPostup nchar(1) NOT NULL,
  IDSdruzVyrOperaceR int NULL,
  IDTabKmen int NULL,
  IDZam int NULL,
  IDSmeny int NULL,
  IDStroje int NULL,
  IDVyrCis int NULL,
  kusy_odv numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zmet_opr numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zmet_opr_IO numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zmet_neopr numeric(19,6) NOT NULL DEFAULT 0,
  Operace_odv numeric(19,6) NULL,
  Operace_zmet_opr numeric(19,6) NULL,
  Operace_zmet_opr_IO numeric(19,6) NULL,
  Operace_zmet_neopr numeric(19,6) NULL,
  DatumZahajeni datetime NULL,
  DatumUkonceni datetime NULL,
  Sk_Cas_S int NULL,
  Sk_Cas_Obsluhy_S int NULL,
  KodZavady nvarchar(15) NULL,
  Platit_TBC tinyint NULL,
  Stav int NOT NULL DEFAULT 1,
  ZbyvaOdvestNaSkladNeshod numeric(19,6) NOT NULL DEFAULT 0,
  GenerovanaMatVydejka bit NOT NULL DEFAULT 0,
  GenerovanaPrijemkaVP bit NOT NULL DEFAULT 0,
  GenerovanoOdvadeni bit NOT NULL DEFAULT 0,
  DatPorizeni datetime NOT NULL DEFAULT GETDATE(),
  CONSTRAINT PK__TabPrikazMzdyAZmetky__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabPrikazMzdyAZmetky_EXT(
  ID int NOT NULL,
  CONSTRAINT PK__TabPrikazMzdyAZmetky_EXT__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabRozpisZavadMezd(
  ID int IDENTITY(1,1) NOT NULL,
  IDMzdy int NOT NULL,
  IDZavady int NULL,
  kusy_zmet_opr numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zmet_opr_IO numeric(19,6) NOT NULL DEFAULT 0,
  kusy_zmet_neopr numeric(19,6) NOT NULL DEFAULT 0,
  PlatitMzduZaZmetky bit NULL,
  CONSTRAINT PK__TabRozpisZavadMezd__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Stock documents, their movements, and the movements generated from a wage record
-- (TypGen: 0 material issue, 1 by-product receipt, 2 finished part receipt, 3 direct transfer,
-- 4 scrap receipt). DruhPohybuZbo: 0 receipt, 2 issue, 4 issue of a semi-product.
CREATE TABLE dbo.TabDokladyZbozi(
  ID int IDENTITY(1,1) NOT NULL,
  DruhPohybuZbo int NOT NULL,
  Sklad nvarchar(30) NULL,
  IDPrikaz int NULL,
  realizovano bit NOT NULL DEFAULT 0,
  DatPorizeni datetime NOT NULL DEFAULT GETDATE(),
  CONSTRAINT PK__TabDokladyZbozi__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabPohybyZbozi(
  ID int IDENTITY(1,1) NOT NULL,
  IDDoklad int NOT NULL,
  IDKmenZbozi int NOT NULL,
  Mnozstvi numeric(19,6) NOT NULL,
  VyrCislo nvarchar(100) NULL,
  CONSTRAINT PK__TabPohybyZbozi__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabPrikazPrevodPolotov(
  ID int IDENTITY(1,1) NOT NULL,
  IDPrikazZdroj int NOT NULL,
  IDPrikazCil int NOT NULL,
  Doklad int NULL,
  IDDilec int NOT NULL,
  mnozstvi numeric(19,6) NOT NULL,
  DatPripadu datetime NULL,
  CONSTRAINT PK__TabPrikazPrevodPolotov__ID PRIMARY KEY CLUSTERED (ID))
GO
CREATE TABLE dbo.TabPrikazMzdyAZmetkyGenPZ(
  ID int IDENTITY(1,1) NOT NULL,
  IDMzdy int NOT NULL,
  TypGen int NOT NULL,
  IDPohybu int NOT NULL,
  CONSTRAINT PK__TabPrikazMzdyAZmetkyGenPZ__ID PRIMARY KEY CLUSTERED (ID))
GO

-- Register of user attributes kept by hp_ImportUzivAtr.
CREATE TABLE dbo.TabUzivAtr(
  ID int IDENTITY(1,1) NOT NULL,
  NazevTabulkySys nvarchar(128) NOT NULL,
  NazevAtrSys nvarchar(128) NOT NULL,
  NazevAtrVer nvarchar(255) NULL,
  TypAtr nvarchar(30) NULL,
  TypAtrSQL nvarchar(60) NULL,
  Skupina nvarchar(30) NULL,
  VerejnyAtr nchar(1) NULL,
  TiskAtr nchar(1) NULL,
  ExtEd_Zalozka nvarchar(100) NULL,
  ExtEd_PrimaEditace bit NULL,
  DatPorizeni datetime NULL,
  DatZmeny datetime NULL,
  CONSTRAINT PK__TabUzivAtr__ID PRIMARY KEY CLUSTERED (ID),
  CONSTRAINT UQ__TabUzivAtr__Nazev UNIQUE NONCLUSTERED (NazevTabulkySys, NazevAtrSys))
GO
