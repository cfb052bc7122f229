// End of operations: the normal end, the end of unattended operations, the switches into and out
// of unattended running, and the takeover of another worker's operation.
#include "konec_akce.h"
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"
#include "zaznam.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

namespace {

// Flags the wage record @IDMzdy as unattended in the extension table, updating its row or
// inserting one.
const char* const kOznacBP =
    "    if exists(Select * From TabPrikazMzdyAZmetky_EXT Where ID=@IDMzdy) \r"
    "      Update TabPrikazMzdyAZmetky_EXT SET _BezobProvoz=1 Where ID=@IDMzdy \r"
    "    else \r"
    "      Insert into TabPrikazMzdyAZmetky_EXT(ID,_BezobProvoz) Values(@IDMzdy,1) \r";

// The same update-or-insert, setting the forced-end flag for a takeover.
const char* const kOznacNucene =
    "if exists(Select * From TabPrikazMzdyAZmetky_EXT Where ID=@IDMzdy) \r"
    "  update TabPrikazMzdyAZmetky_EXT SET _NuceneUkonceni=1 Where ID=@IDMzdy \r"
    "else \r"
    "  Insert into TabPrikazMzdyAZmetky_EXT(ID,_NuceneUkonceni) Values(@IDMzdy,1) \r";

// Restores the session's worker when the takeover is done with the previous owner's rows.
class TObnovZam {
 public:
  // Saves the worker on construction; the destructor puts it back even when the end batches throw.
  explicit TObnovZam(TStavEvidence& s) : FStav(s), FZam(s.GIDZam) {}
  ~TObnovZam() { FStav.GIDZam = FZam; }
  TObnovZam(const TObnovZam&) = delete;
  TObnovZam& operator=(const TObnovZam&) = delete;

 private:
  TStavEvidence& FStav;
  int32_t FZam;
};

}  // namespace

bool TEvidence::BezMnozstvi(TVariantaUkonceni Varianta) {
  return Varianta == TVariantaUkonceni::vuBezObsluhy || Varianta == TVariantaUkonceni::vuDoBP ||
         Varianta == TVariantaUkonceni::vuZBP;
}

TFazeUkonceni TEvidence::VratFazi_UkoncitOperaci() {
  // Cleared first, so only a server answer of 1 leaves unattended running set for the end.
  FStav.BezObsluznyProvoz = false;
  const std::string joins = evidence::SpojeniPracoviste("            ", false);
  // The server answers 0 when the workplace is not unattended. It answers 1 when the workplace is
  // unattended, this worker has no attended row there and some unattended row runs for any worker;
  // it answers 2 otherwise.
  const std::string s =
      "\rDeclare @BP BIT, @existZOvBP BIT, @existZObezBP BIT, @IDCP INT, @Ret INT, @IDZam INT \r" +
      Fmt("SET @IDCP=%d \r", {D(FStav.GIDPracov)}) + Fmt("SET @IDZam=%d \r", {D(FStav.GIDZam)}) +
      "Select @BP=isnull(PE._BezobProvoz,0) \r"
      "  From TabCPraco P \r"
      "  Left outer join TabCPraco_EXT PE ON P.ID=PE.ID \r"
      "  Where P.ID = @IDCP \r"
      "IF exists(Select * \r"
      "            From Norvik_TermETH T \r" +
      joins +
      "            Where CP.ID = @IDCP AND ((T.BezobProvoz is null)OR(T.BezobProvoz=0)) AND "
      "T.IDKolegy is null AND T.IDZam=@IDZam \r"
      "          )\r"
      "  SET @existZObezBP=1 \r"
      "ELSE SET @existZObezBP=0 \r"
      "IF exists(Select * \r"
      "            From Norvik_TermETH T \r" +
      joins +
      "            Where CP.ID = @IDCP AND T.BezobProvoz=1 AND T.IDKolegy is null \r"
      "          )\r"
      "  SET @existZOvBP=1 \r"
      "ELSE SET @existZOvBP=0 \r"
      "IF @BP=0 SET @Ret=0 \r"
      "ELSE \r"
      "  IF ((@existZOvBP=1) AND (@existZObezBP=0)) SET @Ret=1 \r"
      "  ELSE \r"
      "    SET @Ret=2 \r"
      "Select @Ret";
  TVariant ret;
  FPool.SELECT(s, {&ret}, Podpis("VratFazi_UkoncitOperaci"));
  // A Null answer counts as 0.
  const int64_t r = ret.IsNullOrEmpty() ? 0 : ret.AsInt64();
  // A single operation goes straight to an input step, while several go to the operation list. For
  // example, answer 0 with one operation gives fuKusyDobre, or fuVyrCislo when serial numbers are
  // on; answer 1 with one operation gives fuCasStroje.
  const bool jedna = FStav.GPocet_ZahajeniUkonceniOperace == 1;
  if (r == 1) {
    FStav.BezObsluznyProvoz = true;
    return jedna ? TFazeUkonceni::fuCasStroje : TFazeUkonceni::fuOperace;
  }
  if (r == 2) return TFazeUkonceni::fuVyber;
  if (!jedna) return TFazeUkonceni::fuOperace;
  return FTerminal.Parametry.VyrobniCislo == 0 ? TFazeUkonceni::fuKusyDobre
                                               : TFazeUkonceni::fuVyrCislo;
}

bool TEvidence::KontrolaNaBP() {
  FOdezva.ShowInfo("\rKontrola B.P...", TZvuk::zvNone, 0, true);
  TDataAkce& DA = FStav.DA;
  // Only reads. A transaction is opened only when more than one operation is loaded, and the
  // result is true if any loaded start row has BezobProvoz 1.
  evidence::TZaznam z(FPool, Podpis("KontrolaNaBP"), DA.Pocet() > 1);
  int64_t suma = 0;
  for (const auto& eo : DA.SeznamEvidOperaci) {
    int64_t pocet = 0;
    z.SQL().SELECT(Fmt("Select Count(*) \r  From Norvik_TermETH T \r  Where T.BezobProvoz=1 AND "
                       "T.ID=%d \r  ",
                       {D(eo->LastIDAkce)}),
                   {&pocet});
    suma += pocet;
  }
  z.Commit();
  return suma > 0;
}

// The end batches of every loaded operation, one transaction.
void TEvidence::UkonceniOper_Zapis(TVariantaUkonceni Varianta) {
  TDataAkce& DA = FStav.DA;
  const TParametryEvidence& par = FTerminal.Parametry;
  const bool prevzeti = Varianta == TVariantaUkonceni::vuPrevzeti;
  const bool zBP = Varianta == TVariantaUkonceni::vuZBP;
  const bool nulove = BezMnozstvi(Varianta);
  TVariant skupina;
  // The rows share one time only when two or more operations are loaded.
  const TDateTime x = DA.Pocet() >= 2 ? ServerNow(FPool) : 0;

  evidence::TZaznam z(FPool, Podpis(prevzeti ? "ZahajeniOper_Save_Prevziti" : "UkonceniOper_Save"),
                      evidence::TZaznam::kZapis);
  for (int i = 0; i < DA.Pocet(); ++i) {
    TEvidOperace& eo = DA.Operace(i);
    // A takeover books the end under the row's owner. A missing owner gives 0, and TObnovZam in
    // the caller restores the session's worker afterwards.
    if (prevzeti) {
      TVariant vlastnik;
      z.SQL().SELECT(
          Fmt("SELECT T.IDZam \r  FROM Norvik_TermETH T \r  WHERE T.ID=%d ", {D(eo.LastIDAkce)}),
          {&vlastnik});
      FStav.GIDZam = static_cast<int32_t>(vlastnik.IsNullOrEmpty() ? 0 : vlastnik.AsInt64());
    }
    const std::string rozpis = evidence::GetSQLRozpisZavad(eo, par, false);
    const std::string skup = SQLIntOrNull(IfNull(skupina, TVariant::Integer(0)).AsInt64());

    std::string s = rozpis;
    // When switching out of unattended running, the start row's ID is passed through the variable
    // @LastIDAkce; otherwise it is written into the EXEC directly.
    if (zBP) {
      s += Fmt("DECLARE @IDMzdy int, @IDSkupiny int=%s, @LastIDAkce int=%d \r",
               {skup, D(eo.LastIDAkce)});
      s += "EXEC @IDMzdy=UP_ETH_UkonceniOperace @GLastIDAkce=@LastIDAkce, ";
    } else {
      s += Fmt("DECLARE @IDMzdy int, @IDSkupiny int=%s \r", {skup});
      s += Fmt("EXEC @IDMzdy=UP_ETH_UkonceniOperace @GLastIDAkce=%d, ", {D(eo.LastIDAkce)});
    }
    // The unattended end and both switches book zero pieces of every kind. A takeover books zero
    // good pieces but the rejects as entered. When a breakdown table exists, the defect code goes
    // as NULL.
    s +=
        Fmt("@KusyDobre=%s, @KusySpatneOpr=%s, @KusySpatneIO=%s, @KusySpatneNeopr=%s, "
            "@KodZavady=%s, @TBCOnlyOne=%d, @KalendarPreruseni=%s, \r",
            {(nulove || prevzeti) ? "0" : SQLFloat(eo.KusyDobre),
             nulove ? "0" : SQLFloat(eo.SumaKusySpatneOpr()),
             nulove ? "0" : SQLFloat(eo.SumaKusySpatneIO()),
             nulove ? "0" : SQLFloat(eo.SumaKusySpatneNeopr()),
             evidence::KodZavadyProBooking(eo, rozpis), par.TBCJedenkrat ? "1" : "0",
             SQLStrOrNull(par.KalendarPreruseni)});
    s +=
        Fmt("                                    @IPTerm=%s, @NazevTerm=%s, @TypEvidMnoz_Kusy=%d, "
            "@SkutecnyPocetSoubeznychOperaci=%d, @SkutecnyPocetLidi=%d, @IDSmeny=%s, @IDVyrCis=%s, "
            "\r",
            {SQLStr(FTerminal.IP), SQLStr(FTerminal.Nazev), par.EvidovaneMnozstvi == 0 ? "1" : "0",
             D(DA.SkutecnyPocetSoubeznychOperaci), D(DA.SkutecnyPocetLidi),
             SQLIntOrNull(FStav.GIDSmeny), SQLIntOrNull(eo.IDVyrCis)});
    const std::string pomerC = SQLFloat(DA.GetPomerSdruzeniC(i));
    const std::string pomerJ = SQLFloat(DA.GetPomerSdruzeniJ());
    if (prevzeti) {
      s +=
          Fmt("                                    @CasDo=%s, @IDSkupiny=@IDSkupiny OUT, "
              "@PomerSdruzeniC=%s, @PomerSdruzeniJ=%s \r",
              {SQLDateTimeOrNull(x), pomerC, pomerJ});
    } else {
      // Only a non-takeover end passes machine time: EvidCas_S when the session records machine
      // time, else NULL.
      s += Fmt(
          "                                    @CasDo=%s, @IDSkupiny=@IDSkupiny OUT, "
          "@PomerSdruzeniC=%s, @PomerSdruzeniJ=%s, @SkCasS=%s \r",
          {SQLDateTimeOrNull(x), pomerC, pomerJ, FStav.GCasEvidStroje ? D(DA.EvidCas_S) : "NULL"});
    }
    // Switching into unattended running marks the wage record only if the start row is flagged
    // unattended; switching out of it always marks it; a takeover marks the forced end.
    switch (Varianta) {
      case TVariantaUkonceni::vuDoBP:
        s += Fmt("if(Select T.BezobProvoz From Norvik_TermETH T Where T.ID=%d)=1 \r",
                 {D(eo.LastIDAkce)});
        s += std::string("  begin \r") + kOznacBP + "  end \r";
        break;
      case TVariantaUkonceni::vuZBP:
        s += std::string("  begin \r") + kOznacBP + "  end \r";
        break;
      case TVariantaUkonceni::vuPrevzeti:
        s += kOznacNucene;
        break;
      default:
        break;
    }
    s += "SELECT @IDMzdy, @IDSkupiny ";
    // ZaevidujMzdu runs the batch and stores the returned group in skupina for the next operation.
    // It drops #TabRozpisZavad when a breakdown was built and throws EEvidence when no wage record
    // came back, which rolls back every end in this transaction.
    eo.IDMzdy = evidence::ZaevidujMzdu(z.SQL(), s, !rozpis.empty(), skupina);
  }
  z.Commit();
}

void TEvidence::UkonceniOper_Doklady(TVariantaUkonceni Varianta) {
  // The documents follow what was booked, not what the dialog holds: the unattended end and the
  // switches book no quantities, the takeover no good pieces.
  for (const auto& eo : FStav.DA.SeznamEvidOperaci) {
    // Works on a copy, so the session's operation keeps what the worker entered.
    // LastIndexRozpisuZmetku 0 leaves the breakdown rejects out of the documents.
    TEvidOperace zaevidovano = *eo;
    if (BezMnozstvi(Varianta)) {
      zaevidovano.KusyDobre = 0;
      zaevidovano.LastIndexRozpisuZmetku = 0;
    } else if (Varianta == TVariantaUkonceni::vuPrevzeti) {
      zaevidovano.KusyDobre = 0;
    }
    GenerovaniDokladuOZ(zaevidovano);
  }
}

bool TEvidence::UkonceniOper_Frame(TVariantaUkonceni Varianta, const char* Text) {
  FOdezva.ShowInfo("\rEvidence operace...", TZvuk::zvNone, 0, true);
  // The ends are committed before the documents and before the restart. The restart writes in a
  // transaction of its own, so if it fails, the committed ends stay.
  UkonceniOper_Zapis(Varianta);
  UkonceniOper_Doklady(Varianta);
  // After a switch the operations start again at once: into unattended running with the new rows
  // flagged, or out of it without the flag.
  if (Varianta == TVariantaUkonceni::vuDoBP)
    ZahajeniOper_Zapis(TZahajeni::zhRestartDoBP);
  else if (Varianta == TVariantaUkonceni::vuZBP)
    ZahajeniOper_Zapis(TZahajeni::zhRestart);
  FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
  FOdezva.ShowInfo(Text, TZvuk::zvOk, 2000, true);
  return true;
}

bool TEvidence::UkonceniOper_Save() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    // The variant follows the flag that VratFazi_UkoncitOperaci left. GCasEvidStroje is cleared
    // only after the end has succeeded.
    const bool r = UkonceniOper_Frame(
        FStav.BezObsluznyProvoz ? TVariantaUkonceni::vuBezObsluhy : TVariantaUkonceni::vuNormalni,
        "\rOperace byla ukončena.");
    FStav.GCasEvidStroje = false;
    return r;
  });
}

bool TEvidence::UkonceniOper_Save_BezObsluznyProvoz() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    return UkonceniOper_Frame(TVariantaUkonceni::vuBezObsluhy, "\rOperace byla ukončena.");
  });
}

bool TEvidence::UkonceniOper_Save_PrepnutiDoBP() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    return UkonceniOper_Frame(TVariantaUkonceni::vuDoBP, "\rPřepnutí do B.P. proběhlo úspěšně.");
  });
}

bool TEvidence::UkonceniOper_Save_PrepnutiZBP() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    return UkonceniOper_Frame(TVariantaUkonceni::vuZBP, "\rPřepnutí z B.P. proběhlo úspěšně.");
  });
}

bool TEvidence::ZahajeniOper_Save_Prevziti() {
  const int32_t zam = FStav.GIDZam;
  // The result is discarded. A failure propagates out of this method after KonecAkce, and the
  // start below is then not tried.
  evidence::SKoncemAkce(FOdezva, [&] {
    // The previous owner is the session's worker only while his rows are ended.
    TObnovZam obnov(FStav);
    FOdezva.ShowInfo("\rEvidence operace...", TZvuk::zvNone, 0, true);
    UkonceniOper_Zapis(TVariantaUkonceni::vuPrevzeti);
    UkonceniOper_Doklady(TVariantaUkonceni::vuPrevzeti);
    return true;
  });
  FStav.GIDZam = zam;
  // Zeroed so the new start rows pass 0 as @GLastIDAkce. The start is a second recording with its
  // own transaction and KonecAkce, so if it fails, the previous owner's rows stay ended.
  for (auto& eo : FStav.DA.SeznamEvidOperaci) eo->LastIDAkce = 0;
  if (!ZahajeniOper_Save_Bez_Info()) return false;
  FOdezva.SetPopisStavu("Úspěšně zaevidováno převzetí.");
  FOdezva.ShowInfo("\rOperace převzata.", TZvuk::zvOk, 2000, true);
  return true;
}

}  // namespace vardex
