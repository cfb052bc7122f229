// Downtimes (general, or on the running operations they interrupt) and the cancellation of a
// started operation.
#include "konec_akce.h"
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"
#include "zaznam.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

// The downtime start or end rows of every loaded operation, one transaction.
void TEvidence::ProstojeSeznamu(bool Zahajeni, const std::string& aKodProstoje) {
  // Writes the downtime start or end row of each loaded operation inside one transaction, so
  // either every operation gets its row or none does.
  TDataAkce& DA = FStav.DA;
  TVariant skupina;
  // With two or more operations, the server clock is read once and every row gets that same time;
  // with one operation, x stays 0 and is passed to SQLDateTimeOrNull unchanged.
  const TDateTime x = DA.Pocet() >= 2 ? ServerNow(FPool) : 0;
  // kZapis opens a transaction holding a fresh token row; if any operation's batch throws, the
  // destructor rolls back the rows written so far.
  evidence::TZaznam z(FPool, Podpis(Zahajeni ? "ZahajeniProstoje" : "UkonceniProstoje"),
                      evidence::TZaznam::kZapis);
  for (const auto& eo : DA.SeznamEvidOperaci) {
    // skupina starts empty, so the first batch passes 0 through IfNull. Each batch returns
    // @IDSkupiny into skupina, so a group 57 created by the first row is passed to the second and
    // later rows.
    const std::string skup = SQLIntOrNull(IfNull(skupina, TVariant::Integer(0)).AsInt64());
    std::string s;
    if (Zahajeni)
      s = Fmt(
          "DECLARE @IDSkupiny int=%s \rEXEC UP_ETH_ZahajeniProstoje @IDZam=%d, @GLastIDAkce=%d, "
          "@Prostoj=%s, @IPTerm=%s, @NazevTerm=%s, @IDSmeny=%s, @CasOd=%s, @IDSkupiny=@IDSkupiny "
          "OUT \rSELECT @IDSkupiny ",
          {skup, D(FStav.GIDZam), D(eo->LastIDAkce), SQLStr(aKodProstoje), SQLStr(FTerminal.IP),
           SQLStr(FTerminal.Nazev), SQLIntOrNull(FStav.GIDSmeny), SQLDateTimeOrNull(x)});
    else
      s =
          Fmt("DECLARE @IDSkupiny int=%s \rEXEC UP_ETH_UkonceniProstoje @GLastIDAkce=%d, "
              "@KalendarPreruseni=%s, @IPTerm=%s, @NazevTerm=%s, @IDSmeny=%s, @CasDo=%s, "
              "@IDSkupiny=@IDSkupiny OUT \rSELECT @IDSkupiny ",
              {skup, D(eo->LastIDAkce), SQLStrOrNull(FTerminal.Parametry.KalendarPreruseni),
               SQLStr(FTerminal.IP), SQLStr(FTerminal.Nazev), SQLIntOrNull(FStav.GIDSmeny),
               SQLDateTimeOrNull(x)});
    z.SQL().SELECT(s, {&skupina});
  }
  z.Commit();
}

bool TEvidence::ZahajeniProstoje(const std::string& aKodProstoje,
                                 const std::string& aNazevProstoje) {
  return evidence::SKoncemAkce(FOdezva, [&] {
    // When operations are loaded, their rows are written directly. With none loaded, a false
    // NactiSeznamLastIDSkupin(-1) means a general downtime; otherwise each listed group is loaded
    // and interrupted in turn.
    if (FStav.DA.Pocet() > 0) {
      ProstojeSeznamu(true, aKodProstoje);
    } else if (!NactiSeznamLastIDSkupin(-1)) {
      // Nothing runs: a general downtime, tied to no operation.
      evidence::TZaznam z(FPool, Podpis("ZahajeniProstoje"), evidence::TZaznam::kZapis);
      // Null goes in as @GLastIDAkce, and a shift ID of 0 or below is sent as Null.
      z.SQL().ExecProcSQL(
          "UP_ETH_ZahajeniProstoje",
          {FStav.GIDZam, TVariant::Null(), aKodProstoje, FTerminal.IP, FTerminal.Nazev,
           FStav.GIDSmeny > 0 ? TVariant::Integer(FStav.GIDSmeny) : TVariant::Null()});
      z.Commit();
    } else {
      // The loop runs over a copy, so changes that NactiOperaci makes to FStav cannot change which
      // groups are visited. std::stol throws on an entry that is not a number, and SKoncemAkce
      // then ends the action and rethrows.
      const std::vector<std::string> skupiny = FStav.SeznamLastIDSkupin;
      for (const std::string& sk : skupiny) {
        // Each group is interrupted by a downtime group of its own.
        if (NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcOnlyReadForID, 0, "",
                         static_cast<int32_t>(std::stol(sk))))
          ProstojeSeznamu(true, aKodProstoje);
      }
    }
    FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
    FOdezva.ShowInfo("Prostoj\r\"" + FOdezva.SText(aNazevProstoje, -2) + "\" byl zahájen.",
                     TZvuk::zvOk, 2000, true);
    return true;
  });
}

bool TEvidence::UkonceniProstoje() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    if (FStav.DA.Pocet() > 0) {
      ProstojeSeznamu(false, "");
    } else if (NactiSeznamLastIDSkupin(20)) {
      const std::vector<std::string> skupiny = FStav.SeznamLastIDSkupin;
      for (const std::string& sk : skupiny) {
        if (NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcOnlyReadForID, 0, "",
                         static_cast<int32_t>(std::stol(sk))))
          ProstojeSeznamu(false, "");
      }
    }
    FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
    FOdezva.ShowInfo("\rProstoj byl ukončen.", TZvuk::zvOk, 2000, true);
    return true;
  });
}

bool TEvidence::ZruseniAktualniOper() {
  return evidence::SKoncemAkce(FOdezva, [&] {
    TDataAkce& DA = FStav.DA;
    {
      evidence::TZaznam z(FPool, Podpis("ZruseniAktualniOper"), evidence::TZaznam::kZapis);
      for (const auto& eo : DA.SeznamEvidOperaci) {
        // Checks and cancellations share one transaction: if the check for any operation raises
        // its error, z's destructor rolls back the cancellations already made for the other
        // operations.
        z.SQL().ExecSQL(evidence::KontrolaBeziciAkce(eo->LastIDAkce));
        z.SQL().ExecProcSQL("UP_ETH_ZruseniAktualOperace", {FStav.GIDZam, eo->LastIDAkce});
      }
      z.Commit();
    }
    FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
    FOdezva.ShowInfo("\rZahájení opereace bylo zrušeno.", TZvuk::zvOk, 2000, true);
    return true;
  });
}

}  // namespace vardex
