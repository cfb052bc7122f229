#include "terminal_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardex {

bool TTerminalForm::IPPlatna(const QString& aMaskText) {
  return aMaskText != kPrazdnaMaska && aMaskText.mid(12, 3) != "255";
}

std::string TTerminalForm::IPZMasky(const QString& aMaskText) {
  QString ip = aMaskText;
  ip.replace(' ', '0');
  return ip.toStdString();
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
  EditNazev = new QLineEdit(this);
  EditNazev->setObjectName("EditNazev");
  EditNazev->setMaxLength(20);
  ButtonOk = new QPushButton("OK", this);
  ButtonOk->setObjectName("ButtonOk");
  ButtonOk->setDefault(true);
  ButtonStorno = new QPushButton("Storno", this);
  ButtonStorno->setObjectName("ButtonStorno");

  auto* form = new QFormLayout;
  form->addRow("Databáze", ComboBoxDBName);
  form->addRow("IP adresa", EditIPAddr);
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

void TTerminalForm::UpdateOk() { ButtonOk->setEnabled(IPPlatna(EditIPAddr->displayText())); }

namespace {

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
  f.ComboBoxDBName->setEnabled(f.ComboBoxDBName->count() > 1);
  f.EditIPAddr->setText("");
  f.UpdateOk();
  f.EditIPAddr->setFocus();
  if (f.exec() != QDialog::Accepted) return false;
  aDBName = f.ComboBoxDBName->currentText().toStdString();
  aIP = IPZMasky(f.EditIPAddr->displayText());
  aNazev = f.EditNazev->text().trimmed().toStdString();
  return true;
}

bool TTerminalForm::Edit(QWidget* aParent, const QString& aDBList, const std::string& aDBName,
                         std::string& aNazev, const std::string& aIP) {
  TTerminalForm f(aParent);
  FillDatabases(f.ComboBoxDBName, aDBList, aDBName);
  f.ComboBoxDBName->setEnabled(false);
  f.EditIPAddr->setInputMask("");
  f.EditIPAddr->setText(QString::fromStdString(aIP));
  f.EditIPAddr->setEnabled(false);
  f.EditNazev->setText(QString::fromStdString(aNazev));
  f.ButtonOk->setEnabled(true);
  f.EditNazev->setFocus();
  f.EditNazev->selectAll();
  if (f.exec() != QDialog::Accepted) return false;
  aNazev = f.EditNazev->text().trimmed().toStdString();
  return true;
}

}  // namespace vardex
