// TKonfigETHForm: the editor of one terminal's parameters text. Every control shows one numbered
// parameter as the session reads it; OK rebuilds the whole text from the controls. The dialog
// only edits the text: the manager stores it and restarts the terminal's session.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace vardex {

class TKonfigETHForm : public QDialog {
  Q_OBJECT

 public:
  // aTitle: the terminal's name + " [" + its IP + "]". aKalendare: the calendars of the
  // terminal's database, offered in the interruption calendar's list. True on OK, and then
  // aParametry holds the new text.
  static bool go(QWidget* aParent, const QStringList& aKalendare, const std::string& aTitle,
                 std::string& aParametry);

  TKonfigETHForm(QWidget* aParent, QStringList aKalendare, const std::string& aTitle,
                 const std::string& aParametry);

  // The parameters text the controls give: all 46 lines, line 11 empty.
  std::string Parametry() const;

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  QWidget* ZakladniTab();
  QWidget* OperaceTab();
  QWidget* KooperaceTab();
  QWidget* DokladyTab();
  // A control of parameter n, listed for reading and writing.
  QCheckBox* Box(const char* aName, const QString& aCaption, int n);
  QComboBox* Combo(const char* aName, const QStringList& aItems, int n);
  QLineEdit* Prefix(const char* aName, int n);
  void Nacti(const std::string& aParametry);
  int PracovniRezim() const;
  void NastavPracovniRezim(int aRezim);
  void Zavislosti();

  QStringList FKalendare;
  bool FVZavislostech = false;
  std::vector<std::pair<QCheckBox*, int>> FPriznaky;
  std::vector<std::pair<QComboBox*, int>> FVolby;
  std::vector<std::pair<QLineEdit*, int>> FTexty;
  QTabWidget* PageControl;

  QRadioButton* RadioOsobnimCislem;
  QRadioButton* RadioExternimKodem;
  QCheckBox* CheckBoxVstupZKlav;
  QCheckBox* CheckBoxVstupSnimacCarKodu;
  QCheckBox* CheckBoxVstupZCteckyKaret;
  QButtonGroup* FRezimy;
  QRadioButton* RadioButtonZahajUkonOper;
  QRadioButton* RadioButtonUkonOper;
  QRadioButton* RadioButtonPrirazeniExtKodu;
  QCheckBox* CheckBoxAutoOdhlaseni;

  QCheckBox* CheckBoxOper_PovolitEvid;
  QCheckBox* CheckBoxOper_OpravZmet;
  QCheckBox* CheckBoxOper_NeopravZmet;
  QCheckBox* CheckBoxOper_ZmetkyIO;
  QComboBox* ComboBoxOper_EvidZavad;
  QLineEdit* EditOper_PrefixZavad;
  QLabel* LabelOper_SkutOdpracCas;
  QComboBox* ComboBoxOper_SkutOdpracCas;
  QLabel* LabelOper_Prostoje;
  QComboBox* ComboBoxOper_Prostoje;
  QLabel* LabelOper_PrefixProstoju;
  QLineEdit* EditOper_PrefixProstoju;
  QCheckBox* CheckBoxOper_Stroj;
  QCheckBox* CheckBoxOper_Smena;
  QComboBox* ComboBoxOper_VyrCislo;
  QComboBox* ComboBoxOper_ZiveKusy;
  QComboBox* ComboBoxOper_TypEvidMnozstvi;
  QLabel* LabelOper_KalendarPreruseni;
  QComboBox* ComboBoxOper_KalendarPreruseni;
  QCheckBox* CheckBoxOper_TBCOnlyOne;
  QCheckBox* CheckBoxOper_RezimViceStrojoveObsluhy;
  QCheckBox* CheckBoxOper_ProstojePoOperacich;
  QCheckBox* CheckBoxOper_RezimViceLidiNaOperaci;
  QCheckBox* CheckBoxOper_RezimRozpisuZavad;

  QCheckBox* CheckBoxKoop_PovolitEvid;
  QCheckBox* CheckBoxKoop_OpravZmet;
  QCheckBox* CheckBoxKoop_ZmetkyIO;
  QCheckBox* CheckBoxKoop_NeopravZmet;
  QComboBox* ComboBoxKoop_EvidZavad;
  QLineEdit* EditKoop_PrefixZavad;
  QComboBox* ComboBoxKoop_VyrCislo;
  QComboBox* ComboBoxKoop_ZiveKusy;
  QCheckBox* CheckBoxKoop_RezimRozpisuZavad;

  QCheckBox* CheckBoxGenerVydejMat;
  QCheckBox* CheckBoxGenerVydejPol;
  QCheckBox* CheckBoxGenerVydejMatAPol_Real;
  QCheckBox* CheckBoxGenerPrijemZmetku;
  QCheckBox* CheckBoxGenerPrijemZmetku_Real;
  QCheckBox* CheckBoxGenerPrijemNaSklad;
  QCheckBox* CheckBoxGenerPrijemNaSklad_Real;
  QCheckBox* CheckBoxGenerPrimyPrevodDoNadrizCelku;
  QCheckBox* CheckBoxGenerPrijemVedProd;
  QCheckBox* CheckBoxGenerPrijemVedProd_Real;
};

}  // namespace vardex
