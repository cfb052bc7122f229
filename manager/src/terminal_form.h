// TTerminalForm: the database, IP address and name of a new terminal, or a terminal's new name.
// It only collects the values; the manager writes them.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vardex {

class TTerminalForm : public QDialog {
  Q_OBJECT

 public:
  // The empty mask's text and the rule for "OK": a filled mask whose last group is not 255.
  static constexpr const char* kPrazdnaMaska = "   .   .   .   ";
  static bool IPPlatna(const QString& aMaskText);
  // The IP as the manager stores it: the mask's text with every blank as "0".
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
  QLineEdit* EditNazev;
  QPushButton* ButtonOk;
  QPushButton* ButtonStorno;
};

}  // namespace vardex
