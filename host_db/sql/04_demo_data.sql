-- Host production database stand-in: a small demo plant.
-- Machining shop with three workplaces, an assembly line that allows concurrent operations, a
-- tool room running unattended, three shifts, two orders with routings and bar codes, a
-- combined operation, defect and downtime codes and a break calendar.
-- Runs on a fresh database after the other scripts: identities start at 1.

-- User attributes that the terminal system fills and reads (it also creates them itself).
EXEC dbo.hp_ImportUzivAtr @NazevTabulkySys=N'TabCisZam', @NazevAtrSys=N'_KodZamestnance',
     @Skupina=N'ETH', @NazevAtrVer=N'Přihlašovací kód zaměstnance', @TypAtr=N'NVARCHAR',
     @TypAtrSQL=N'NVARCHAR(20)', @VerejnyAtr=N'N', @TiskAtr=N'N', @DatPorizeni='20100101'
EXEC dbo.hp_ImportUzivAtr @NazevTabulkySys=N'TabCPraco', @NazevAtrSys=N'_BezobProvoz',
     @Skupina=N'ETH-N', @NazevAtrVer=N'Bezobslužný provoz', @TypAtr=N'BIT', @TypAtrSQL=N'BIT',
     @VerejnyAtr=N'A', @TiskAtr=N'A', @ExtEd_Zalozka=N'Nástrojárna', @ExtEd_PrimaEditace=1,
     @DatPorizeni='20100101'
EXEC dbo.hp_ImportUzivAtr @NazevTabulkySys=N'TabCPraco', @NazevAtrSys=N'_SoubehOpPrac',
     @Skupina=N'ETH-N', @NazevAtrVer=N'Souběh operací na pracovišti', @TypAtr=N'BIT',
     @TypAtrSQL=N'BIT', @VerejnyAtr=N'A', @TiskAtr=N'A', @ExtEd_Zalozka=N'Nástrojárna',
     @ExtEd_PrimaEditace=1, @DatPorizeni='20100101'
GO

-- Workers 1 to 6.
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1001, N'Novák', N'Jan')
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1002, N'Svobodová', N'Marie')
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1003, N'Dvořák', N'Petr')
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1004, N'Černá', N'Lucie')
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1005, N'Procházka', N'Tomáš')
INSERT INTO dbo.TabCisZam(Cislo, Prijmeni, Jmeno) VALUES(1006, N'Kučera', N'Martin')
INSERT INTO dbo.TabCisZam_Ext(ID, _KodZamestnance) VALUES(1, N'4711')
INSERT INTO dbo.TabCisZam_Ext(ID, _KodZamestnance) VALUES(2, N'4712')
INSERT INTO dbo.TabCisZam_Ext(ID, _KodZamestnance) VALUES(3, N'00000000000000054321')
GO

-- Cost centres and workplaces 1 to 5.
INSERT INTO dbo.TabStrom(Cislo, Nazev) VALUES(N'100', N'Obrobna')
INSERT INTO dbo.TabStrom(Cislo, Nazev) VALUES(N'200', N'Montáž')
INSERT INTO dbo.TabStrom(Cislo, Nazev) VALUES(N'300', N'Nástrojárna')
INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy)
  VALUES(N'100', N'SOU-01', N'Soustružení CNC', 1)
INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy)
  VALUES(N'100', N'FRE-01', N'Frézování', 1)
INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy)
  VALUES(N'100', N'VRT-01', N'Vrtání a závitování', 1)
INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy)
  VALUES(N'200', N'MON-01', N'Montážní linka', 0)
INSERT INTO dbo.TabCPraco(IDTabStrom, Pracoviste, Nazev, Konf_TypMzdy)
  VALUES(N'300', N'EDM-01', N'Elektroerozivní obrábění', 1)
INSERT INTO dbo.TabCPraco_EXT(ID, _SoubehOpPrac, _BezobProvoz) VALUES(4, 1, 0)
INSERT INTO dbo.TabCPraco_EXT(ID, _SoubehOpPrac, _BezobProvoz) VALUES(5, 0, 1)
GO

-- Machines 1 to 5.
INSERT INTO dbo.TabCisStroju(Kod, Nazev, IDPrac) VALUES(N'S01', N'Soustruh SP 430', 1)
INSERT INTO dbo.TabCisStroju(Kod, Nazev, IDPrac) VALUES(N'S02', N'Soustruh SP 280', 1)
INSERT INTO dbo.TabCisStroju(Kod, Nazev, IDPrac) VALUES(N'F01', N'Frézka FV 25', 2)
INSERT INTO dbo.TabCisStroju(Kod, Nazev, IDPrac, Blokovano) VALUES(N'F02', N'Frézka FV 16 (v opravě)', 2, 1)
INSERT INTO dbo.TabCisStroju(Kod, Nazev, IDPrac) VALUES(N'E01', N'Drátová řezačka ER 1', 5)
GO

-- Shifts 1 to 4.
INSERT INTO dbo.TabCSmeny(Kod, Nazev, Poradi) VALUES(N'R', N'Ranní', 1)
INSERT INTO dbo.TabCSmeny(Kod, Nazev, Poradi) VALUES(N'O', N'Odpolední', 2)
INSERT INTO dbo.TabCSmeny(Kod, Nazev, Poradi) VALUES(N'N', N'Noční', 3)
INSERT INTO dbo.TabCSmeny(Kod, Nazev, Poradi, Blokovano) VALUES(N'S', N'Sobotní', 4, 1)
GO

-- Defect codes (Z..) and downtime reasons (P..), one table for both.
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'Z01', N'Rozměr mimo toleranci')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'Z02', N'Poškozený povrch')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'Z03', N'Vada materiálu')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'Z04', N'Chybné závity')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'P01', N'Čekání na materiál')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'P02', N'Porucha stroje')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'P03', N'Seřízení stroje')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'P04', N'Čekání na výkres')
INSERT INTO dbo.TabCZavad(Kod, Nazev) VALUES(N'P05', N'Úklid pracoviště')
INSERT INTO dbo.TabCZavad(Kod, Nazev, Blokovano) VALUES(N'P09', N'Stávka', 1)
GO

-- Break calendar: items dated day 1 repeat every day.
INSERT INTO dbo.TabPlanKalendare(Oznaceni, Nazev) VALUES(N'PAUZY', N'Přestávky na jídlo a oddech')
INSERT INTO dbo.TabPlanKalendare(Oznaceni, Nazev) VALUES(N'BEZPAUZ', N'Nepřetržitý provoz')
INSERT INTO dbo.TabPlanKalendPol(IDPlanKalendDef, Datum, CasOd, CasDo, Popis)
  VALUES(1, '19000102', '19000102 10:00', '19000102 10:30', N'Svačina ranní směna')
INSERT INTO dbo.TabPlanKalendPol(IDPlanKalendDef, Datum, CasOd, CasDo, Popis)
  VALUES(1, '19000102', '19000102 18:00', '19000102 18:30', N'Svačina odpolední směna')
INSERT INTO dbo.TabPlanKalendPol(IDPlanKalendDef, Datum, CasOd, CasDo, Popis)
  VALUES(1, '19000102', '19000102 02:00', '19000102 02:30', N'Svačina noční směna')
GO

-- Units and goods 1 to 5.
INSERT INTO dbo.TabMJ(Kod, Nedelitelna) VALUES(N'ks', 1)
INSERT INTO dbo.TabMJ(Kod, Nedelitelna) VALUES(N'kg', 0)
INSERT INTO dbo.TabMJ(Kod, Nedelitelna) VALUES(N'm', 0)
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Dilec, MJEvidence)
  VALUES(N'100', N'HRI-100', N'Hřídel převodovky', 1, N'ks')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Dilec, MJEvidence)
  VALUES(N'100', N'PRI-050', N'Příruba DN 50', 1, N'ks')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'500', N'OC-11523-40', N'Tyč ocelová kruhová 40 mm', 1, N'kg')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'500', N'PL-11373-10', N'Plech ocelový 10 mm', 1, N'kg')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'510', N'TR-SPONA-8', N'Třísky ocelové', 1, N'kg')
INSERT INTO dbo.TabParKmZ(IDKmenZbozi, ZpusobOdvedeniDilceZVyroby, SkladNeshod)
  VALUES(1, 1, N'900')
INSERT INTO dbo.TabParKmZ(IDKmenZbozi, ZpusobOdvedeniDilceZVyroby, SkladNeshod)
  VALUES(2, 1, N'900')
GO

-- Orders 1 to 3 of the series VP.
INSERT INTO dbo.TabRadyPrikazu(Rada, Nazev, KontrolovatRozpracPriUzav, ZpusobOdvedeniDilceZVyroby)
  VALUES(N'VP', N'Výrobní příkazy', 0, 1)
INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, kusy_zive)
  VALUES(N'VP', 1, 30, 1, N'100', 20, 20)
INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, kusy_zive)
  VALUES(N'VP', 2, 50, 2, N'100', 50, 50)
INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, kusy_zive)
  VALUES(N'VP', 3, 10, 1, N'100', 5, 5)
GO

-- Routings. Bar codes are "A", order number, operation number and "B".
-- Order VP-1 (shaft, 20 pieces).
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(1, 1, N'A', N'10', N'Soustružení hrubé', 0, 1, 1, N'A110B',
    20, 20, 20, 1, 1, 1, 1800, 240, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(1, 2, N'A', N'20', N'Soustružení načisto', 0, 1, 1, N'A120B',
    20, 20, 20, 1, 1, 1, 1200, 300, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(1, 3, N'A', N'30', N'Frézování drážky pera', 0, 2, 1, N'A130B',
    20, 20, 20, 1, 1, 1, 900, 180, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S, Odvadeci)
  VALUES(1, 4, N'A', N'40', N'Montáž a výstupní kontrola', 1, 4, 1, N'A140B',
    20, 20, 20, 1, 2, 1, 0, 120, 0, 1)
-- Order VP-2 (flange, 50 pieces), with a cooperation and a closed operation.
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(2, 1, N'A', N'10', N'Soustružení příruby', 0, 1, 2, N'A210B',
    50, 50, 50, 1, 1, 10, 1500, 900, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(2, 2, N'A', N'20', N'Vrtání děr pro šrouby', 0, 3, 2, N'A220B',
    50, 50, 50, 1, 1, 10, 600, 450, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(2, 3, N'A', N'30', N'Zinkování (kooperace)', 2, 3, 2, N'A230B',
    50, 50, 50, 1, 1, 1, 0, 0, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S, Uzavreno)
  VALUES(2, 4, N'A', N'35', N'Odjehlení (uzavřeno)', 0, 3, 2, N'A235B',
    50, 50, 0, 1, 1, 1, 0, 60, 0, 1)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S, Odvadeci)
  VALUES(2, 5, N'A', N'40', N'Výstupní kontrola', 1, 4, 2, N'A240B',
    50, 50, 50, 1, 1, 1, 0, 60, 0, 1)
-- Order VP-3 (not released yet) and an operation of VP-1 in tool room, run unattended.
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(3, 1, N'A', N'10', N'Soustružení hrubé', 0, 1, 1, N'A310B',
    5, 5, 5, 1, 1, 1, 1800, 240, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(1, 5, N'A', N'25', N'Elektroerozivní řezání drážky', 0, 5, 1, N'A125B',
    20, 20, 20, 1, 1, 1, 600, 1200, 0)
GO

-- Combined operation: drilling of both orders' flanges and shafts at once (bar code B0.45B).
INSERT INTO dbo.TabSdruzVyrOperace(Nazev, IDPracoviste, BarCode, TypOperace)
  VALUES(N'Vrtání sdružené 45', 3, N'B0.45B', 1)
INSERT INTO dbo.TabSdruzVyrOperaceR(IDSdruzVyrOperace, IDPrikaz, Doklad, Alt, Kusy_zive)
  VALUES(1, 2, 2, N'A', 50)
INSERT INTO dbo.TabSdruzVyrOperaceR(IDSdruzVyrOperace, IDPrikaz, Doklad, Alt, Kusy_zive)
  VALUES(1, 1, 3, N'A', 20)
GO

-- Serial numbers of order VP-1.
INSERT INTO dbo.TabVyrCisPrikaz(IDPrikaz, VyrCislo) VALUES(1, N'HRI-2026-0001')
INSERT INTO dbo.TabVyrCisPrikaz(IDPrikaz, VyrCislo) VALUES(1, N'HRI-2026-0002')
INSERT INTO dbo.TabVyrCisPrikaz(IDPrikaz, VyrCislo) VALUES(1, N'HRI-2026-0003')
GO

-- Material and by-product links: 1.2 kg of bar per shaft, 0.8 kg of plate per flange, chips back.
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(1, 1, 1, 3, N'500', 24)
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(2, 1, 1, 4, N'500', 40)
INSERT INTO dbo.TabPrVPVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(1, 1, 1, 5, N'510', 6)
GO

-- Stock documents after a booking. Order VP-4 turns 30 bearing bushings from tube (chips come
-- back) and delivers them on the assembly line; the gearbox order VP-5 takes 10 of them as
-- material, so the first 10 delivered go straight into it and the rest into stock. VP-5 assembles
-- 5 gearboxes from bushings, retaining rings (whole pieces) and grease and delivers them.
-- Goods 6 to 10; the bushing is delivered by direct transfer and receipt, the gearbox by receipt.
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Dilec, MJEvidence)
  VALUES(N'100', N'POU-030', N'Pouzdro ložiska 30 mm', 1, N'ks')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Dilec, MJEvidence)
  VALUES(N'200', N'PRE-200', N'Převodovka P200', 1, N'ks')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'500', N'TR-40X5', N'Trubka ocelová 40 x 5 mm', 1, N'm')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'520', N'KR-30', N'Pojistný kroužek 30 mm', 1, N'ks')
INSERT INTO dbo.TabKmenZbozi(SkupZbo, RegCis, Nazev1, Material, MJEvidence)
  VALUES(N'530', N'MAZ-2', N'Mazivo plastické', 1, N'kg')
INSERT INTO dbo.TabParKmZ(IDKmenZbozi, ZpusobOdvedeniDilceZVyroby, SkladNeshod)
  VALUES(6, 0, N'900')
INSERT INTO dbo.TabParKmZ(IDKmenZbozi, ZpusobOdvedeniDilceZVyroby, SkladNeshod)
  VALUES(7, 1, N'900')
GO

-- Orders 4 and 5 of the series VP.
INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, kusy_zive)
  VALUES(N'VP', 4, 30, 6, N'100', 30, 30)
INSERT INTO dbo.TabPrikaz(Rada, Prikaz, StavPrikazu, IDTabKmen, Sklad, kusy_zad, kusy_zive)
  VALUES(N'VP', 5, 30, 7, N'200', 5, 5)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S)
  VALUES(4, 1, N'A', N'10', N'Soustružení pouzdra', 0, 1, 6, N'A410B',
    30, 30, 30, 1, 1, 1, 600, 90, 0)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S, Odvadeci)
  VALUES(4, 2, N'A', N'20', N'Kontrola a odvedení pouzdra', 0, 4, 6, N'A420B',
    30, 30, 30, 1, 1, 1, 0, 30, 0, 1)
INSERT INTO dbo.TabPrPostup(IDPrikaz, Doklad, Alt, Operace, Nazev, Typ, Pracoviste, Dilec, BarCode,
    Kusy_zad, KusyPredOperaci, Kusy_zive, KVO, PocetLidi, DavkaTPV_VO, TBC_S, TAC_S, TEC_S, Odvadeci)
  VALUES(5, 1, N'A', N'10', N'Montáž převodovky', 1, 4, 7, N'A510B',
    5, 5, 5, 1, 1, 1, 900, 1200, 0, 1)
GO

-- Their links: 0.12 m of tube per bushing with 0.05 kg of chips back; per gearbox 2 bushings,
-- 2 retaining rings and 0.15 kg of grease.
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(4, 1, 1, 8, N'500', 3.6)
INSERT INTO dbo.TabPrVPVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(4, 1, 1, 5, N'510', 1.5)
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(5, 1, 1, 6, N'100', 10)
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(5, 2, 1, 9, N'500', 10)
INSERT INTO dbo.TabPrKVazby(IDPrikaz, Doklad, DokladPrPostup, nizsi, Sklad, mnoz_zad)
  VALUES(5, 3, 1, 10, N'500', 0.75)
GO
