// The operation header rows shared by the dialogs, the machine text and the live-quantity row.
#include "cisla.h"
#include "sezeni.h"

namespace vardex {

// Returns how many operations the current record holds, as text; it is the size of
// DA().SeznamEvidOperaci, so for a grouping it is the item count shown beside the group number.
std::string TMainUsrData::TSezeni::PocetOperaci() {
  return std::to_string(DA().SeznamEvidOperaci.size());
}

// A grouping fills three rows (its number, its item count and its name) and ends with a carriage
// return. A single operation goes to VelkaHlavickaJedne instead, which writes the order, part and
// operation rows without that trailing return.
void TMainUsrData::TSezeni::VelkaHlavicka() {
  if (!DA().SdruzenaOperace()) {
    VelkaHlavickaJedne();
    return;
  }
  Radek("Sdružení: " + std::to_string(DA().Sdruzeni_ID));
  Radek("Počet pol: " + PocetOperaci());
  Radek("Op:" + DA().Sdruzeni_Nazev);
  Txt("\r");
}

void TMainUsrData::TSezeni::VelkaHlavickaJedne() {
  const TEvidOperace& eo = EO();
  Radek("Př:" + eo.Prikaz_RadaPrikaz);
  Radek("Dí:" + eo.Dilec_SZ_RegCis);
  Radek("   " + eo.Dilec_Nazev);
  Radek("Op:" + eo.PrP_Operace + " " + eo.PrP_Nazev);
}

void TMainUsrData::TSezeni::MalaHlavickaPrvniRadek() {
  if (DA().SdruzenaOperace()) {
    // The grouped first row puts the group number at the left and the item count in parentheses at
    // the right in one row, so it takes the same space as the order row of the single case.
    Txt(T4->SCenterWith("Sdruž:" + std::to_string(DA().Sdruzeni_ID), "",
                        "(" + PocetOperaci() + ")"));
  } else {
    Radek("Př:" + EO().Prikaz_RadaPrikaz);
  }
}

void TMainUsrData::TSezeni::MalaHlavicka() {
  MalaHlavickaPrvniRadek();
  if (DA().SdruzenaOperace()) {
    Radek("Op:" + DA().Sdruzeni_Nazev);
  } else {
    Radek("Op:" + EO().PrP_Operace + " " + EO().PrP_Nazev);
  }
}

std::string TMainUsrData::TSezeni::TextStroje() {
  // An empty machine name falls back to the machine code.
  return DA().Stroj_Nazev.empty() ? DA().Stroj_Kod : DA().Stroj_Nazev;
}

std::string TMainUsrData::TSezeni::GetZobrazeniZivychKs(bool aZobrazitZiveKs,
                                                        const std::string& aTextPredZiveKs,
                                                        const std::string& aTextBezZivychKs,
                                                        int32_t aDelka) {
  // Without live quantities the text meant for that case wins, but if it is empty the ordinary
  // prefix text is shown instead.
  if (!aZobrazitZiveKs)
    return T4->SLeft(aTextBezZivychKs.empty() ? aTextPredZiveKs : aTextBezZivychKs, aDelka);
  const std::string pripona = " Ks:" + sezeni::FormatZiveKusy(EO().KusyZive);
  // The prefix is cut so that the suffix still fits in W(), then the whole is cut to aDelka.
  // Example: W() = 21 and the suffix " Ks:12" is 6 characters, so the prefix is cut to 15.
  return T4->SLeft(
      T4->SLeft(aTextPredZiveKs, W() - static_cast<int>(sezeni::PocetZnaku(pripona))) + pripona,
      aDelka);
}

void TMainUsrData::TSezeni::DotazNaStroj() {
  if (Velky()) {
    VelkaHlavicka();
    Txt("\r");
    Radek("Stroj: ");
  } else {
    MalaHlavicka();
    Txt(T4->SLeft("Stroj: ", 7));
  }
  // Both layouts end with the same 10-character edit field for the machine code.
  Editace(10, "", 551);
}

}  // namespace vardex
