// The three quantity dialogs: end of operation (with the unattended-running steps), evidence of
// an operation (with the machine and the worked time) and evidence of cooperation. They share the
// serial number, good quantity, three kinds of scrap, defect lines and the crew counts.
#include "cisla.h"
#include "sezeni.h"

namespace vardex {

namespace {

// Codes 64..95 are taken as an answer typed into the edit field; any other code is a key or a
// button.
bool JeEdit(int32_t code) { return code >= 64 && code <= 95; }

}  // namespace

// The profile binds the end dialog to the shared quantity steps: its action, its phases in order,
// its parameters and its texts; the last field is false because this is not cooperation. The
// static local is built on the first call and returned by reference.
const TProfilMnozstvi& ProfilUkonceni() {
  static const TProfilMnozstvi p{taUkonceniOper,
                                 tfUkoOp_Operace,
                                 tfUkoOp_VyrCislo,
                                 tfUkoOp_KusyDobre,
                                 tfUkoOp_OprZmetky,
                                 tfUkoOp_ZmetkyIO,
                                 tfUkoOp_NeoprZmetky,
                                 tfUkoOp_KodZavady,
                                 tfUkoOp_DalsiZmetek,
                                 tfUkoOp_PocetSoubeznychOperaci,
                                 tfUkoOp_PocetLidi,
                                 ppOperOpravitelneZmetky,
                                 ppOperZmetkyIO,
                                 ppOperNeopravitelneZmetky,
                                 ppOperKodZavady,
                                 ppOperPrefixZavad,
                                 ppOperZiveMnozstvi,
                                 ppOperRezimRozpisuZavad,
                                 ppOperVyrobniCislo,
                                 "UKONČENÍ OPER.",
                                 "UKON. OP. ",
                                 "Ukončení operace: ",
                                 "Ukončení operace:\r",
                                 "Ukončení operace: \r",
                                 false};
  return p;
}

// The same layout as the end profile with the evidence action, phases and titles.
const TProfilMnozstvi& ProfilEvidenceOperace() {
  static const TProfilMnozstvi p{taEvidenceOperace,
                                 tfEvidOp_Operace,
                                 tfEvidOp_VyrCislo,
                                 tfEvidOp_KusyDobre,
                                 tfEvidOp_OprZmetky,
                                 tfEvidOp_ZmetkyIO,
                                 tfEvidOp_NeoprZmetky,
                                 tfEvidOp_KodZavady,
                                 tfEvidOp_DalsiZmetek,
                                 tfEvidOp_PocetSoubeznychOperaci,
                                 tfEvidOp_PocetLidi,
                                 ppOperOpravitelneZmetky,
                                 ppOperZmetkyIO,
                                 ppOperNeopravitelneZmetky,
                                 ppOperKodZavady,
                                 ppOperPrefixZavad,
                                 ppOperZiveMnozstvi,
                                 ppOperRezimRozpisuZavad,
                                 ppOperVyrobniCislo,
                                 "EVIDENCE OPERACE",
                                 "EVID. OP. ",
                                 "Evidence operace: ",
                                 "Evidence operace:\r",
                                 "Evidence operace:\r",
                                 false};
  return p;
}

// Cooperation has no concurrent-count or crew phases (both tfNic), uses the ppKoop parameters, and
// has Kooperace true, so KonecRetezce saves it before any time or crew step.
const TProfilMnozstvi& ProfilEvidenceKooperace() {
  static const TProfilMnozstvi p{taEvidenceKooperace,
                                 tfEvidKoop_Operace,
                                 tfEvidKoop_VyrCislo,
                                 tfEvidKoop_KusyDobre,
                                 tfEvidKoop_OprZmetky,
                                 tfEvidKoop_ZmetkyIO,
                                 tfEvidKoop_NeoprZmetky,
                                 tfEvidKoop_KodZavady,
                                 tfEvidKoop_DalsiZmetek,
                                 tfNic,
                                 tfNic,
                                 ppKoopOpravitelneZmetky,
                                 ppKoopZmetkyIO,
                                 ppKoopNeopravitelneZmetky,
                                 ppKoopKodZavady,
                                 ppKoopPrefixZavad,
                                 ppKoopZiveMnozstvi,
                                 ppKoopRezimRozpisuZavad,
                                 ppKoopVyrobniCislo,
                                 "EVID. KOOPERACE",
                                 "EV. KOOP. ",
                                 "Evidence kooperace: ",
                                 "Evidence kooperace:\r",
                                 "Evidence kooperace:\r",
                                 true};
  return p;
}

// --- steps ---

void TMainUsrData::TSezeni::KrokVyrobnihoCisla(const TProfilMnozstvi& p) {
  // The serial number is asked only when its parameter is non-zero; otherwise the dialog goes
  // straight to good quantity.
  Faze = V(p.pVyrobniCislo) != 0 ? p.VyrCislo : p.KusyDobre;
}

// The next enabled scrap phase after aPo (the good quantity or a scrap phase); after the last one
// the defect code or the end chain.
bool TMainUsrData::TSezeni::PoradiZmetku(const TProfilMnozstvi& p, TFaze aPo) {
  // The faze > aPo test relies on the profile's scrap phases being in ascending enum order:
  // repairable, then IO, then unrepairable. Example: after good quantity with only IO enabled, the
  // next phase is ZmetkyIO; after ZmetkyIO with unrepairable disabled, the dialog goes to the
  // defect code.
  const std::pair<TFaze, int> zmetky[] = {
      {p.OprZmetky, p.pOprZmetky}, {p.ZmetkyIO, p.pZmetkyIO}, {p.NeoprZmetky, p.pNeoprZmetky}};
  for (const auto& [faze, parametr] : zmetky) {
    if (faze > aPo && P(parametr)) {
      Faze = faze;
      return true;
    }
  }
  return KodZavadyNebo(p);
}

bool TMainUsrData::TSezeni::KodZavadyNebo(const TProfilMnozstvi& p) {
  const int kody = V(p.pKodZavady);
  const TEvidOperace& eo = EO();
  // Value 3 always asks for a defect code. Values 1 and 2 ask only when the current defect line
  // has scrap. Any other value skips to the end of the chain.
  if (kody == 3 || ((kody == 1 || kody == 2) && eo.ZmetkyRozpisu(eo.LastIndexRozpisuZmetku) > 0)) {
    Faze = p.KodZavady;
    return true;
  }
  return KonecRetezce(p);
}

bool TMainUsrData::TSezeni::KonecRetezce(const TProfilMnozstvi& p) {
  // In a grouping each operation gets its own quantities. The index moves on and the dialog
  // restarts at the serial number; only after the last operation does the save path run. Example:
  // with Pocet() = 3, indices 0 and 1 move on and index 2 falls through.
  if (DA().IndexEvidOperace < DA().Pocet() - 1) {
    ++DA().IndexEvidOperace;
    KrokVyrobnihoCisla(p);
    return true;
  }
  // Cooperation is saved here, skipping the worked time and the crew counts.
  if (p.Kooperace) return E().EvidenceKooperace_Save();
  if (p.Akce == taEvidenceOperace) {
    const int cas = V(ppOperOdpracovanyCas);
    // The worked time is asked for values 1..3, and for 4 and above only when Prac_TypMzdy is 1.
    if ((cas >= 1 && cas <= 3) || (cas >= 4 && DA().Prac_TypMzdy == 1)) {
      Faze = tfEvidOp_SkutOdpracCas;
      return true;
    }
  }
  // The concurrent count is asked only in multi-machine mode with PrP_KVO below 1; the crew count
  // only in multi-person mode with more than one person planned.
  if (P(ppRezimViceStrojoveObsluhy) && DA().PrP_KVO < 1) {
    Faze = p.PocetSoubeznych;
    return true;
  }
  if (P(ppRezimViceLidiNaOperaci) && DA().PrP_PocetLidi > 1) {
    Faze = p.PocetLidi;
    return true;
  }
  return Uloz(p);
}

bool TMainUsrData::TSezeni::Uloz(const TProfilMnozstvi& p) {
  // Any action other than evidence of an operation is saved as the end of an operation.
  return p.Akce == taEvidenceOperace ? E().EvidenceOperace_Save() : E().UkonceniOper_Save();
}

void TMainUsrData::TSezeni::ResetRozpisu(const TProfilMnozstvi& p) {
  TEvidOperace& eo = EO();
  eo.LastIndexRozpisuZmetku = 1;
  for (int i = 1; i <= kMaxRozpisZmetku; ++i) {
    eo.IDZavady[i] = 0;
    eo.KodZavady[i].clear();
    eo.KusySpatneOpr[i] = 0;
    eo.KusySpatneIO[i] = 0;
    eo.KusySpatneNeopr[i] = 0;
  }
  // Crew counts default to 1 except for cooperation, which never asks them.
  if (!p.Kooperace) {
    DA().SkutecnyPocetSoubeznychOperaci = 1;
    DA().SkutecnyPocetLidi = 1;
  }
  // Only evidence resets the worked time; the end dialog keeps the value set at the machine-time
  // step.
  if (p.Akce == taEvidenceOperace) DA().EvidCas_S = 0;
}

// Back, restoring the operation of a group and the defect line the popped phase belongs to.
void TMainUsrData::TSezeni::Zpet(const TProfilMnozstvi& p) {
  const TFaze z = Faze;
  const TAkce akce = Akce;
  VratFaziZeZasobniku();
  // When popping left the action, for example back to the menu, there is no operation index or
  // defect line to restore.
  if (Akce != akce) return;
  // Popping from the serial number or good quantity to a later phase means the step went back into
  // the previous operation of the group. Example: from good quantity of the second operation back
  // to the defect code of the first, so the index drops by one.
  if ((z == p.VyrCislo || z == p.KusyDobre) && Faze > z && DA().IndexEvidOperace > 0)
    --DA().IndexEvidOperace;
  // Going back from the first scrap of a new line to the next-line question returns to the
  // previous defect line.
  if ((z == p.OprZmetky || z == p.ZmetkyIO || z == p.NeoprZmetky) && Faze == p.DalsiZmetek &&
      EO().LastIndexRozpisuZmetku > 1)
    --EO().LastIndexRozpisuZmetku;
}

// --- answers ---

bool TMainUsrData::TSezeni::Zpracuj_Mnozstvi(const TProfilMnozstvi& p, int32_t code,
                                             const std::string& text) {
  // Both evidence profiles, operation and cooperation, count as evidence here.
  const bool evidence = p.Akce != taUkonceniOper;
  // Code 50 leaves for the menu, or ends the action through KonecAkce when it was started
  // automatically.
  if (code == 50) {
    if (evidence && GAutoStartAkce) {
      KonecAkce();
    } else {
      SetFazeMainMenu();
    }
    return true;
  }
  const bool edit = JeEdit(code);
  const TFaze f = Faze;
  TEvidOperace& eo = EO();
  // The clamp keeps the array index within the defect lines even if LastIndexRozpisuZmetku is 0 or
  // past the last line.
  const int L = std::clamp(eo.LastIndexRozpisuZmetku, 1, kMaxRozpisZmetku);

  if (f == p.Operace) {
    if (code == 51) {
      if (evidence && GAutoStartAkce) {
        KonecAkce();
      } else {
        VratFaziZeZasobniku();
      }
      return true;
    }
    if (!edit) return true;
    // The end dialog edits an operation already started (tcEdit). When unattended running is set
    // and KontrolaNaBP holds, the machine time is asked before the quantities.
    if (!evidence) {
      if (!E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, text, 0))
        return true;
      UlozFaziDoZasobniku();
      if (S.BezObsluznyProvoz && E().KontrolaNaBP()) {
        Faze = tfUkoOp_CasStroje;
      } else {
        KrokVyrobnihoCisla(p);
      }
      return true;
    }
    // Evidence reads a new row (tcNew), of the cooperation type when the profile is cooperation.
    if (!E().NactiOperaci(p.Kooperace ? TTypOperace::toKooperace : TTypOperace::toVlastni,
                          TTypCteniOperace::tcNew, 0, text, 0))
      return true;
    // The serial number is cleared so the new row carries none until one is entered.
    EO().IDVyrCis = 0;
    UlozFaziDoZasobniku();
    // The machine is asked only for evidence of an operation and only when the workplace has more
    // than one machine.
    if (!p.Kooperace && P(ppOperStroj) && E().PocetStrojuPracoviste(true) > 1) {
      Faze = tfEvidOp_Stroj;
    } else {
      KrokVyrobnihoCisla(p);
    }
    return true;
  }

  if (f == p.VyrCislo) {
    if (code == 51) {
      Zpet(p);
      return true;
    }
    if (!edit) return true;
    eo.IDVyrCis = 0;
    const std::string t(Trim(text));
    // Parameter value 2 makes the serial number mandatory; with other values an empty answer books
    // serial ID 0.
    if (V(p.pVyrobniCislo) == 2 && t.empty()) return true;
    int32_t id = 0;
    if (!t.empty()) {
      const std::optional<int32_t> nalezeno = H().VyrobniCislo(eo.IDPrikaz, t);
      if (!nalezeno) {
        Chyba("\rVýrobní číslo nenalezeno.");
        return true;
      }
      id = *nalezeno;
    }
    eo.IDVyrCis = id;
    UlozFaziDoZasobniku();
    Faze = p.KusyDobre;
    return true;
  }

  if (f == p.KusyDobre) {
    if (code == 51) {
      Zpet(p);
      return true;
    }
    // A non-edit code or an unreadable quantity returns true and the same screen is drawn again.
    const std::optional<double> kusy = edit ? sezeni::CtiMnozstvi(text) : std::nullopt;
    if (!kusy) return true;
    eo.KusyDobre = *kusy;
    ResetRozpisu(p);
    UlozFaziDoZasobniku();
    return PoradiZmetku(p, f);
  }

  if (f == p.OprZmetky || f == p.ZmetkyIO || f == p.NeoprZmetky) {
    if (code == 51) {
      Zpet(p);
      return true;
    }
    const std::optional<double> kusy = edit ? sezeni::CtiMnozstvi(text) : std::nullopt;
    if (!kusy) return true;
    // The scrap goes to the current defect line; that line's defect code is cleared because its
    // quantities changed.
    if (f == p.OprZmetky) eo.KusySpatneOpr[L] = *kusy;
    if (f == p.ZmetkyIO) eo.KusySpatneIO[L] = *kusy;
    if (f == p.NeoprZmetky) eo.KusySpatneNeopr[L] = *kusy;
    eo.KodZavady[L].clear();
    eo.IDZavady[L] = 0;
    UlozFaziDoZasobniku();
    return PoradiZmetku(p, f);
  }

  if (f == p.KodZavady) {
    if (code == 51) {
      VratFaziZeZasobniku();
      return true;
    }
    if (!edit) return true;
    const std::string t(Trim(text));
    const int kody = V(p.pKodZavady);
    // Value 1 requires a code; other values accept an empty answer, which stores an empty code and
    // ID.
    if (kody == 1 && t.empty()) return true;
    const std::string prefix = Tx(p.pPrefixZavad);
    // When a prefix is configured, a code that does not start with it is ignored without a
    // message.
    if (!t.empty() && !prefix.empty() && !sezeni::ZacinaNa(t, prefix)) return true;
    TNalezenaZavada zavada;
    if (!t.empty()) {
      const std::optional<TNalezenaZavada> z = H().Zavada(t);
      if (!z) {
        Chyba("\rKód závady nenalezen.");
        return true;
      }
      zavada = *z;
    }
    eo.KodZavady[L] = zavada.Kod;
    eo.IDZavady[L] = zavada.ID;
    UlozFaziDoZasobniku();
    // The next-line question comes only for a non-empty code on a line with scrap, with the
    // breakdown enabled, and while a further line fits.
    if (!t.empty() && eo.ZmetkyRozpisu(L) > 0 && P(p.pRozpisZavad) && L < kMaxRozpisZmetku) {
      Faze = p.DalsiZmetek;
      return true;
    }
    return KonecRetezce(p);
  }

  if (f == p.DalsiZmetek) {
    // "Yes" opens the next line at the first enabled scrap kind, falling back to unrepairable
    // scrap when neither of the others is enabled.
    if (code == 1) {
      UlozFaziDoZasobniku();
      eo.LastIndexRozpisuZmetku = L + 1;
      Faze = P(p.pOprZmetky) ? p.OprZmetky : P(p.pZmetkyIO) ? p.ZmetkyIO : p.NeoprZmetky;
      return true;
    }
    if (code == 2) {
      UlozFaziDoZasobniku();
      return KonecRetezce(p);
    }
    if (code == 51) VratFaziZeZasobniku();
    return true;
  }

  if (f == p.PocetSoubeznych || f == p.PocetLidi) {
    if (code == 51) {
      VratFaziZeZasobniku();
      return true;
    }
    const std::optional<int32_t> pocet = edit ? sezeni::CtiPocet(text) : std::nullopt;
    if (!pocet) return true;
    UlozFaziDoZasobniku();
    // After the concurrent count the crew count may still follow, under the same test as in
    // KonecRetezce.
    if (f == p.PocetSoubeznych) {
      DA().SkutecnyPocetSoubeznychOperaci = *pocet;
      if (P(ppRezimViceLidiNaOperaci) && DA().PrP_PocetLidi > 1) {
        Faze = p.PocetLidi;
        return true;
      }
    } else {
      DA().SkutecnyPocetLidi = *pocet;
    }
    return Uloz(p);
  }

  // The remaining phases belong to one action only; their handlers may set kreslit to the result
  // of a save.
  bool kreslit = true;
  if (p.Akce == taUkonceniOper) Zpracuj_UkonceniZvlast(code, text, kreslit);
  if (p.Akce == taEvidenceOperace) Zpracuj_EvidenceZvlast(code, text, kreslit);
  return kreslit;
}

// The steps of the end dialog around unattended running.
void TMainUsrData::TSezeni::Zpracuj_UkonceniZvlast(int32_t code, const std::string& text,
                                                   bool& kreslit) {
  const TProfilMnozstvi& p = ProfilUkonceni();
  const bool edit = JeEdit(code);
  switch (Faze.load()) {
    case tfUkoOp_Vyber:
      if (code == 1 || code == 2) {
        // Button 1 switches the operation into unattended running and button 2 ends it; both go on
        // to ask for the operation code.
        S.BezObsluznyProvoz = code == 1;
        Faze = tfUkoOp_Operace_Prepnuti;
      } else if (code == 51) {
        VratFaziZeZasobniku();
      }
      return;
    case tfUkoOp_CasStroje: {
      if (code == 51) {
        VratFaziZeZasobniku();
        // Going back from the machine time clears the flag that machine time was entered.
        S.GCasEvidStroje = false;
        return;
      }
      if (!edit) return;
      const std::optional<double> hodnota = sezeni::CtiMnozstvi(text);
      // The answer must read both as a number and as hh.mm; if either fails, the flag is cleared
      // and the screen stays.
      const std::optional<int32_t> sekund =
          hodnota ? sezeni::HodinyMinuty(text, *hodnota) : std::nullopt;
      if (!sekund) {
        S.GCasEvidStroje = false;
        return;
      }
      UlozFaziDoZasobniku();
      S.GCasEvidStroje = true;
      // A non-zero machine time goes on to the quantities. A zero time saves the operation as
      // switched out of unattended running, without quantities.
      if (*hodnota != 0) {
        DA().EvidCas_S = *sekund;
        KrokVyrobnihoCisla(p);
      } else {
        DA().EvidCas_S = 0;
        kreslit = E().UkonceniOper_Save_PrepnutiZBP();
      }
      return;
    }
    case tfUkoOp_Operace_Prepnuti:
      if (code == 51) {
        VratFaziZeZasobniku();
        return;
      }
      if (!edit || !E().NactiOperaci(TTypOperace::toVlastni, TTypCteniOperace::tcEdit, 10, text, 0))
        return;
      UlozFaziDoZasobniku();
      // Switching into unattended running refuses an operation that KontrolaNaBP reports as
      // already running that way and pops back to the code prompt.
      if (S.BezObsluznyProvoz) {
        if (E().KontrolaNaBP()) {
          Chyba("\rOperace již běží v B.P.");
          VratFaziZeZasobniku();
        } else {
          kreslit = E().UkonceniOper_Save_PrepnutiDoBP();
        }
      } else if (E().KontrolaNaBP()) {
        Faze = tfUkoOp_CasStroje;
      } else {
        KrokVyrobnihoCisla(p);
      }
      return;
    default:
      return;
  }
}

// The machine and the worked time of the evidence of an operation.
void TMainUsrData::TSezeni::Zpracuj_EvidenceZvlast(int32_t code, const std::string& text,
                                                   bool& kreslit) {
  const TProfilMnozstvi& p = ProfilEvidenceOperace();
  const bool edit = JeEdit(code);
  switch (Faze.load()) {
    case tfEvidOp_Stroj: {
      if (code == 51) {
        VratFaziZeZasobniku();
        return;
      }
      if (!edit) return;
      // The machine is looked up within the current workplace.
      const std::optional<TNalezenyStroj> s = H().Stroj(text, DA().Prac_ID, true);
      if (!s) {
        Chyba("\rStroj nenalezen.");
        return;
      }
      DA().Stroj_ID = s->ID;
      DA().Stroj_Kod = s->Kod;
      DA().Stroj_Nazev = s->Nazev;
      UlozFaziDoZasobniku();
      KrokVyrobnihoCisla(p);
      return;
    }
    case tfEvidOp_SkutOdpracCas: {
      if (code == 51) {
        VratFaziZeZasobniku();
        return;
      }
      const std::optional<double> hodnota = edit ? sezeni::CtiMnozstvi(text) : std::nullopt;
      if (!hodnota) return;
      const int jednotka = V(ppOperOdpracovanyCas);
      std::optional<int32_t> sekund;
      // Units 1 and 4 scale the value by 60, units 2 and 5 by 3600, and units 3 and 6 read it as
      // hh.mm. Any other unit leaves the result empty and the answer is ignored.
      if (jednotka == 1 || jednotka == 4) sekund = sezeni::Sekundy(*hodnota, 60);
      if (jednotka == 2 || jednotka == 5) sekund = sezeni::Sekundy(*hodnota, 3600);
      if (jednotka == 3 || jednotka == 6) sekund = sezeni::HodinyMinuty(text, *hodnota);
      if (!sekund) return;
      DA().EvidCas_S = *sekund;
      UlozFaziDoZasobniku();
      if (P(ppRezimViceStrojoveObsluhy) && DA().PrP_KVO < 1) {
        Faze = p.PocetSoubeznych;
      } else if (P(ppRezimViceLidiNaOperaci) && DA().PrP_PocetLidi > 1) {
        Faze = p.PocetLidi;
      } else {
        kreslit = E().EvidenceOperace_Save();
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace vardex
