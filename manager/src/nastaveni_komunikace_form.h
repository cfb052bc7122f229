// TNastaveniKomunikaceForm1: the connection and logging settings of the installation. The two
// stored passwords are never shown: their edits hold a placeholder, and an edit left at it keeps
// the stored password. OK writes through the elevated helper; a refusal keeps the dialog open.
#pragma once

#include <QDialog>
#include <string>

#include "config/connection_settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vardex {

class TNastaveniKomunikaceForm1 : public QDialog {
  Q_OBJECT

 public:
  // What the password edits hold until the administrator types into them.
  static const QString kZastupneHeslo;
  // Offered when no log file is stored.
  static constexpr const char* kVychoziLogFile = "/var/log/vardex/vardex.log";

  // Reads the machine's settings, shows them (read-only: nothing can be changed and only "Zpět"
  // closes) and writes them through aHelper on OK. True when it ended with OK.
  static bool go(QWidget* aParent, IMyPrivilegedObject& aHelper, bool aReadOnly);

  TNastaveniKomunikaceForm1(QWidget* aParent, IMyPrivilegedObject& aHelper,
                            const TConnectionSettings& aSettings, const TLogSettings& aLog,
                            bool aReadOnly);

 private:
  QWidget* ZakladniTab();
  QWidget* LogovaniTab();
  void PrepniLogovani();
  void UpdateOk();
  void Uloz();

  IMyPrivilegedObject& FHelper;
  std::string FHesloSQL;
  std::string FHesloVzdaleneSpravy;

  QTabWidget* PageControl;
  QLineEdit* EditServer;
  QLineEdit* EditSezDB;
  QLineEdit* EditLogin;
  QLineEdit* EditPass;
  QSpinBox* RxSpinEditMaxPocetSQLSpojeni;
  QSpinBox* RxCalcEditPort;
  QSpinBox* RxSpinEditTimeToOff;
  QCheckBox* CheckBoxOpravneni;
  QLineEdit* EditUzivSkupina;
  QLineEdit* EditRemoteSpravce_Heslo;
  QCheckBox* CheckBoxLogovat;
  QLineEdit* EditLogFile;
  QCheckBox* CheckBoxLogZbytek;
  QPushButton* ButtonOk;
  QPushButton* ButtonStorno;
};

}  // namespace vardex
