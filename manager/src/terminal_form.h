// TTerminalForm: the database, IP address and name of a new terminal, or a terminal's new name.
// It only collects the values; the manager writes them.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vardex {

class TTerminalForm : public QDialog {
  Q_OBJECT

 public:
  // The rule for "OK": four groups of 0 to 255, the last not 255 (a broadcast address).
  static bool IPPlatna(const QString& aMaskText);
  // Why "OK" is disabled, in a few words; empty for an empty field and a valid address.
  static QString IPNapoveda(const QString& aMaskText);
  // The IP as the manager stores it: each group's digits as a three-digit number.
  static std::string IPZMasky(const QString& aMaskText);

  // True on OK. aDBList holds one database per line.
  static bool New(QWidget* aParent, const QString& aDBList, std::string& aDBName,
                  std::string& aNazev, std::string& aIP);
  static bool Edit(QWidget* aParent, const QString& aDBList, const std::string& aDBName,
                   std::string& aNazev, const std::string& aIP);

  explicit TTerminalForm(QWidget* aParent = nullptr);

 private:
  void UpdateOk();

  QComboBox* ComboBoxDBName;
  QLineEdit* EditIPAddr;
  QLabel* LabelIPNapoveda;
  QLineEdit* EditNazev;
  QPushButton* ButtonOk;
  QPushButton* ButtonStorno;
};

}  // namespace vardex
