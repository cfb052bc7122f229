/*
 * Builds the modal editor of one terminal's parameters text over four tabs and carries that text
 * through its controls and back. Box, Combo and Prefix create each control and record it with its
 * parameter number in FPriznaky, FVolby or FTexty, so Nacti loads and Parametry rebuilds those
 * parameters by walking the lists. The login choice, the working mode and the interruption
 * calendar are handled by hand. Zavislosti then enables, clears, shows or hides controls from the
 * current choices; it runs once after loading and again on each click of a deciding control. The
 * calendar list itself is filled only when the dialog is shown.
 */
#include "konfig_eth_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "session/parametry.h"

namespace vardex {
namespace {

// The value texts of the choices, in the order of their values.
const QStringList kKodZavady{"Neevidovat", "Vyžadovat evidenci při odvádění zmetků",
                             "Povolit evidenci při odvádění zmetků", "Povolit evidenci"};
const QStringList kOdpracovanyCas{"Neevidovat",
                                  "Evidovat [min]",
                                  "Evidovat [hod]",
                                  "Evidovat [hod.min]",
                                  "Evidovat [min] jen u časové mzdy",
                                  "Evidovat [hod] jen u časové mzdy",
                                  "Evidovat [hod.min] jen u časové mzdy"};
const QStringList kProstoje{"Neevidovat", "Evidovat výběrem ze seznamu",
                            "Evidovat pomocí čárového kódu"};
const QStringList kZiveMnozstvi{"Nezobrazovat", "Zobrazovat (živé na operaci)",
                                "Přednabízet (živé na operaci)", "Zobrazovat (živé před operací)",
                                "Přednabízet (živé před operací)"};
const QStringList kTypEvidMnozstvi{"Kusy", "Operace"};
const QStringList kVyrobniCislo{"Neevidovat", "Povolit", "Vyžadovat"};

// Longest defect or downtime prefix that the prefix edits accept.
constexpr int kDelkaPrefixu = 5;
// Longest interruption calendar name that the editable combo accepts.
constexpr int kDelkaKalendare = 10;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A caption beside its control, in one row of a grid.
QLabel* Popisek(const QString& aText, QWidget* aBuddy) {
  auto* label = new QLabel(aText);
  label->setBuddy(aBuddy);
  return label;
}

}  // namespace

// Runs the dialog modally. aParametry is overwritten only after OK; on Storno or a closed window
// the caller's text stays as it was and false is returned.
bool TKonfigETHForm::go(QWidget* aParent, const QStringList& aKalendare, const std::string& aTitle,
                        std::string& aParametry) {
  TKonfigETHForm f(aParent, aKalendare, aTitle, aParametry);
  if (f.exec() != QDialog::Accepted) return false;
  aParametry = f.Parametry();
  return true;
}

// The tab builders must run before the connections below, because they create the buttons that
// list names.
TKonfigETHForm::TKonfigETHForm(QWidget* aParent, QStringList aKalendare, const std::string& aTitle,
                               const std::string& aParametry)
    : QDialog(aParent), FKalendare(std::move(aKalendare)) {
  setObjectName("TKonfigETHForm");
  setWindowTitle("Konfigurace - " + Q(aTitle));

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->addTab(ZakladniTab(), "Základní nastavení");
  PageControl->addTab(OperaceTab(), "Parametry evidence operací");
  PageControl->addTab(KooperaceTab(), "Parametry evidence kooperací");
  PageControl->addTab(DokladyTab(), "Doklady oběhu zboží");

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ButtonOk");
  ok->setDefault(true);
  auto* storno = new QPushButton("Storno", this);
  storno->setObjectName("ButtonStorno");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(storno, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(storno);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);

  // The rules follow every click that can change what they decide.
  QList<QAbstractButton*> spoustece{
      RadioOsobnimCislem,         RadioExternimKodem,          CheckBoxVstupZKlav,
      CheckBoxVstupSnimacCarKodu, CheckBoxVstupZCteckyKaret,   RadioButtonZahajUkonOper,
      RadioButtonUkonOper,        RadioButtonPrirazeniExtKodu, CheckBoxGenerVydejMat,
      CheckBoxGenerVydejPol,      CheckBoxGenerPrijemZmetku,   CheckBoxGenerPrijemNaSklad,
      CheckBoxGenerPrijemVedProd};
  // QAbstractButton::clicked comes from user clicks, not from setChecked, so loading values in
  // Nacti does not run the rules by itself.
  for (QAbstractButton* b : spoustece)
    connect(b, &QAbstractButton::clicked, this, &TKonfigETHForm::Zavislosti);

  // Measured with every tab and row shown, so that no later rule changes the dialog's size.
  setFixedSize(sizeHint());
  Nacti(aParametry);
  // Values are loaded before the rules run, so a stored combination that the rules forbid is
  // corrected here before the dialog opens.
  Zavislosti();
  // Centres the dialog on the primary screen's free area. Without a primary screen the dialog
  // keeps the position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The box has no parent until a tab's layout adopts it. Its pair with n lets Nacti and Parametry
// read and write the flag without naming the box.
QCheckBox* TKonfigETHForm::Box(const char* aName, const QString& aCaption, int n) {
  auto* box = new QCheckBox(aCaption);
  box->setObjectName(aName);
  FPriznaky.emplace_back(box, n);
  return box;
}

// The combo's current index is the parameter's value, so aItems must list the texts in the order
// of their values; choosing the third text of kProstoje writes 2.
QComboBox* TKonfigETHForm::Combo(const char* aName, const QStringList& aItems, int n) {
  auto* combo = new QComboBox;
  combo->setObjectName(aName);
  combo->addItems(aItems);
  FVolby.emplace_back(combo, n);
  return combo;
}

// The edit is sized to five wide letters plus a margin and has a fixed width, so a short prefix
// field does not stretch with the grid column.
QLineEdit* TKonfigETHForm::Prefix(const char* aName, int n) {
  auto* edit = new QLineEdit;
  edit->setObjectName(aName);
  edit->setMaxLength(kDelkaPrefixu);
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("WWWWW") + 16);
  FTexty.emplace_back(edit, n);
  return edit;
}

QWidget* TKonfigETHForm::ZakladniTab() {
  auto* page = new QWidget;
  page->setObjectName("TabZakladni");

  auto* prihlaseni = new QGroupBox("Způsob přihlášení obsluhy");
  prihlaseni->setObjectName("RadioGroupPrihlaseni");
  // Login is stored as 1 for an external code and 0 for a personal number. The two radios exclude
  // each other because they share one group box.
  RadioOsobnimCislem = new QRadioButton("Osobním číslem");
  RadioOsobnimCislem->setObjectName("RadioOsobnimCislem");
  RadioExternimKodem = new QRadioButton("Externím kódem");
  RadioExternimKodem->setObjectName("RadioExternimKodem");
  auto* prihlaseniLayout = new QVBoxLayout(prihlaseni);
  prihlaseniLayout->addWidget(RadioOsobnimCislem);
  prihlaseniLayout->addWidget(RadioExternimKodem);

  auto* vstup = new QGroupBox("Vstup z:");
  vstup->setObjectName("GroupBoxVstup");
  CheckBoxVstupZKlav = Box("CheckBoxVstupZKlav", "Klávesnice", ppVstupKlavesnice);
  CheckBoxVstupSnimacCarKodu =
      Box("CheckBoxVstupSnimacCarKodu", "Snímač čár. kódu", ppVstupSnimacCarKodu);
  CheckBoxVstupZCteckyKaret = Box("CheckBoxVstupZCteckyKaret", "Čtečka karet", ppVstupCteckaKaret);
  auto* vstupLayout = new QVBoxLayout(vstup);
  vstupLayout->addWidget(CheckBoxVstupZKlav);
  vstupLayout->addWidget(CheckBoxVstupSnimacCarKodu);
  vstupLayout->addWidget(CheckBoxVstupZCteckyKaret);

  auto* rezim = new QGroupBox("Pracovní režim terminálu");
  rezim->setObjectName("GroupBoxPracovniRezim");
  RadioButtonZahajUkonOper = new QRadioButton("Zahájení / Ukončení operací");
  RadioButtonZahajUkonOper->setObjectName("RadioButtonZahajUkonOper");
  RadioButtonUkonOper = new QRadioButton("Ukončení operací");
  RadioButtonUkonOper->setObjectName("RadioButtonUkonOper");
  RadioButtonPrirazeniExtKodu = new QRadioButton("Přiřazení externího kódu k pracovníkům");
  RadioButtonPrirazeniExtKodu->setObjectName("RadioButtonPrirazeniExtKodu");
  // The ids 0 to 2 are the stored working-mode values that PracovniRezim reads and
  // NastavPracovniRezim sets.
  FRezimy = new QButtonGroup(this);
  FRezimy->addButton(RadioButtonZahajUkonOper, 0);
  FRezimy->addButton(RadioButtonUkonOper, 1);
  FRezimy->addButton(RadioButtonPrirazeniExtKodu, 2);
  auto* poznamka = new QLabel("(Evidence kooperací běží vždy v režimu  \"Ukončení operací\")");
  poznamka->setObjectName("LabelPoznamkaKooperace");
  auto* rezimLayout = new QVBoxLayout(rezim);
  rezimLayout->addWidget(RadioButtonZahajUkonOper);
  rezimLayout->addWidget(RadioButtonUkonOper);
  rezimLayout->addWidget(RadioButtonPrirazeniExtKodu);
  rezimLayout->addWidget(poznamka);

  CheckBoxAutoOdhlaseni =
      Box("CheckBoxAutoOdhlaseni", "Automatické odhlášování", ppAutomatickeOdhlasovani);

  auto* grid = new QGridLayout(page);
  grid->addWidget(prihlaseni, 0, 0);
  grid->addWidget(vstup, 0, 1);
  grid->addWidget(rezim, 1, 0, 1, 2);
  grid->addWidget(CheckBoxAutoOdhlaseni, 2, 0, 1, 2);
  grid->setRowStretch(3, 1);
  return page;
}

// The labels of rows that Zavislosti shows or hides by working mode are kept as members. The other
// captions are made inline and stay visible.
QWidget* TKonfigETHForm::OperaceTab() {
  auto* page = new QWidget;
  page->setObjectName("TabOperace");
  CheckBoxOper_PovolitEvid =
      Box("CheckBoxOper_PovolitEvid", "Povolit evidenci operací (režijní, jednicové)",
          ppPovolitEvidenciOperaci);

  auto* co = new QGroupBox("Co evidovat u operací");
  co->setObjectName("GroupBoxOper_Co");
  CheckBoxOper_OpravZmet =
      Box("CheckBoxOper_OpravZmet", "Opravitelné zmetky", ppOperOpravitelneZmetky);
  CheckBoxOper_NeopravZmet =
      Box("CheckBoxOper_NeopravZmet", "Neopravitelné zmetky", ppOperNeopravitelneZmetky);
  CheckBoxOper_ZmetkyIO = Box("CheckBoxOper_ZmetkyIO", "Zmetky IO", ppOperZmetkyIO);
  CheckBoxOper_Stroj = Box("CheckBoxOper_Stroj", "Stroj", ppOperStroj);
  CheckBoxOper_Smena = Box("CheckBoxOper_Smena", "Pracovní směnu", ppOperPracovniSmena);
  ComboBoxOper_EvidZavad = Combo("ComboBoxOper_EvidZavad", kKodZavady, ppOperKodZavady);
  EditOper_PrefixZavad = Prefix("EditOper_PrefixZavad", ppOperPrefixZavad);
  ComboBoxOper_SkutOdpracCas =
      Combo("ComboBoxOper_SkutOdpracCas", kOdpracovanyCas, ppOperOdpracovanyCas);
  LabelOper_SkutOdpracCas = Popisek("Skutečně odpracovaný čas", ComboBoxOper_SkutOdpracCas);
  ComboBoxOper_Prostoje = Combo("ComboBoxOper_Prostoje", kProstoje, ppProstoje);
  LabelOper_Prostoje = Popisek("Prostoje", ComboBoxOper_Prostoje);
  EditOper_PrefixProstoju = Prefix("EditOper_PrefixProstoju", ppOperPrefixProstoju);
  LabelOper_PrefixProstoju = Popisek("Prefix prostojů", EditOper_PrefixProstoju);
  ComboBoxOper_VyrCislo = Combo("ComboBoxOper_VyrCislo", kVyrobniCislo, ppOperVyrobniCislo);

  auto* coGrid = new QGridLayout(co);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* b : {CheckBoxOper_OpravZmet, CheckBoxOper_NeopravZmet, CheckBoxOper_ZmetkyIO,
                       CheckBoxOper_Stroj, CheckBoxOper_Smena})
    boxes->addWidget(b);
  boxes->addStretch();
  coGrid->addLayout(boxes, 0, 0, 1, 4);
  coGrid->addWidget(Popisek("Kód závady", ComboBoxOper_EvidZavad), 1, 0);
  coGrid->addWidget(ComboBoxOper_EvidZavad, 1, 1);
  coGrid->addWidget(Popisek("Prefix závad", EditOper_PrefixZavad), 1, 2);
  coGrid->addWidget(EditOper_PrefixZavad, 1, 3);
  coGrid->addWidget(LabelOper_SkutOdpracCas, 2, 0);
  coGrid->addWidget(ComboBoxOper_SkutOdpracCas, 2, 1);
  coGrid->addWidget(LabelOper_Prostoje, 3, 0);
  coGrid->addWidget(ComboBoxOper_Prostoje, 3, 1);
  coGrid->addWidget(LabelOper_PrefixProstoju, 3, 2);
  coGrid->addWidget(EditOper_PrefixProstoju, 3, 3);
  coGrid->addWidget(Popisek("Výrobní číslo", ComboBoxOper_VyrCislo), 4, 0);
  coGrid->addWidget(ComboBoxOper_VyrCislo, 4, 1);
  coGrid->setColumnStretch(1, 1);

  auto* zpusob = new QGroupBox("Způsob evidence operací");
  zpusob->setObjectName("GroupBoxOper_Zpusob");
  ComboBoxOper_ZiveKusy = Combo("ComboBoxOper_ZiveKusy", kZiveMnozstvi, ppOperZiveMnozstvi);
  ComboBoxOper_TypEvidMnozstvi =
      Combo("ComboBoxOper_TypEvidMnozstvi", kTypEvidMnozstvi, ppOperTypEvidMnozstvi);
  // The calendar is stored as text, not as an index, so it is not listed through Combo; Nacti and
  // Parametry handle it by name. It is editable so that a calendar missing from the list can still
  // be typed, and NoInsert keeps typed text out of the list.
  ComboBoxOper_KalendarPreruseni = new QComboBox;
  ComboBoxOper_KalendarPreruseni->setObjectName("ComboBoxOper_KalendarPreruseni");
  ComboBoxOper_KalendarPreruseni->setEditable(true);
  ComboBoxOper_KalendarPreruseni->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxOper_KalendarPreruseni->lineEdit()->setMaxLength(kDelkaKalendare);
  LabelOper_KalendarPreruseni = Popisek("Kalendář přerušení", ComboBoxOper_KalendarPreruseni);
  CheckBoxOper_TBCOnlyOne = Box("CheckBoxOper_TBCOnlyOne", "Přípravný čas evidovat pouze jedenkrát",
                                ppOperPripravnyCasJednou);
  CheckBoxOper_RezimViceStrojoveObsluhy =
      Box("CheckBoxOper_RezimViceStrojoveObsluhy", "Režim vícestrojové obsluhy",
          ppRezimViceStrojoveObsluhy);
  CheckBoxOper_ProstojePoOperacich = Box("CheckBoxOper_ProstojePoOperacich",
                                         "Evidence prostojů po operacích", ppProstojePoOperacich);
  CheckBoxOper_RezimViceLidiNaOperaci = Box("CheckBoxOper_RezimViceLidiNaOperaci",
                                            "Režim více lidí na operaci", ppRezimViceLidiNaOperaci);
  CheckBoxOper_RezimRozpisuZavad =
      Box("CheckBoxOper_RezimRozpisuZavad", "Režim rozpisu závad", ppOperRezimRozpisuZavad);

  auto* zpusobGrid = new QGridLayout(zpusob);
  zpusobGrid->addWidget(Popisek("Živé množství", ComboBoxOper_ZiveKusy), 0, 0);
  zpusobGrid->addWidget(ComboBoxOper_ZiveKusy, 0, 1);
  zpusobGrid->addWidget(Popisek("Typ evidovaného množství", ComboBoxOper_TypEvidMnozstvi), 1, 0);
  zpusobGrid->addWidget(ComboBoxOper_TypEvidMnozstvi, 1, 1);
  zpusobGrid->addWidget(LabelOper_KalendarPreruseni, 2, 0);
  zpusobGrid->addWidget(ComboBoxOper_KalendarPreruseni, 2, 1);
  zpusobGrid->addWidget(CheckBoxOper_TBCOnlyOne, 0, 2);
  zpusobGrid->addWidget(CheckBoxOper_RezimViceStrojoveObsluhy, 1, 2);
  zpusobGrid->addWidget(CheckBoxOper_ProstojePoOperacich, 2, 2);
  zpusobGrid->addWidget(CheckBoxOper_RezimViceLidiNaOperaci, 3, 2);
  zpusobGrid->addWidget(CheckBoxOper_RezimRozpisuZavad, 4, 2);
  zpusobGrid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(CheckBoxOper_PovolitEvid);
  layout->addWidget(co);
  layout->addWidget(zpusob);
  layout->addStretch();
  return page;
}

// Follows the operations tab for cooperations, with its own parameter numbers. It has no rows that
// depend on the working mode, so Zavislosti only shows or hides it as a whole tab.
QWidget* TKonfigETHForm::KooperaceTab() {
  auto* page = new QWidget;
  page->setObjectName("TabKooperace");
  CheckBoxKoop_PovolitEvid =
      Box("CheckBoxKoop_PovolitEvid", "Povolit evidenci kooperací", ppPovolitEvidenciKooperaci);

  auto* co = new QGroupBox("Co evidovat u kooperací");
  co->setObjectName("GroupBoxKoop_Co");
  CheckBoxKoop_OpravZmet =
      Box("CheckBoxKoop_OpravZmet", "Opravitelné zmetky", ppKoopOpravitelneZmetky);
  CheckBoxKoop_ZmetkyIO = Box("CheckBoxKoop_ZmetkyIO", "Zmetky IO", ppKoopZmetkyIO);
  CheckBoxKoop_NeopravZmet =
      Box("CheckBoxKoop_NeopravZmet", "Neopravitelné zmetky", ppKoopNeopravitelneZmetky);
  ComboBoxKoop_EvidZavad = Combo("ComboBoxKoop_EvidZavad", kKodZavady, ppKoopKodZavady);
  EditKoop_PrefixZavad = Prefix("EditKoop_PrefixZavad", ppKoopPrefixZavad);
  ComboBoxKoop_VyrCislo = Combo("ComboBoxKoop_VyrCislo", kVyrobniCislo, ppKoopVyrobniCislo);
  auto* coGrid = new QGridLayout(co);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* b : {CheckBoxKoop_OpravZmet, CheckBoxKoop_ZmetkyIO, CheckBoxKoop_NeopravZmet})
    boxes->addWidget(b);
  boxes->addStretch();
  coGrid->addLayout(boxes, 0, 0, 1, 4);
  coGrid->addWidget(Popisek("Kód závady", ComboBoxKoop_EvidZavad), 1, 0);
  coGrid->addWidget(ComboBoxKoop_EvidZavad, 1, 1);
  coGrid->addWidget(Popisek("Prefix závad", EditKoop_PrefixZavad), 1, 2);
  coGrid->addWidget(EditKoop_PrefixZavad, 1, 3);
  coGrid->addWidget(Popisek("Výrobní číslo", ComboBoxKoop_VyrCislo), 2, 0);
  coGrid->addWidget(ComboBoxKoop_VyrCislo, 2, 1);
  coGrid->setColumnStretch(1, 1);

  auto* zpusob = new QGroupBox("Způsob evidence kooperací");
  zpusob->setObjectName("GroupBoxKoop_Zpusob");
  ComboBoxKoop_ZiveKusy = Combo("ComboBoxKoop_ZiveKusy", kZiveMnozstvi, ppKoopZiveMnozstvi);
  CheckBoxKoop_RezimRozpisuZavad =
      Box("CheckBoxKoop_RezimRozpisuZavad", "Režim rozpisu závad", ppKoopRezimRozpisuZavad);
  auto* zpusobGrid = new QGridLayout(zpusob);
  zpusobGrid->addWidget(Popisek("Živé množství", ComboBoxKoop_ZiveKusy), 0, 0);
  zpusobGrid->addWidget(ComboBoxKoop_ZiveKusy, 0, 1);
  zpusobGrid->addWidget(CheckBoxKoop_RezimRozpisuZavad, 1, 0, 1, 2);
  zpusobGrid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(CheckBoxKoop_PovolitEvid);
  layout->addWidget(co);
  layout->addWidget(zpusob);
  layout->addStretch();
  return page;
}

QWidget* TKonfigETHForm::DokladyTab() {
  auto* page = new QWidget;
  page->setObjectName("TabDoklady");
  auto group = [](const char* aName, const QString& aTitle,
                  std::initializer_list<QCheckBox*> boxes) {
    auto* g = new QGroupBox(aTitle);
    g->setObjectName(aName);
    auto* l = new QVBoxLayout(g);
    for (QCheckBox* b : boxes) l->addWidget(b);
    return g;
  };
  // Each document group pairs a generating box with a realisation box that Zavislosti enables only
  // while that document is generated. The direct transfer box has no such rule.
  CheckBoxGenerVydejMat =
      Box("CheckBoxGenerVydejMat", "Generovat výdejku materiálů", ppGenerovatVydejkuMaterialu);
  CheckBoxGenerVydejPol =
      Box("CheckBoxGenerVydejPol", "Generovat výdejku polotovarů", ppGenerovatVydejkuPolotovaru);
  CheckBoxGenerVydejMatAPol_Real =
      Box("CheckBoxGenerVydejMatAPol_Real", "Realizace dokladu", ppRealizovatVydejky);
  CheckBoxGenerPrijemZmetku =
      Box("CheckBoxGenerPrijemZmetku", "Generovat příjemku", ppGenerovatPrijemkuNeopravZmetku);
  CheckBoxGenerPrijemZmetku_Real =
      Box("CheckBoxGenerPrijemZmetku_Real", "Realizace dokladu", ppRealizovatPrijemkuNeopravZmetku);
  CheckBoxGenerPrijemNaSklad =
      Box("CheckBoxGenerPrijemNaSklad", "Generovat příjemku na sklad", ppGenerovatPrijemkuNaSklad);
  CheckBoxGenerPrijemNaSklad_Real =
      Box("CheckBoxGenerPrijemNaSklad_Real", "Realizace dokladu", ppRealizovatPrijemkuNaSklad);
  CheckBoxGenerPrimyPrevodDoNadrizCelku =
      Box("CheckBoxGenerPrimyPrevodDoNadrizCelku", "Přímý převod do nadřízeného celku",
          ppPrimyPrevodDoNadrizenehoCelku);
  CheckBoxGenerPrijemVedProd =
      Box("CheckBoxGenerPrijemVedProd", "Generovat příjemku", ppGenerovatPrijemkuVedlProduktu);
  CheckBoxGenerPrijemVedProd_Real =
      Box("CheckBoxGenerPrijemVedProd_Real", "Realizace dokladu", ppRealizovatPrijemkuVedlProduktu);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      group("GroupBoxVydej", "Výdej materiálů a polotovarů na výrobní příkaz",
            {CheckBoxGenerVydejMat, CheckBoxGenerVydejPol, CheckBoxGenerVydejMatAPol_Real}));
  layout->addWidget(group("GroupBoxPrijemZmetku", "Příjem neopravitelných zmetků na sklad neshod",
                          {CheckBoxGenerPrijemZmetku, CheckBoxGenerPrijemZmetku_Real}));
  layout->addWidget(group("GroupBoxPrijemNaSklad", "Příjem hotového výrobku",
                          {CheckBoxGenerPrijemNaSklad, CheckBoxGenerPrijemNaSklad_Real,
                           CheckBoxGenerPrimyPrevodDoNadrizCelku}));
  layout->addWidget(group("GroupBoxPrijemVedProd", "Příjem vedlejších produktů",
                          {CheckBoxGenerPrijemVedProd, CheckBoxGenerPrijemVedProd_Real}));
  layout->addStretch();
  return page;
}

// Any login value other than 1 selects the personal number. The calendar goes only into the
// combo's edit text, because the list is filled in showEvent.
void TKonfigETHForm::Nacti(const std::string& aParametry) {
  (ParamVolba(aParametry, ppZpusobPrihlaseni) == 1 ? RadioExternimKodem : RadioOsobnimCislem)
      ->setChecked(true);
  NastavPracovniRezim(ParamVolba(aParametry, ppPracovniRezim));
  for (auto [box, n] : FPriznaky) box->setChecked(ParamPriznak(aParametry, n));
  for (auto [combo, n] : FVolby) combo->setCurrentIndex(ParamVolba(aParametry, n));
  for (auto [edit, n] : FTexty) edit->setText(Q(ParamText(aParametry, n)));
  ComboBoxOper_KalendarPreruseni->setEditText(Q(ParamRadek(aParametry, ppOperKalendarPreruseni)));
}

// Starts from an empty text rather than the loaded one, so the result depends only on the
// controls. Each SetParam call returns the text with one parameter set.
std::string TKonfigETHForm::Parametry() const {
  std::string s;
  s = SetParamVolba(s, ppZpusobPrihlaseni, RadioExternimKodem->isChecked() ? 1 : 0);
  s = SetParamVolba(s, ppPracovniRezim, PracovniRezim());
  for (auto [box, n] : FPriznaky) s = SetParamPriznak(s, n, box->isChecked());
  for (auto [combo, n] : FVolby) s = SetParamVolba(s, n, combo->currentIndex());
  for (auto [edit, n] : FTexty) s = SetParamText(s, n, edit->text().toStdString());
  // The calendar as typed, blanks included.
  s = SetParamRadek(s, ppOperKalendarPreruseni,
                    ComboBoxOper_KalendarPreruseni->currentText().toStdString());
  return s;
}

// With no mode button checked, checkedId gives -1 and the mode is 3. That happens after
// NastavPracovniRezim(3) or after loading a value outside 0 to 2, and Zavislosti treats it as no
// recording.
int TKonfigETHForm::PracovniRezim() const {
  const int id = FRezimy->checkedId();
  return id < 0 ? 3 : id;
}

// Checks the button whose id equals aRezim and unchecks the rest. A value with no button, such as
// 3, leaves all three unchecked.
void TKonfigETHForm::NastavPracovniRezim(int aRezim) {
  // An exclusive group keeps one button checked; none is checked only with the rule lifted.
  FRezimy->setExclusive(false);
  for (QAbstractButton* b : FRezimy->buttons()) b->setChecked(FRezimy->id(b) == aRezim);
  // Exclusivity is restored so that a later click still switches from one mode to another.
  FRezimy->setExclusive(true);
}

// A non-spontaneous show is the one that exec makes. Each opening therefore starts on the first
// tab and refills the calendar list: an empty item first, so that no calendar can be picked, then
// FKalendare.
void TKonfigETHForm::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  if (aEvent->spontaneous()) return;  // the window system's restore, not the dialog's opening
  PageControl->setCurrentIndex(0);
  // clear() also empties the edit text, so the current calendar is saved first and put back as
  // edit text, even when FKalendare does not list it.
  const QString kalendar = ComboBoxOper_KalendarPreruseni->currentText();
  ComboBoxOper_KalendarPreruseni->clear();
  ComboBoxOper_KalendarPreruseni->addItem(QString());
  ComboBoxOper_KalendarPreruseni->addItems(FKalendare);
  ComboBoxOper_KalendarPreruseni->setEditText(kalendar);
}

void TKonfigETHForm::Zavislosti() {
  // FVZavislostech stops a nested run of the rules while they change controls.
  if (FVZavislostech) return;
  FVZavislostech = true;
  // Disabling a box also unchecks it, so Parametry writes a forbidden flag as false instead of
  // keeping its old value.
  auto povol = [](QAbstractButton* b, bool aPovoleno) {
    b->setEnabled(aPovoleno);
    if (!aPovoleno) b->setChecked(false);
  };
  // Example: with an external code and the card reader checked, keyboard and barcode are disabled
  // and cleared. Switching to the personal number disables and clears the reader, and keyboard and
  // barcode are then enabled again, still unchecked.
  const bool externiKod = RadioExternimKodem->isChecked();
  povol(CheckBoxVstupZCteckyKaret, externiKod);
  const bool bezCtecky = !CheckBoxVstupZCteckyKaret->isChecked();
  povol(CheckBoxVstupZKlav, bezCtecky);
  povol(CheckBoxVstupSnimacCarKodu, bezCtecky);
  // Assigning external codes needs an external-code login. With a personal number, a chosen
  // assignment mode is dropped to no mode (3) before its button is disabled.
  if (!externiKod && RadioButtonPrirazeniExtKodu->isChecked()) NastavPracovniRezim(3);
  RadioButtonPrirazeniExtKodu->setEnabled(externiKod);

  const int rezim = PracovniRezim();
  // Modes 0 and 1 record work. Mode 2 or no mode hides every tab after the first, and auto-logout
  // is disabled there without being unchecked.
  const bool evidence = rezim == 0 || rezim == 1;
  CheckBoxAutoOdhlaseni->setEnabled(evidence);
  for (int tab = 1; tab < PageControl->count(); ++tab) PageControl->setTabVisible(tab, evidence);
  // Hidden tabs keep their values, and the realisation rules below are applied only while those
  // tabs are shown.
  if (evidence) {
    // Downtime and interruption-calendar controls appear only in mode 0 and the worked-time choice
    // only in mode 1. Parametry still writes the values of the hidden controls.
    for (QWidget* w : std::initializer_list<QWidget*>{
             LabelOper_Prostoje, ComboBoxOper_Prostoje, LabelOper_PrefixProstoju,
             EditOper_PrefixProstoju, CheckBoxOper_ProstojePoOperacich, LabelOper_KalendarPreruseni,
             ComboBoxOper_KalendarPreruseni})
      w->setVisible(rezim == 0);
    LabelOper_SkutOdpracCas->setVisible(rezim == 1);
    ComboBoxOper_SkutOdpracCas->setVisible(rezim == 1);

    // A realisation box is usable only while its document is generated. For the issue slip, either
    // the materials box or the semi-finished products box is enough.
    povol(CheckBoxGenerVydejMatAPol_Real,
          CheckBoxGenerVydejMat->isChecked() || CheckBoxGenerVydejPol->isChecked());
    povol(CheckBoxGenerPrijemZmetku_Real, CheckBoxGenerPrijemZmetku->isChecked());
    povol(CheckBoxGenerPrijemNaSklad_Real, CheckBoxGenerPrijemNaSklad->isChecked());
    povol(CheckBoxGenerPrijemVedProd_Real, CheckBoxGenerPrijemVedProd->isChecked());
  }
  FVZavislostech = false;
}

}  // namespace vardex
