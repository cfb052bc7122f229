// The connection settings dialog on Qt's offscreen platform, writing a temporary machine settings
// file through the helper's own operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/scramble.h"
#include "nastaveni_komunikace_form.h"
#include "platform/machine_settings.h"
#include "window_test_support.h"

namespace vardex {
namespace {

using windowtest::Find;
// Shorthand for line edits looked up by object name; through Find, a missing control becomes a
// test failure and the result is null.
QLineEdit* Edit(const QWidget& f, const char* name) { return Find<QLineEdit>(f, name); }

// A helper that refuses every write, as when the administrator declines the elevation.
class TRefusingHelper : public IMyPrivilegedObject {
 public:
  // Every operation fails: RunCommand returns 1, the three writes return false and DeleteValue
  // does nothing, so the dialog meets a refusal on its first write.
  int RunCommand(const std::string&) override { return 1; }
  bool WriteString(const std::string&, const std::string&, const std::string&,
                   const std::string&) override {
    return false;
  }
  bool WriteInteger(const std::string&, const std::string&, const std::string&, int) override {
    return false;
  }
  bool WriteBool(const std::string&, const std::string&, const std::string&, bool) override {
    return false;
  }
  void DeleteValue(const std::string&, const std::string&, const std::string&) override {}
};

// Each test starts from a freshly written settings file holding one connection section, and the
// file is removed afterwards; Form builds the dialog over it.
class NastaveniKomunikaceForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Otherwise a file left by an earlier aborted run with the same process id would carry its
    // values into this run.
    std::filesystem::remove(FPath);
    // ReadConnectionSettings and ReadLogSettings take no path and are expected to follow this
    // variable, so the tests' reads and the helper's writes meet in FPath.
    setenv("VARDEX_REGISTRY", FPath.c_str(), 1);
    auto put = [&](const char* name, const std::string& value) {
      WriteMachineValue(FPath, kPripojeniKey, name, value);
    };
    put("Server", "sqlsrv01");
    put("Login", "vardex");
    // The password and the Parametry2 and Parametry3 values are stored scrambled with
    // kRegistryKey, never in clear; the first test relies on this when it searches the file for
    // the clear texts.
    put("Parametry", Scramble(kRegistryKey, "sqlheslo"));
    put("DB", "Vyroba,Sklad");
    put("PortETH", "12345");
    put("TimeOutToDisconnect", "20");
    put("MaxPocetSQLSpojeni", "12");
    put("Parametry2", Scramble(kRegistryKey, "XMistri"));
    put("Parametry3", Scramble(kRegistryKey, "vzdalene"));
  }
  void TearDown() override { std::filesystem::remove(FPath); }

  std::unique_ptr<TNastaveniKomunikaceForm1> Form(IMyPrivilegedObject& helper,
                                                  bool readOnly = false) {
    // The dialog takes its values from the settings read at this moment, so SetUp must have
    // written the file first; readOnly is passed straight to the dialog.
    auto f = std::make_unique<TNastaveniKomunikaceForm1>(nullptr, helper, ReadConnectionSettings(),
                                                         ReadLogSettings(), readOnly);
    f->show();
    return f;
  }
  std::string File() {
    std::ifstream in(FPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The process id in the name keeps test processes that run side by side from sharing one file.
  const std::string FPath = (std::filesystem::path(::testing::TempDir()) /
                             ("nastaveni-" + std::to_string(::getpid()) + ".ini"))
                                .string();
  TestServiceControl FServices;
  // Members are constructed in declaration order, so FPath and FServices already exist when
  // FHelper receives them.
  PrivilegedOperations FHelper{FPath, FServices};
};

TEST_F(NastaveniKomunikaceForm, OkWithUntouchedPasswordsKeepsEverything) {
  auto f = Form(FHelper);
  EXPECT_EQ(f->windowTitle().toStdString(), "Nastavení komunikace");
  EXPECT_EQ(Edit(*f, "EditServer")->text().toStdString(), "sqlsrv01");
  EXPECT_EQ(Edit(*f, "EditSezDB")->text().toStdString(), "Vyroba,Sklad");
  EXPECT_EQ(Find<QSpinBox>(*f, "RxCalcEditPort")->value(), 12345);
  EXPECT_TRUE(Find<QCheckBox>(*f, "CheckBoxOpravneni")->isChecked());
  EXPECT_EQ(Edit(*f, "EditUzivSkupina")->text().toStdString(), "Mistri");
  EXPECT_EQ(Edit(*f, "EditLogFile")->text().toStdString(), "/var/log/vardex/vardex.log");
  // Neither stored password is on the screen.
  for (const char* name : {"EditPass", "EditRemoteSpravce_Heslo"}) {
    QLineEdit* e = Edit(*f, name);
    EXPECT_EQ(e->echoMode(), QLineEdit::Password) << name;
    // The mask has ten characters while both stored passwords have eight, so its length reveals
    // nothing about the real ones.
    EXPECT_EQ(e->text().size(), 10) << name;
    EXPECT_FALSE(e->text().contains("heslo") || e->text().contains("vzdalene")) << name;
  }
  // This snapshot is taken before OK so the test can show afterwards that the file was rewritten
  // even though no field changed.
  const std::string before = File();

  Find<QPushButton>(*f, "ButtonOk")->click();
  EXPECT_EQ(f->result(), QDialog::Accepted);
  const TConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.FPassw, "sqlheslo");
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "vzdalene");
  EXPECT_EQ(s.FServer, "sqlsrv01");
  EXPECT_EQ(s.FLogin, "vardex");
  EXPECT_EQ(s.FPomSezDB, "Vyroba,Sklad");
  EXPECT_EQ(s.FPortETH, 12345);
  EXPECT_EQ(s.FTimeOutToDisconnect, 20);
  EXPECT_EQ(s.FMaxPocetSQLSpojeni, 12);
  EXPECT_TRUE(s.FOmezeni);
  EXPECT_EQ(s.FSkupina, "Mistri");
  const TLogSettings log = ReadLogSettings();
  EXPECT_EQ(log.FLogFile, "/var/log/vardex/vardex.log");
  EXPECT_TRUE(log.FZbytek);
  EXPECT_NE(File(), before);  // written again, scrambled anew
  for (const char* clear : {"sqlheslo", "vzdalene", "Mistri"})
    EXPECT_EQ(File().find(clear), std::string::npos) << clear;
}

TEST_F(NastaveniKomunikaceForm, ANewPasswordIsStoredScrambledAndAClearedOneEmpty) {
  auto f = Form(FHelper);
  // Typing over the mask counts as a new password, while clearing the field stores an empty one
  // rather than keeping the old value.
  Edit(*f, "EditPass")->setText("NoveHeslo7");
  Edit(*f, "EditRemoteSpravce_Heslo")->clear();
  Find<QSpinBox>(*f, "RxSpinEditTimeToOff")->setValue(300);
  Find<QCheckBox>(*f, "CheckBoxOpravneni")->setChecked(false);
  Find<QPushButton>(*f, "ButtonOk")->click();
  EXPECT_EQ(f->result(), QDialog::Accepted);

  const TConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.FPassw, "NoveHeslo7");
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "");
  EXPECT_EQ(s.FTimeOutToDisconnect, 300);
  EXPECT_FALSE(s.FOmezeni);
  // The new password must not appear in clear anywhere in the file; the scrambled value read back
  // through LoadMachineSettings is only checked for its first character.
  EXPECT_EQ(File().find("NoveHeslo7"), std::string::npos);
  const std::string stored = LoadMachineSettings(FPath).ReadString(kPripojeniKey, "Parametry", "");
  EXPECT_EQ(stored.substr(0, 1), "M");
}

TEST_F(NastaveniKomunikaceForm, ServerDatabaseAndLoginAreRequired) {
  auto f = Form(FHelper);
  QPushButton* ok = Find<QPushButton>(*f, "ButtonOk");
  EXPECT_TRUE(ok->isEnabled());
  for (const char* name : {"EditServer", "EditSezDB", "EditLogin"}) {
    QLineEdit* e = Edit(*f, name);
    const QString kept = e->text();
    // Spaces alone count as empty, so the OK button is disabled; restoring the text must enable it
    // again, for each of the three fields in turn.
    e->setText("   ");
    EXPECT_FALSE(ok->isEnabled()) << name;
    e->setText(kept);
    EXPECT_TRUE(ok->isEnabled()) << name;
  }
}

TEST_F(NastaveniKomunikaceForm, WhileTheServiceRunsNothingCanBeChanged) {
  // The read-only dialog hides OK, relabels Storno as Zpět and disables every input control.
  auto f = Form(FHelper, true);
  EXPECT_FALSE(Find<QPushButton>(*f, "ButtonOk")->isVisible());
  EXPECT_EQ(Find<QPushButton>(*f, "ButtonStorno")->text().toStdString(), "Zpět");
  int controls = 0;
  for (QWidget* w : f->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;  // a spin box's own edit
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QCheckBox*>(w)) {
      ++controls;
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
  }
  EXPECT_EQ(controls, 13);  // ten of the first tab, three of the logging tab
  // Cancelling must leave the file byte for byte as it was.
  const std::string before = File();
  Find<QPushButton>(*f, "ButtonStorno")->click();
  EXPECT_EQ(f->result(), QDialog::Rejected);
  EXPECT_EQ(File(), before);
}

TEST_F(NastaveniKomunikaceForm, ARefusedWriteIsShownAndTheDialogStaysOpen) {
  TRefusingHelper refusing;
  auto f = Form(refusing);
  std::string shown;
  QTimer answer;
  // The click opens a modal message box that runs its own event loop and blocks the call; this
  // timer, polling every ten milliseconds, fires inside that loop, records the text and accepts
  // the box so that click can return.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text().toStdString();
      box->accept();
    }
  });
  answer.start(10);
  Find<QPushButton>(*f, "ButtonOk")->click();
  EXPECT_EQ(shown, "K vykonání dané akce nemáte dostatečná oprávnění.");
  EXPECT_TRUE(f->isVisible());
  // After the refused write the dialog stays open and is not accepted.
  EXPECT_NE(f->result(), QDialog::Accepted);
}

TEST_F(NastaveniKomunikaceForm, TheLoggingTabComesAndGoesWithItsShortcut) {
  auto f = Form(FHelper);
  auto* pages = Find<QTabWidget>(*f, "PageControl");
  EXPECT_FALSE(pages->isTabVisible(1));
  // The key sequence reaches the dialog's shortcut only while the window is active, so the test
  // waits until the offscreen platform reports it active; without this the tab would not appear.
  QApplication::setActiveWindow(f.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_L);
  QTest::keySequence(f.get(), keys);
  EXPECT_TRUE(pages->isTabVisible(1));
  EXPECT_EQ(pages->currentIndex(), 1);
  Find<QCheckBox>(*f, "CheckBoxLogovat")->setChecked(true);
  Edit(*f, "EditLogFile")->setText("  /tmp/vardex.log ");
  // Hiding the logging tab again does not drop its edits: the saved settings keep logging on and
  // store the file path trimmed of its surrounding spaces.
  QTest::keySequence(f.get(), keys);
  EXPECT_FALSE(pages->isTabVisible(1));

  Find<QPushButton>(*f, "ButtonOk")->click();
  const TLogSettings log = ReadLogSettings();
  EXPECT_TRUE(log.FLogovat);
  EXPECT_EQ(log.FLogFile, "/tmp/vardex.log");
}

}  // namespace
}  // namespace vardex
