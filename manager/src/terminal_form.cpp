/*
 * Modal dialog for entering or editing a terminal: a database chosen from a list, an address in a
 * four-group masked edit, and a name of at most 20 characters. The static New and Edit build the
 * dialog on the stack, fill it and run it, and copy results out only when it was accepted. In New,
 * each change of the address text re-parses it. OK is enabled only for a complete, in-range
 * address whose last group is not 255, and a hint line says what is wrong. In Edit, only the name
 * can change.
 */
#include "terminal_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/ip_adresa.h"

namespace vardex {

namespace {

constexpr int kBroadcast = 255;
constexpr int kDelkaNazvu = 20;

}  // namespace

bool TTerminalForm::IPPlatna(const QString& aMaskText) {
  const TRozborIP ip = RozeberIP(aMaskText.toStdString());
  return ip.Stav == TStavIP::siPlatna && ip.PosledniSkupina != kBroadcast;
}

// Empty text gives no hint. A valid address gives a hint only when its last group is 255.
QString TTerminalForm::IPNapoveda(const QString& aMaskText) {
  const TRozborIP ip = RozeberIP(aMaskText.toStdString());
  switch (ip.Stav) {
    case TStavIP::siPrazdna:
      return {};
    case TStavIP::siNeuplna:
      return "Vyplňte všechny čtyři části adresy.";
    case TStavIP::siNad255:
      return "Část adresy je větší než 255.";
    case TStavIP::siPlatna:
      break;
  }
  return ip.PosledniSkupina == kBroadcast ? "Poslední část adresy nesmí být 255." : QString();
}

// Returns the address as RozeberIP rebuilt it from the masked text.
std::string TTerminalForm::IPZMasky(const QString& aMaskText) {
  return RozeberIP(aMaskText.toStdString()).Adresa;
}

TTerminalForm::TTerminalForm(QWidget* aParent) : QDialog(aParent) {
  setObjectName("TTerminalForm");
  setWindowTitle("Terminál");
  ComboBoxDBName = new QComboBox(this);
  ComboBoxDBName->setObjectName("ComboBoxDBName");
  ComboBoxDBName->setEditable(false);
  EditIPAddr = new QLineEdit(this);
  EditIPAddr->setObjectName("EditIPAddr");
  // Digits are optional in every place, so that a group may be left short; the blanks stay in
  // the displayed text at their places.
  EditIPAddr->setInputMask("000.000.000.000; ");
  LabelIPNapoveda = new QLabel(this);
  LabelIPNapoveda->setObjectName("LabelIPNapoveda");
  // The line is there when empty too, so that the dialog does not jump while typing.
  LabelIPNapoveda->setMinimumHeight(LabelIPNapoveda->fontMetrics().height());
  EditNazev = new QLineEdit(this);
  EditNazev->setObjectName("EditNazev");
  EditNazev->setMaxLength(kDelkaNazvu);
  // A full name in wide capitals stays readable.
  EditNazev->setMinimumWidth(EditNazev->fontMetrics().horizontalAdvance(QString(kDelkaNazvu, 'M')) +
                             2 * EditNazev->fontMetrics().averageCharWidth());
  ButtonOk = new QPushButton("OK", this);
  ButtonOk->setObjectName("ButtonOk");
  ButtonOk->setDefault(true);
  ButtonStorno = new QPushButton("Storno", this);
  ButtonStorno->setObjectName("ButtonStorno");

  auto* form = new QFormLayout;
  form->addRow("Databáze", ComboBoxDBName);
  form->addRow("IP adresa", EditIPAddr);
  form->addRow("", LabelIPNapoveda);
  form->addRow("Název", EditNazev);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonStorno);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonStorno, &QPushButton::clicked, this, &QDialog::reject);
  connect(EditIPAddr, &QLineEdit::textChanged, this, &TTerminalForm::UpdateOk);
}

// Uses displayText, which keeps the mask's separators and blanks at their places.
void TTerminalForm::UpdateOk() {
  ButtonOk->setEnabled(IPPlatna(EditIPAddr->displayText()));
  LabelIPNapoveda->setText(IPNapoveda(EditIPAddr->displayText()));
}

namespace {

// Splits the newline-separated list, trims each name and drops empty ones, then sorts
// case-insensitively. It selects the entry matching aDBName ignoring case, else the first. With no
// names the combo stays empty.
void FillDatabases(QComboBox* aCombo, const QString& aDBList, const std::string& aDBName) {
  QStringList names = aDBList.split('\n', Qt::SkipEmptyParts);
  for (QString& n : names) n = n.trimmed();
  names.removeAll(QString());
  names.sort(Qt::CaseInsensitive);
  aCombo->addItems(names);
  const int i = aCombo->findText(QString::fromStdString(aDBName), Qt::MatchFixedString);
  aCombo->setCurrentIndex(i >= 0 ? i : 0);
}

}  // namespace

bool TTerminalForm::New(QWidget* aParent, const QString& aDBList, std::string& aDBName,
                        std::string& aNazev, std::string& aIP) {
  TTerminalForm f(aParent);
  FillDatabases(f.ComboBoxDBName, aDBList, aDBName);
  // The database can be chosen only when there is more than one.
  f.ComboBoxDBName->setEnabled(f.ComboBoxDBName->count() > 1);
  f.EditIPAddr->setText("");
  // With an empty address, OK starts disabled and the hint is empty.
  f.UpdateOk();
  f.EditIPAddr->setFocus();
  f.EditIPAddr->setCursorPosition(0);  // typing starts in the first group
  if (f.exec() != QDialog::Accepted) return false;
  aDBName = f.ComboBoxDBName->currentText().toStdString();
  aIP = IPZMasky(f.EditIPAddr->displayText());
  // The name is trimmed before it is returned.
  aNazev = f.EditNazev->text().trimmed().toStdString();
  return true;
}

bool TTerminalForm::Edit(QWidget* aParent, const QString& aDBList, const std::string& aDBName,
                         std::string& aNazev, const std::string& aIP) {
  TTerminalForm f(aParent);
  FillDatabases(f.ComboBoxDBName, aDBList, aDBName);
  f.ComboBoxDBName->setEnabled(false);
  // The mask is removed so the stored address is shown exactly as stored, not forced into
  // three-digit groups.
  f.EditIPAddr->setInputMask("");
  f.EditIPAddr->setText(QString::fromStdString(aIP));
  f.EditIPAddr->setEnabled(false);
  f.EditNazev->setText(QString::fromStdString(aNazev));
  // This must come after setText, whose textChanged signal ran UpdateOk and may have disabled OK
  // or set a hint for an address the parser rejects. The hint is cleared for the same reason.
  f.ButtonOk->setEnabled(true);
  f.LabelIPNapoveda->clear();
  f.EditNazev->setFocus();
  f.EditNazev->selectAll();
  if (f.exec() != QDialog::Accepted) return false;
  aNazev = f.EditNazev->text().trimmed().toStdString();
  return true;
}

}  // namespace vardex
