// Start of operations and the choice between start and takeover.
#include "konec_akce.h"
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"
#include "zaznam.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

TFazeZahajeni TEvidence::VratFazi_ZahjitOperaci() {
  // The server answers 0 when a start row runs at this workplace for any worker (colleague rows
  // excluded) and the workplace allows concurrent operations. It answers 1 when one runs and the
  // workplace does not allow that, and 2 when none runs.
  const std::string s = "\rDeclare @SoubehP BIT, @existZO BIT, @IDCP INT, @Ret INT \r" +
                        Fmt("SET @IDCP=%d \r", {D(FStav.GIDPracov)}) +
                        "Select @SoubehP=isnull(PE._SoubehOpPrac,0) \r"
                        "  From TabCPraco P \r"
                        "  Left outer join TabCPraco_EXT PE ON P.ID=PE.ID \r"
                        "  Where P.ID = @IDCP \r"
                        "IF exists(Select * \r"
                        "            From Norvik_TermETH T \r" +
                        evidence::SpojeniPracoviste("            ", false) +
                        "            Where CP.ID = @IDCP and T.IDKolegy is null \r"
                        "          )\r"
                        "  SET @existZO=1 \r"
                        "ELSE SET @existZO=0 \r"
                        "IF ((@existZO=1) AND (@SoubehP=1)) SET @Ret=0 \r"
                        "ELSE \r"
                        "  IF (@existZO=1) AND (@SoubehP=0) SET @Ret=1 \r"
                        "  ELSE SET @Ret=2 \r"
                        "Select @Ret";
  TVariant ret;
  FPool.SELECT(s, {&ret}, Podpis("VratFazi_ZahjitOperaci"));
  // A Null answer becomes -1, which clears ZahPrev and leads to the confirmation phase.
  const int64_t r = ret.IsNullOrEmpty() ? -1 : ret.AsInt64();
  switch (r) {
    case 0:
      // Concurrent operations are allowed here, so the worker chooses between a start and a
      // takeover.
      FStav.ZahPrev = kZahajPrev;
      return TFazeZahajeni::fzVyber;
    case 1:
      // A running operation that may not run alongside another leaves the takeover as the choice.
      FStav.ZahPrev = kPrevzeti;
      return TFazeZahajeni::fzOperace;
    case 2:
      FStav.ZahPrev = kZahajeni;
      return TFazeZahajeni::fzOperace;
    default:
      FStav.ZahPrev.clear();
      return TFazeZahajeni::fzPotvrzeni;
  }
}

// The start rows of every loaded operation, one transaction. A restart after a switch interrupts
// nothing; with BezObsluhy it marks the new start rows as unattended.
void TEvidence::ZahajeniOper_Zapis(TZahajeni Druh) {
  // Any restart passes 0 as @GLastIDAkce instead of the operation's last start row.
  const bool restart = Druh != TZahajeni::zhNove;
  const bool BezObsluhy = Druh == TZahajeni::zhRestartDoBP;
  TDataAkce& DA = FStav.DA;
  TVariant skupina;  // Null: the first row starts the group
  // Read once for two or more operations so that their rows share one time; a single operation
  // passes 0.
  const TDateTime x = DA.Pocet() >= 2 ? ServerNow(FPool) : 0;
  evidence::TZaznam z(FPool, Podpis("ZahajeniOper_Save"), evidence::TZaznam::kZapis);
  for (const auto& eo : DA.SeznamEvidOperaci) {
    const std::string s = Fmt(
        std::string("DECLARE @IDSkupiny int=%s \rEXEC UP_ETH_ZahajeniOperace @IDZam=%d, "
                    "@GLastIDAkce=%s, @IDPrikaz=%d, @Doklad=%d, @Alt=%s, @IPTerm=%s, "
                    "@NazevTerm=%s, @IDStroje=%s, @IDSmeny=%s, @CasOd=%s, @IDSkupiny=@IDSkupiny "
                    "OUT, @IDSdruzVyrOperaceR=%s \r") +
            // Every start row of the group is marked, not only the group's first one.
            (BezObsluhy ? "Update Norvik_TermETH SET BezobProvoz=1 Where IDSkupiny=@IDSkupiny \r"
                        : "") +
            "SELECT @IDSkupiny ",
        {SQLIntOrNull(IfNull(skupina, TVariant::Integer(0)).AsInt64()), D(FStav.GIDZam),
         SQLIntOrNull(restart ? 0 : eo->LastIDAkce), D(eo->IDPrikaz), D(eo->Doklad),
         SQLStr(eo->Alt), SQLStr(FTerminal.IP), SQLStr(FTerminal.Nazev), SQLIntOrNull(DA.Stroj_ID),
         SQLIntOrNull(FStav.GIDSmeny), SQLDateTimeOrNull(x), SQLIntOrNull(eo->IDSdruzVyrOperaceR)});
    // The returned @IDSkupiny feeds the next row, so the first row creates the group and the
    // others join it. When flagging unattended, each batch's update covers every row of the group
    // written so far.
    z.SQL().SELECT(s, {&skupina});
  }
  z.Commit();
}

bool TEvidence::ZahajeniOper_Save() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    // A fresh start: each row passes its operation's LastIDAkce.
    ZahajeniOper_Zapis(TZahajeni::zhNove);
    FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
    FOdezva.ShowInfo("\rOperace byla zahájena.", TZvuk::zvOk, 2000, true);
    return true;
  });
}

bool TEvidence::ZahajeniOper_Save_Bez_Info() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    // The same write as ZahajeniOper_Save but without the message; the takeover shows its own
    // message after calling it.
    ZahajeniOper_Zapis(TZahajeni::zhNove);
    FOdezva.SetPopisStavu("Úspěšně zaevidováno převzetí.");
    return true;
  });
}

}  // namespace vardex
