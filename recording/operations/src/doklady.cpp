// Stock documents after a booking: the host's issue and receipt documents made, and posted when
// the terminal asks for it, for what one operation booked. The generation runs in the system's
// procedures; each call borrows a connection for itself, outside the booking's transaction.
#include "recording/operations/evidence.h"
#include "recording/sql/multi_thread_sql.h"

namespace vardex {

namespace {

constexpr const char* kVydej = "\rVýdej materiálů...";
constexpr const char* kVedlejsi = "\rPříjem vedlejších produktů...";
constexpr const char* kZmetky = "\rPříjem zmetků...";
constexpr const char* kPrevod = "\rPřímý převod...";
constexpr const char* kPrijem = "\rPříjem z výroby...";
constexpr const char* kRealizace = "\r  Realizace...";
constexpr const char* kNezdar = "  :-(";
constexpr int kZobrazeniNezdaru = 300;  // ms

// Typ of the generated documents (TypGen of the host's link from the wage record).
constexpr int kTypVydej = 0;
constexpr int kTypVedlejsi = 1;
constexpr int kTypPrijem = 2;
constexpr int kTypZmetky = 4;

}  // namespace

void TEvidence::GenerovaniDokladuOZ(const TEvidOperace& EO) {
  if (EO.IDMzdy <= 0) return;
  const TParametryDokladu& par = FTerminal.Parametry.Doklady;
  const std::string podpis = Podpis("GenerovaniDokladuOZ");
  const double dobre = EO.KusyDobre;
  const double opravitelne = EO.SumaKusySpatneOpr();
  const double neopravitelne = EO.SumaKusySpatneNeopr();

  // The procedures make and post each document once per booking: a call whose reply was lost
  // may be made again.
  auto volej = [&](const char* procedura, const TSQLValues& hodnoty) {
    try {
      return FPool.ExecProcSQL(procedura, hodnoty, podpis);
    } catch (const ESQLOutcomeUnknown&) {
      return FPool.ExecProcSQL(procedura, hodnoty, podpis);
    }
  };
  // A generation answers the number of documents made; its failure is raised on.
  auto generuj = [&](const char* text, const char* procedura, const TSQLValues& hodnoty) {
    FOdezva.ShowInfo(text, TZvuk::zvNone, 0, true);
    return volej(procedura, hodnoty);
  };
  // Posts the documents of one kind; false when the posting failed, which the terminal shows.
  auto realizuj = [&](const std::string& text, int typGen) {
    FOdezva.ShowInfo(text + kRealizace, TZvuk::zvNone, 0, true);
    try {
      volej("UP_ETH_RealDokladuOZNaOperaci", {EO.IDMzdy, typGen});
    } catch (const std::exception&) {
      // The documents stay generated and unposted; the booking stands.
      FOdezva.ShowInfo(text + kRealizace + kNezdar, TZvuk::zvNone, kZobrazeniNezdaru, false);
      return false;
    }
    return true;
  };

  bool nezdarRealizace = false;  // holds back the posting of the finished part's receipt
  if (opravitelne + dobre + neopravitelne > 0 && (par.VydejkaMaterialu || par.VydejkaPolotovaru)) {
    const int n = generuj(kVydej, "UP_ETH_VydejMatPolNaOperaci",
                          {EO.IDMzdy, par.VydejkaMaterialu, par.VydejkaPolotovaru});
    if (par.RealizovatVydejky && n > 0) {
      if (!realizuj(kVydej, kTypVydej)) {
        nezdarRealizace = true;
      } else if (opravitelne + neopravitelne > 0) {
        try {
          volej("hp_ZmenaStavuMezdAZmetku", {EO.IDMzdy, TVariant::Null(), 0});
        } catch (const std::exception&) {
          // The issue is posted; the host moves the record's state on its own later.
        }
      }
    }
  }
  if (dobre > 0 && par.PrijemkaVedlProduktu) {
    const int n = generuj(kVedlejsi, "UP_ETH_PrijemVedProdZOperace", {EO.IDMzdy});
    if (par.RealizovatPrijemkuVedlProduktu && n > 0)
      nezdarRealizace |= !realizuj(kVedlejsi, kTypVedlejsi);
  }
  if (neopravitelne > 0 && par.PrijemkaZmetku) {
    const int n = generuj(kZmetky, "UP_ETH_PrijemZmetkuZOperace", {EO.IDMzdy});
    if (par.RealizovatPrijemkuZmetku && n > 0) realizuj(kZmetky, kTypZmetky);
  }
  if (dobre <= 0 || !EO.Odvadeci) return;
  const int zpusob = EO.ZpusobOdvedeniDilceZVyroby;
  if (par.PrimyPrevod && (zpusob == 0 || zpusob == 2))
    generuj(kPrevod, "UP_ETH_PrimyPrevodVyrobkuZOdvadeciOperace", {EO.IDMzdy});
  if (par.PrijemkaNaSklad && zpusob < 2) {
    const int n = generuj(kPrijem, "UP_ETH_PrijemVyrobkuZOdvadeciOperace", {EO.IDMzdy});
    if (par.RealizovatPrijemkuNaSklad && n > 0 && !nezdarRealizace) realizuj(kPrijem, kTypPrijem);
  }
}

}  // namespace vardex
