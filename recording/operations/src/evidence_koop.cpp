// Evidence of an operation and of a cooperation (quantities and time booked in one step), and
// the assignment of a worker's external login code.
#include "konec_akce.h"
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"
#include "recording/sql/sql_literals.h"
#include "texty.h"
#include "zaznam.h"

namespace vardex {

using evidence::D;
using evidence::Fmt;

// Books every operation of the action within one write transaction, committed only after the last
// one succeeds. An exception before the commit leaves the scope without committing. Stock
// documents are generated only after the scope closes, so they run outside the booking's
// transaction.
bool TEvidence::Evidence_Frame(TVariantaEvidence Varianta) {
  const bool koop = Varianta == TVariantaEvidence::veKooperace;
  TDataAkce& DA = FStav.DA;
  const TParametryEvidence& par = FTerminal.Parametry;
  FOdezva.ShowInfo(koop ? "\rEvidence kooperace.." : "\rEvidence operace...", TZvuk::zvNone, 0,
                   true);
  // Carries the group ID that a booking returns in @IDSkupiny into the next booking, so the
  // operations of one action share one group.
  TVariant skupina;
  // With two or more operations all bookings get the same server time; a single booking passes 0.
  const TDateTime x = DA.Pocet() >= 2 ? ServerNow(FPool) : 0;
  {
    evidence::TZaznam z(FPool, Podpis(koop ? "EvidenceKooperace_Save" : "EvidenceOperace_Save"),
                        evidence::TZaznam::kZapis);
    for (int i = 0; i < DA.Pocet(); ++i) {
      TEvidOperace& eo = DA.Operace(i);
      // SQL for the defect breakdown, placed before the booking. Whether it is non-empty also
      // decides the defect code sent and is passed on to ZaevidujMzdu.
      const std::string rozpis = evidence::GetSQLRozpisZavad(eo, par, koop);
      const std::string skup = SQLIntOrNull(IfNull(skupina, TVariant::Integer(0)).AsInt64());
      std::string s = rozpis + Fmt("DECLARE @IDMzdy int, @IDSkupiny int=%s \r", {skup});
      if (koop) {
        s += Fmt(
            "EXEC @IDMzdy=UP_ETH_EvidenceKooperace @IDZam=%d, @IDPrikaz=%d, @Doklad=%d, @Alt=%s, "
            "@KusyDobre=%s, @KusySpatneOpr=%s, @KusySpatneIO=%s, @KusySpatneNeopr=%s, \r"
            "                                      @KodZavady=%s, @IPTerm=%s, @NazevTerm=%s, "
            "@IDSmeny=%s, @IDVyrCis=%s, \r"
            "                                      @CasEvidence=%s, @IDSkupiny=@IDSkupiny OUT, "
            "@IDSdruzVyrOperaceR=%s \r",
            {D(FStav.GIDZam), D(eo.IDPrikaz), D(eo.Doklad), SQLStr(eo.Alt), SQLFloat(eo.KusyDobre),
             SQLFloat(eo.SumaKusySpatneOpr()), SQLFloat(eo.SumaKusySpatneIO()),
             SQLFloat(eo.SumaKusySpatneNeopr()), evidence::KodZavadyProBooking(eo, rozpis),
             SQLStr(FTerminal.IP), SQLStr(FTerminal.Nazev), SQLIntOrNull(FStav.GIDSmeny),
             SQLIntOrNull(eo.IDVyrCis), SQLDateTimeOrNull(x), SQLIntOrNull(eo.IDSdruzVyrOperaceR)});
      } else {
        // Own work also sends the time, the machine, the people and the parallel-operation counts,
        // together with this operation's norm time (ratio C) and the list's total (ratio J).
        s += Fmt(
            "EXEC @IDMzdy=UP_ETH_EvidenceOperace @IDZam=%d, @Cas_S=%d, @IDPrikaz=%d, @Doklad=%d, "
            "@Alt=%s, @KusyDobre=%s, @KusySpatneOpr=%s, @KusySpatneIO=%s, @KusySpatneNeopr=%s, \r"
            "                                    @KodZavady=%s, @TBCOnlyOne=%d, @IPTerm=%s, "
            "@NazevTerm=%s, @TypEvidMnoz_Kusy=%d, @IDStroje=%s, \r"
            "                                    @SkutecnyPocetSoubeznychOperaci=%d, "
            "@SkutecnyPocetLidi=%d, @IDSmeny=%s, @IDVyrCis=%s, @CasEvidence=%s, \r"
            "                                    @IDSkupiny=@IDSkupiny OUT, "
            "@IDSdruzVyrOperaceR=%s, @PomerSdruzeniC=%s, @PomerSdruzeniJ=%s \r",
            {D(FStav.GIDZam),
             D(DA.EvidCas_S),
             D(eo.IDPrikaz),
             D(eo.Doklad),
             SQLStr(eo.Alt),
             SQLFloat(eo.KusyDobre),
             SQLFloat(eo.SumaKusySpatneOpr()),
             SQLFloat(eo.SumaKusySpatneIO()),
             SQLFloat(eo.SumaKusySpatneNeopr()),
             evidence::KodZavadyProBooking(eo, rozpis),
             par.TBCJedenkrat ? "1" : "0",
             SQLStr(FTerminal.IP),
             SQLStr(FTerminal.Nazev),
             par.EvidovaneMnozstvi == 0 ? "1" : "0",
             SQLIntOrNull(DA.Stroj_ID),
             D(DA.SkutecnyPocetSoubeznychOperaci),
             D(DA.SkutecnyPocetLidi),
             SQLIntOrNull(FStav.GIDSmeny),
             SQLIntOrNull(eo.IDVyrCis),
             SQLDateTimeOrNull(x),
             SQLIntOrNull(eo.IDSdruzVyrOperaceR),
             SQLFloat(DA.GetPomerSdruzeniC(i)),
             SQLFloat(DA.GetPomerSdruzeniJ())});
      }
      // The last statement returns the wage record and group IDs that ZaevidujMzdu reads.
      s += "SELECT @IDMzdy, @IDSkupiny ";
      eo.IDMzdy = evidence::ZaevidujMzdu(z.SQL(), s, !rozpis.empty(), skupina);
    }
    z.Commit();
  }
  // Runs once per booked operation after the commit, using the IDMzdy set above; an exception from
  // here no longer undoes the booking.
  for (const auto& eo : DA.SeznamEvidOperaci) GenerovaniDokladuOZ(*eo);
  FOdezva.SetPopisStavu("Úspěšně zaevidováno.");
  FOdezva.ShowInfo(koop ? "\rKooperace byla zaevidována." : "\rOperace byla zaevidována.",
                   TZvuk::zvOk, 2000, true);
  return true;
}

bool TEvidence::EvidenceOperace_Save() {
  return evidence::SKoncemAkce(FOdezva,
                               [&] { return Evidence_Frame(TVariantaEvidence::veOperace); });
}

bool TEvidence::EvidenceKooperace_Save() {
  return evidence::SKoncemAkce(FOdezva,
                               [&] { return Evidence_Frame(TVariantaEvidence::veKooperace); });
}

// An empty code is sent as NULL, which removes the worker's code; if the call does not throw, the
// result is true.
bool TEvidence::PrirazeniExtKodu(const std::string& Kod) {
  FPool.ExecProcSQL("UP_ETH_PrirazeniExtKodu",
                    {FStav.GIDZam, Kod.empty() ? TVariant::Null() : TVariant::String(Kod)},
                    Podpis("PrirazeniExtKodu"));
  FOdezva.ShowInfo(Kod.empty() ? "\rKód odebrán." : "\rKód přiřazen.", TZvuk::zvOk, 2000, true);
  return true;
}

}  // namespace vardex
