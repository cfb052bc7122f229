/*
 * Builds the settings dialog: a basic tab with four groups of fields and a logging tab that stays
 * hidden until Ctrl+Shift+Alt+L toggles it. go reads the stored connection and log settings and
 * runs the dialog modally. The constructor builds both tabs first, because they create every field
 * pointer it then wires and fills. OK runs Uloz, which writes through the helper and closes only
 * when neither write throws. The two password edits start at kZastupneHeslo; Uloz maps that text
 * back to the password passed in.
 */
#include "nastaveni_komunikace_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "message_box.h"

namespace vardex {
namespace {

// Converts a std::string to QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Creates a line edit with an object name; the widget gets its parent when it is added to a
// layout.
QLineEdit* Edit(const char* aName) {
  auto* edit = new QLineEdit;
  edit->setObjectName(aName);
  return edit;
}

// The edit starts with the placeholder, not the password itself, so the stored value never reaches
// the widget.
QLineEdit* HesloEdit(const char* aName) {
  QLineEdit* edit = Edit(aName);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet("lineedit-password-character: 42");  // '*'
  edit->setText(TNastaveniKomunikaceForm1::kZastupneHeslo);
  return edit;
}

// A right-aligned spin box with a fixed width of 110, so the spin boxes in every group line up.
QSpinBox* Spin(const char* aName, int aMin, int aMax, int aStep) {
  auto* spin = new QSpinBox;
  spin->setObjectName(aName);
  spin->setRange(aMin, aMax);
  spin->setSingleStep(aStep);
  spin->setAlignment(Qt::AlignRight);
  spin->setFixedWidth(110);
  return spin;
}

}  // namespace

const QString TNastaveniKomunikaceForm1::kZastupneHeslo = "~!ulozene!";

// The dialog lives on the stack. Accepted is reached only through Uloz's accept, so this returns
// true only after both writes succeed.
bool TNastaveniKomunikaceForm1::go(QWidget* aParent, IMyPrivilegedObject& aHelper, bool aReadOnly) {
  TNastaveniKomunikaceForm1 f(aParent, aHelper, ReadConnectionSettings(), ReadLogSettings(),
                              aReadOnly);
  return f.exec() == QDialog::Accepted;
}

TNastaveniKomunikaceForm1::TNastaveniKomunikaceForm1(QWidget* aParent, IMyPrivilegedObject& aHelper,
                                                     const TConnectionSettings& aSettings,
                                                     const TLogSettings& aLog, bool aReadOnly)
    : QDialog(aParent),
      FHelper(aHelper),
      FHesloSQL(aSettings.FPassw),
      FHesloVzdaleneSpravy(aSettings.FHesloVzdaleneSpravy) {
  setObjectName("TNastaveniKomunikaceForm1");
  setWindowTitle("Nastavení komunikace");

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->addTab(ZakladniTab(), "Základní nastavení");
  PageControl->addTab(LogovaniTab(), "Logování");
  // Index 1 is the logging tab. It exists and is filled like the other tab, but shows only after
  // PrepniLogovani.
  PageControl->setTabVisible(1, false);
  auto* prepni = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_L), this);
  connect(prepni, &QShortcut::activated, this, &TNastaveniKomunikaceForm1::PrepniLogovani);

  ButtonOk = new QPushButton("OK", this);
  ButtonOk->setObjectName("ButtonOk");
  ButtonOk->setDefault(true);
  ButtonStorno = new QPushButton("Storno", this);
  ButtonStorno->setObjectName("ButtonStorno");
  connect(ButtonOk, &QPushButton::clicked, this, &TNastaveniKomunikaceForm1::Uloz);
  connect(ButtonStorno, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonStorno);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // These connections are made before the stored texts are set, so setting those texts already
  // runs UpdateOk.
  for (QLineEdit* e : {EditServer, EditSezDB, EditLogin})
    connect(e, &QLineEdit::textChanged, this, &TNastaveniKomunikaceForm1::UpdateOk);
  EditServer->setText(Q(aSettings.FServer));
  EditSezDB->setText(Q(aSettings.FPomSezDB));
  EditLogin->setText(Q(aSettings.FLogin));
  RxSpinEditMaxPocetSQLSpojeni->setValue(aSettings.FMaxPocetSQLSpojeni);
  RxCalcEditPort->setValue(aSettings.FPortETH);
  RxSpinEditTimeToOff->setValue(aSettings.FTimeOutToDisconnect);
  CheckBoxOpravneni->setChecked(aSettings.FOmezeni);
  EditUzivSkupina->setText(Q(aSettings.FSkupina));
  CheckBoxLogovat->setChecked(aLog.FLogovat);
  // An empty stored log file path shows kVychoziLogFile instead.
  EditLogFile->setText(aLog.FLogFile.empty() ? QString(kVychoziLogFile) : Q(aLog.FLogFile));
  CheckBoxLogZbytek->setChecked(aLog.FZbytek);

  if (aReadOnly) {
    ButtonOk->hide();
    ButtonOk->setDefault(false);
    ButtonStorno->setText("Zpět");
    ButtonStorno->setDefault(true);
    // Only inputs inside the tab widget are disabled, including those on the hidden logging tab.
    // With OK hidden, "Zpět" is the default button and rejects.
    for (QWidget* w : PageControl->findChildren<QWidget*>()) {
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w) ||
          qobject_cast<QCheckBox*>(w)) {
        w->setEnabled(false);
      }
    }
  }
  PageControl->setCurrentIndex(0);
}

QWidget* TNastaveniKomunikaceForm1::ZakladniTab() {
  auto* page = new QWidget;
  page->setObjectName("TabZakladni");
  // One column of captions through every group, as wide as the longest caption.
  const QString nejdelsi = "Maximální počet souběžných připojení na SQL";
  const int sirka = page->fontMetrics().horizontalAdvance(nejdelsi) + 8;
  // Returns a group box together with its form layout; the fields in that layout grow to the row's
  // width.
  auto skupina = [&](const QString& aTitulek) {
    auto* g = new QGroupBox(aTitulek);
    auto* form = new QFormLayout(g);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return std::pair{g, form};
  };
  auto radek = [&](QFormLayout* aForm, const QString& aPopisek, QWidget* aPole) {
    auto* label = new QLabel(aPopisek);
    label->setMinimumWidth(sirka);
    label->setBuddy(aPole);
    aForm->addRow(label, aPole);
  };

  auto [sql, sqlForm] = skupina("SQL");
  EditServer = Edit("EditServer");
  EditServer->setMinimumWidth(280);
  EditSezDB = Edit("EditSezDB");
  EditLogin = Edit("EditLogin");
  EditPass = HesloEdit("EditPass");
  RxSpinEditMaxPocetSQLSpojeni = Spin("RxSpinEditMaxPocetSQLSpojeni", 1, 200, 1);
  radek(sqlForm, "Server", EditServer);
  radek(sqlForm, "Databáze", EditSezDB);
  radek(sqlForm, "Uživatel", EditLogin);
  radek(sqlForm, "Heslo", EditPass);
  radek(sqlForm, nejdelsi, RxSpinEditMaxPocetSQLSpojeni);

  auto [terminal, terminalForm] = skupina("Terminál");
  // The port field accepts 0 to 9999999. It has no arrow buttons and shows Czech digit grouping.
  RxCalcEditPort = Spin("RxCalcEditPort", 0, 9999999, 1);
  RxCalcEditPort->setLocale(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  RxCalcEditPort->setGroupSeparatorShown(true);
  RxCalcEditPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
  // The delay ranges from 0 to 300 seconds and the arrows move it in steps of 5.
  RxSpinEditTimeToOff = Spin("RxSpinEditTimeToOff", 0, 300, 5);
  radek(terminalForm, "Komunikační port terminálů", RxCalcEditPort);
  radek(terminalForm, "Čas opožděného odpojení [sec]", RxSpinEditTimeToOff);

  auto [opravneni, opravneniForm] = skupina("Oprávnění");
  CheckBoxOpravneni =
      new QCheckBox("Povolit přístup jen skupině \"Administrátoři\" a zadané uživatelské skupině");
  CheckBoxOpravneni->setObjectName("CheckBoxOpravneni");
  EditUzivSkupina = Edit("EditUzivSkupina");
  opravneniForm->addRow(CheckBoxOpravneni);
  radek(opravneniForm, "Uživatelská skupina", EditUzivSkupina);

  auto [vzdalena, vzdalenaForm] = skupina("Vzdálená správa");
  EditRemoteSpravce_Heslo = HesloEdit("EditRemoteSpravce_Heslo");
  radek(vzdalenaForm, "Heslo", EditRemoteSpravce_Heslo);

  auto* layout = new QVBoxLayout(page);
  for (QGroupBox* g : {sql, terminal, opravneni, vzdalena}) layout->addWidget(g);
  layout->addStretch();
  return page;
}

QWidget* TNastaveniKomunikaceForm1::LogovaniTab() {
  auto* page = new QWidget;
  page->setObjectName("TabLogovani");
  CheckBoxLogovat = new QCheckBox("Logovat");
  CheckBoxLogovat->setObjectName("CheckBoxLogovat");
  EditLogFile = Edit("EditLogFile");
  CheckBoxLogZbytek = new QCheckBox("Zbytek");
  CheckBoxLogZbytek->setObjectName("CheckBoxLogZbytek");
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(CheckBoxLogovat);
  form->addRow("Log soubor", EditLogFile);
  form->addRow(CheckBoxLogZbytek);
  return page;
}

// Toggles the logging tab. When the tab appears, it also becomes the current tab.
void TNastaveniKomunikaceForm1::PrepniLogovani() {
  const bool shown = !PageControl->isTabVisible(1);
  PageControl->setTabVisible(1, shown);
  if (shown) PageControl->setCurrentIndex(1);
}

// OK is enabled only when server, database and login each contain more than blanks.
void TNastaveniKomunikaceForm1::UpdateOk() {
  ButtonOk->setEnabled(!EditServer->text().trimmed().isEmpty() &&
                       !EditSezDB->text().trimmed().isEmpty() &&
                       !EditLogin->text().trimmed().isEmpty());
}

void TNastaveniKomunikaceForm1::Uloz() {
  // An edit still holding the placeholder yields the stored password; any other text, including an
  // empty one, is taken as the new password.
  auto heslo = [](const QLineEdit* aEdit, const std::string& aUlozene) {
    return aEdit->text() == kZastupneHeslo ? aUlozene : aEdit->text().toStdString();
  };
  try {
    WriteConnectionSettings(
        FHelper, EditServer->text().toStdString(), EditLogin->text().toStdString(),
        heslo(EditRemoteSpravce_Heslo, FHesloVzdaleneSpravy), EditUzivSkupina->text().toStdString(),
        CheckBoxOpravneni->isChecked(), RxSpinEditMaxPocetSQLSpojeni->value(),
        RxSpinEditTimeToOff->value(), RxCalcEditPort->value(), EditSezDB->text().toStdString(),
        heslo(EditPass, FHesloSQL));
    // Runs only after the connection settings have been written; if it throws, those stay written.
    WriteLogSettings(FHelper, CheckBoxLogovat->isChecked(),
                     EditLogFile->text().trimmed().toStdString(), CheckBoxLogZbytek->isChecked());
  } catch (const std::exception& e) {
    // Any exception from either write is shown as an error, and the dialog stays open so the
    // values can be changed.
    ZobrazZpravu(this, TTypZpravy::Chyba, QString::fromStdString(e.what()));
    return;
  }
  accept();
}

}  // namespace vardex
