/*
 * Sums an operation's bad pieces over its per-defect breakdown, keeps the list of operations of
 * one action together with the index of the current one, and derives the norm-time ratios sent
 * with grouped bookings. The breakdown arrays are read from index 1 up to LastIndexRozpisuZmetku,
 * capped at kMaxRozpisZmetku, so slot 0 is never counted. GetPomerSdruzeniC gives one operation's
 * norm time and GetPomerSdruzeniJ the total over the list; both return 1.0 for fewer than two
 * operations or for a type above 1.
 */
#include "recording/operations/evid_operace.h"

#include <string>

namespace vardex {

namespace {

// With pocet 0 or negative, nothing is added and the result is 0.
template <typename A>
double Suma(const A& a, int32_t pocet) {
  double s = 0;
  for (int i = 1; i <= pocet && i <= kMaxRozpisZmetku; ++i) s += a[static_cast<size_t>(i)];
  return s;
}

}  // namespace

double TEvidOperace::SumaKusySpatneOpr() const {
  return Suma(KusySpatneOpr, LastIndexRozpisuZmetku);
}
double TEvidOperace::SumaKusySpatneIO() const { return Suma(KusySpatneIO, LastIndexRozpisuZmetku); }
double TEvidOperace::SumaKusySpatneNeopr() const {
  return Suma(KusySpatneNeopr, LastIndexRozpisuZmetku);
}
double TEvidOperace::SumaKusu() const {
  return SumaKusySpatneOpr() + KusyDobre + SumaKusySpatneIO() + SumaKusySpatneNeopr();
}
double TEvidOperace::ZmetkyRozpisu(int i) const {
  if (i < 1 || i > kMaxRozpisZmetku) return 0;
  const auto k = static_cast<size_t>(i);
  return KusySpatneOpr[k] + KusySpatneIO[k] + KusySpatneNeopr[k];
}

TEvidOperace& TDataAkce::Pridej() {
  SeznamEvidOperaci.push_back(std::make_unique<TEvidOperace>());
  return *SeznamEvidOperaci.back();
}

// Gives nullptr when the index is outside the list, including on an empty list.
TEvidOperace* TDataAkce::GetEO() {
  if (IndexEvidOperace < 0 || IndexEvidOperace >= Pocet()) return nullptr;
  return SeznamEvidOperaci[static_cast<size_t>(IndexEvidOperace)].get();
}

std::string TDataAkce::GetStrPoradiEO() const {
  // Empty for a single ungrouped operation; otherwise 1-based, e.g. index 1 of 3 gives "2/3".
  if (!SdruzenaOperace() && Pocet() <= 1) return "";
  return std::to_string(IndexEvidOperace + 1) + "/" + std::to_string(Pocet());
}

namespace {
// Norm time of an operation for the quantity entered.
double NormaCasu(const TEvidOperace& eo) {
  // A batch size of 0 would divide by zero; the routing's batch counts as 1 then.
  const double davka = eo.PrP_DavkaTPV_VO != 0 ? eo.PrP_DavkaTPV_VO : 1.0;
  // Example: 10 pieces, TAC 30 s, batch 5, TBC 60 s and TEC 0 give 10*30/5+60 = 120 s.
  return eo.SumaKusu() * eo.PrP_TAC_S / davka + eo.PrP_TBC_S + eo.PrP_TEC_S;
}
}  // namespace

double TDataAkce::GetPomerSdruzeniC(int Index) const {
  if (Pocet() < 2 || Index < 0 || Index >= Pocet()) return 1.0;
  const TEvidOperace& eo = Operace(Index);
  if (eo.PrP_Typ > 1) return 1.0;
  return NormaCasu(eo);
}

double TDataAkce::GetPomerSdruzeniJ() const {
  // Only the first operation's type is checked before summing all of them.
  if (Pocet() < 2 || Operace(0).PrP_Typ > 1) return 1.0;
  double j = 0;
  for (const auto& eo : SeznamEvidOperaci) j += NormaCasu(*eo);
  return j;
}

}  // namespace vardex
