// The wizard's window on Qt's offscreen platform: the pages as an administrator walks through
// them with the buttons, the cancel question during a copy, and a refused folder.
// With VARDEX_INSTALLER_SCREENSHOTS naming a folder, every page shown is saved there as a PNG.
#include "wizard_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "installer_env.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InstallerEnv;
using testing::Snapshot;
using testing::WithoutManifest;

// Checks the predicate, then pumps Qt's event queue for up to 20 ms and sleeps 2 ms, so queued
// signals from the worker reach the window between checks. After 60 s it returns false, which
// fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Without VARDEX_INSTALLER_SCREENSHOTS set, this does nothing. Pending events are handled before
// the grab so the picture shows the current layout. For example, name "0_welcome" is saved as
// <folder>/0_welcome.png.
void SaveShot(QWidget* w, const std::string& name) {
  const QString folder = qEnvironmentVariable("VARDEX_INSTALLER_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QApplication::processEvents();
  w->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

// Answers the next modal window by clicking the button with this caption; keeps its text.
void AnswerNextModal(const QString& button, QString* text = nullptr, std::string shot = {}) {
  // The timer belongs to qApp, so it outlives the caller's scope. It fires every 5 ms, and so also
  // inside the message box's own modal loop, which blocks the click that opened it. Each tick does
  // nothing until a QMessageBox is the active modal widget.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, button, text, shot] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // Stopping the timer and deferring its deletion makes the lambda answer exactly one box. The
    // timer is not deleted directly because its own timeout signal is running.
    timer->stop();
    timer->deleteLater();
    if (!shot.empty()) SaveShot(box, shot);
    // The text is copied before the click closes the box.
    if (text != nullptr) *text = box->text();
    for (QAbstractButton* b : box->buttons()) {
      // The first button with a matching caption is clicked and the lambda ends.
      if (b->text() == button) return b->click();
    }
    // When no caption matches, the box is still rejected, so its modal loop ends and the waiting
    // click returns.
    ADD_FAILURE() << "no button " << button.toStdString();
    box->reject();
  });
  timer->start(5);
}

// The fixture owns the wizard under test. Env(), the folders, the service record and
// InstallOldVersion are used here without a declaration, so they come from InstallerEnv.
class WizardWindowTest : public ::testing::Test, public InstallerEnv {
 protected:
  // A second call replaces the earlier window. StartUp is checked with EXPECT, so a wrong start
  // result is reported but the window is still shown.
  TInstallerWizard& Open() {
    wizard = std::make_unique<TInstallerWizard>(Env());
    EXPECT_EQ(wizard->StartUp(), TManageInstal::TStart::Run);
    wizard->show();
    return *wizard;
  }
  void Shot(const std::string& name) { SaveShot(wizard.get(), name); }
  // Pages are told apart by objectName, "Page0" to "Page7" in these tests.
  QString Page() const { return wizard->CurrentPage()->objectName(); }
  QString Text(const char* name) const { return wizard->findChild<QLabel*>(name)->text(); }
  // Waits, with the 60 s limit, for the model's worker to report that it is done.
  bool WorkerEnded() {
    return WaitUntil([this] { return wizard->Model().WorkerDone(); });
  }

  std::unique_ptr<TInstallerWizard> wizard;
};

TEST_F(WizardWindowTest, InstallThroughThePages) {
  TInstallerWizard& w = Open();
  EXPECT_EQ(w.windowTitle(), "Vardex");
  EXPECT_EQ(Page(), "Page0");
  Shot("0_welcome");
  EXPECT_EQ(w.BackButton()->text(), "Zpět");
  EXPECT_FALSE(w.BackButton()->isEnabled());
  EXPECT_EQ(w.CancelButton()->text(), "Zručit");
  EXPECT_TRUE(Text("LabelWelcome").startsWith("Tento instalační průvodce slouží k instalaci"));
  // Focus starts on Next, so pressing Enter moves on from the welcome page.
  EXPECT_EQ(w.focusWidget(), w.NextButton());

  w.NextButton()->click();
  EXPECT_EQ(Page(), "Page1");
  Shot("1_choice");
  // On the choice page, Next stays disabled and the choice buttons move on themselves. With
  // nothing installed, only install is enabled.
  EXPECT_FALSE(w.NextButton()->isEnabled());
  EXPECT_TRUE(w.ChoiceButton(TEnumInstalType::instal)->isEnabled());
  EXPECT_FALSE(w.ChoiceButton(TEnumInstalType::update)->isEnabled());
  EXPECT_FALSE(w.ChoiceButton(TEnumInstalType::remove)->isEnabled());
  EXPECT_EQ(w.focusWidget(), w.ChoiceButton(TEnumInstalType::instal));

  w.ChoiceButton(TEnumInstalType::instal)->click();
  EXPECT_EQ(Page(), "Page2");
  EXPECT_EQ(w.TargetEdit()->text(), "/opt/Vardex/");
  EXPECT_EQ(w.focusWidget(), w.TargetEdit());
  Shot("2_target");
  // The browse dialog's choice gets "Vardex" unless it ends with it.
  w.FolderChosen(QString::fromStdString(dir / "apps"));
  // For example, ".../apps" becomes ".../apps/Vardex/", while `installed` already ends with
  // "Vardex" and only gains the slash.
  EXPECT_EQ(w.TargetEdit()->text().toStdString(), dir / "apps/Vardex/");
  w.FolderChosen(QString::fromStdString(installed));
  EXPECT_EQ(w.TargetEdit()->text().toStdString(), installed + "/");

  // Enter in the folder edit goes on.
  w.activateWindow();
  // Activation is asynchronous, so it is awaited before the Return key is sent.
  ASSERT_TRUE(WaitUntil([&w] { return w.isActiveWindow(); }));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w.TargetEdit(), &enter);
  EXPECT_EQ(Page(), "Page3");
  EXPECT_EQ(w.NextButton()->text(), "Instalovat");
  Shot("3_install");
  w.NextButton()->click();
  // The work page appears at once, while the copy runs on the worker.
  EXPECT_EQ(Page(), "Page6");
  // ASSERT stops the test here, so no later check reads a half-finished state.
  ASSERT_TRUE(WorkerEnded());
  Shot("6_progress");
  EXPECT_TRUE(w.NextButton()->isEnabled());
  EXPECT_FALSE(w.BackButton()->isEnabled());
  EXPECT_EQ(w.CancelButton()->text(), "Zručit");
  EXPECT_EQ(wizard->findChild<QProgressBar*>()->value(), 100);
  EXPECT_EQ(wizard->findChild<QPlainTextEdit*>("Log")->toPlainText(),
            "Kopírování souborů ...\nKopírování souborů ... OK");

  w.NextButton()->click();
  EXPECT_EQ(Page(), "Page7");
  Shot("7_result");
  EXPECT_EQ(Text("LabelResult"), "Instalace aplikace proběhla úspěšně.");
  EXPECT_EQ(w.CancelButton()->text(), "Konec");
  EXPECT_TRUE(w.StartCheck()->isVisible());
  EXPECT_EQ(w.StartCheck()->text(), "Spustit aplikaci");
  // The installed tree equals the payload once the manifest the install adds is left out.
  EXPECT_EQ(WithoutManifest(Snapshot(installed)), Snapshot(payload));

  // Space ticks the focused check box; Enter finishes with it as it stands.
  ASSERT_EQ(w.focusWidget(), w.StartCheck());
  // The first Space clears the box, so the start check is offered already ticked.
  QTest::keyClick(w.StartCheck(), Qt::Key_Space);
  EXPECT_FALSE(w.StartCheck()->isChecked());
  QTest::keyClick(w.StartCheck(), Qt::Key_Space);
  ASSERT_TRUE(w.StartCheck()->isChecked());
  // Return finishes the wizard and hides it. Exactly one start is recorded, for MnVardex in the
  // target.
  QTest::keyClick(w.StartCheck(), Qt::Key_Return);
  EXPECT_TRUE(w.StartCheck()->isChecked());
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(startedAsUser.size(), 1u);
  EXPECT_EQ(startedAsUser[0].program, installed + "/MnVardex");
}

TEST_F(WizardWindowTest, RefusedFolderKeepsThePage) {
  // A folder that is not empty and holds no installation: the third refused case.
  testing::MakeFile(dir / "letters/letter.txt", "not an installation");
  const std::pair<std::string, QString> cases[] = {
      {"/", "Složku „/“ nelze použít jako složku instalace: je to kořenová složka."},
      {"/usr/local/lib/Vardex",
       "Složku „/usr/local/lib/Vardex“ nelze použít jako složku instalace: je to systémová nebo "
       "uživatelská složka."},
      {dir / "letters", QString::fromStdString("Složka „" + dir / "letters" +
                                               "/“ není prázdná a neobsahuje instalaci aplikace: "
                                               "vyberte prázdnou nebo novou složku.")}};
  TInstallerWizard& w = Open();
  w.NextButton()->click();
  w.ChoiceButton(TEnumInstalType::instal)->click();
  for (const auto& [folder, expected] : cases) {
    w.TargetEdit()->setText(QString::fromStdString(folder));
    QString text;
    // The answer is set up before the click, because the refusal box blocks inside it. Both
    // non-root cases save to the same screenshot name, so the later one is kept.
    AnswerNextModal("OK", &text, folder == "/" ? "2_target_refused" : "2_target_not_empty");
    w.NextButton()->click();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(Page(), "Page2");
    // After each refusal the target page stays and Next is enabled again for another try.
    EXPECT_TRUE(w.NextButton()->isEnabled());
  }
  // A refused folder is not written to.
  EXPECT_EQ(testing::ReadFile(dir / "letters/letter.txt"), "not an installation");
}

// An update onto a disk that fills up fails. The old version comes back whole, although the disk
// stays full, and the paused service runs again. When a backup file is lost on the way, the
// result page says what is back, what is not and where the backup is, and offers no start.
TEST_F(WizardWindowTest, UpdateOnAFullDiskPutsTheOldVersionBack) {
  // These two files add 2 << 20 and 4 << 20 bytes to the payload. The copy fails on z_big.bin, as
  // the log check below expects.
  testing::MakeFile(payload + "/host_db/data/zz_added.bin", std::string(2 << 20, 'n'));
  testing::MakeFile(payload + "/z_big.bin", std::string(4 << 20, 'n'));
  installed = dir / "disk/Vardex";
  // The same update runs twice: once with the backup whole, once with one backup file removed
  // during the restore.
  for (const bool lose : {false, true}) {
    SCOPED_TRACE(lose ? "a backup file lost" : "whole backup");
    // Each round gets a fresh small disk; without root the test is skipped.
    testing::SmallDisk disk(dir / "disk", 10);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    InstallOldVersion();  // 3 MB, with as much for its backup
    // The service record is reset each round, so Executed() lists only this round's commands.
    services = TestServiceControl();
    services.SetState(ssRunning);
    const auto old = Snapshot(installed);
    TInstallerWizard& w = Open();
    w.NextButton()->click();
    w.ChoiceButton(TEnumInstalType::update)->click();
    auto* log = wizard->findChild<QPlainTextEdit*>("Log");
    // When the restore step appears in the log, the backup's copy of vardex is deleted before the
    // worker reads it, in the lose round only.
    QObject::connect(log, &QPlainTextEdit::textChanged, [&] {
      // The worker waits while the window shows the step: the backup is not touched yet.
      if (lose && log->toPlainText().endsWith("Obnova zálohy ...")) {
        fs::remove(installed + "/BackupApp/vardex");
      }
    });
    w.NextButton()->click();
    ASSERT_TRUE(WorkerEnded());
    const QString text = log->toPlainText();
    EXPECT_TRUE(text.contains("z_big.bin\n    No space left on device")) << text.toStdString();
    w.NextButton()->click();
    if (!lose) {
      Shot("7_result_full_disk");
      // With a whole backup, the old tree comes back exactly and the service is stopped, then
      // started again.
      EXPECT_EQ(Snapshot(installed), old);
      EXPECT_TRUE(text.endsWith("Obnova zálohy ... OK"));
      EXPECT_EQ(Text("LabelResult"),
                "Aplikace NEBYLA úspěšně aktualizována.\nPůvodní verze byla ponechána.");
      EXPECT_TRUE(w.StartCheck()->isVisible());
      EXPECT_EQ(services.Executed(), (std::vector<std::string>{"sc.exe stop VardexService",
                                                               "sc.exe start VardexService"}));
      continue;
    }
    Shot("7_result_full_disk_lost_backup_file");
    auto expected = old;
    expected["vardex"] = "493:vardex 2";  // the new version's stays in its place
    expected["BackupApp"] = "dir";
    // Every folder of the old version stays in the backup, emptied.
    for (const auto& [name, entry] : old) {
      if (entry == "dir") expected["BackupApp/" + name] = entry;  // the backup's emptied folders
    }
    EXPECT_EQ(Snapshot(installed), expected);
    EXPECT_TRUE(text.contains("vardex\n    No such file or directory"));
    EXPECT_TRUE(text.endsWith("Obnova zálohy nebyla úspěšná."));
    EXPECT_EQ(
        Text("LabelResult").toStdString(),
        std::string("Aplikace NEBYLA úspěšně aktualizována.\nPůvodní verzi se NEPODAŘILO úplně "
                    "obnovit: obnoveno souborů 7, neobnoveno 1: vardex.\nZáloha původních souborů "
                    "je ve složce „" +
                    installed + "/BackupApp/“."));
    // When the restore is incomplete, no start is offered and the service is not started again.
    EXPECT_FALSE(w.StartCheck()->isVisible());
    EXPECT_EQ(services.Executed(), std::vector<std::string>{"sc.exe stop VardexService"});
    // The window is destroyed inside the round, before this round's disk goes out of scope.
    wizard.reset();
  }
}

// Cancel asks "Přerušit akci ?"; "&Ano" makes the running copy fail, and the update puts the old
// version back. Closing is refused while the work runs.
TEST_F(WizardWindowTest, CancelDuringTheUpdateCopyRestoresTheOldVersion) {
  // An existing installation with a running service, so the update has something to back up and a
  // service to stop.
  InstallOldVersion();
  services.SetState(ssRunning);
  const auto old = Snapshot(installed);
  TInstallerWizard& w = Open();
  Shot("0_welcome_installed");
  w.NextButton()->click();
  Shot("1_choice_installed");
  w.ChoiceButton(TEnumInstalType::update)->click();
  // An update goes to its own confirmation page, Page4, not the install page.
  EXPECT_EQ(Page(), "Page4");
  EXPECT_EQ(w.NextButton()->text(), "Aktualizovat");
  Shot("4_update");

  auto* log = wizard->findChild<QPlainTextEdit*>("Log");
  auto* bar = wizard->findChild<QProgressBar*>();
  QString question;
  bool asked = false;
  // This hook acts on the first nonzero progress after the new-file copy has been logged. The
  // `asked` flag keeps it to one run, since progress keeps changing. Close is tried while the work
  // runs, and the answer is set up before Cancel opens the modal question.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    if (asked || value == 0 || !log->toPlainText().contains("Kopírování nových souborů ...")) {
      return;
    }
    asked = true;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.CancelButton()->text(), "Přerušit");
    Shot("6_progress_running");
    AnswerNextModal("&Ano", &question, "6_cancel_question");
    w.CancelButton()->click();
  });
  w.NextButton()->click();
  // When the click returns, only the stop has run.
  EXPECT_EQ(services.Executed(), std::vector<std::string>{"sc.exe stop VardexService"});
  ASSERT_TRUE(WorkerEnded());
  Shot("6_progress_cancelled");
  EXPECT_TRUE(asked);
  EXPECT_EQ(question, "Přerušit akci ?");
  EXPECT_TRUE(log->toPlainText().contains("Obnova zálohy ... OK"));
  // After the cancel, the backup is restored and the tree matches the old one exactly.
  EXPECT_EQ(Snapshot(installed), old);
  w.NextButton()->click();
  Shot("7_result_update_failed");
  EXPECT_EQ(Text("LabelResult"),
            "Aplikace NEBYLA úspěšně aktualizována.\nPůvodní verze byla ponechána.");
  // The model records the cancel in instalBreak.
  EXPECT_TRUE(wizard->Model().Instal().instalBreak);
}

TEST_F(WizardWindowTest, RemoveThroughThePages) {
  InstallOldVersion();
  // The service is set as stopped, so the removal deletes it without stopping it first.
  services.SetState(ssStop);
  TInstallerWizard& w = Open();
  w.NextButton()->click();
  w.ChoiceButton(TEnumInstalType::remove)->click();
  EXPECT_EQ(Page(), "Page5");
  EXPECT_EQ(w.NextButton()->text(), "Odebrat");
  Shot("5_remove");
  // A file the installation did not place, added before the removal starts, so it and its folder
  // must survive.
  testing::MakeFile(installed + "/host_db/mine.sql", "the administrator's");
  w.NextButton()->click();
  ASSERT_TRUE(WorkerEnded());
  w.NextButton()->click();
  Shot("7_result_removed");
  EXPECT_EQ(Text("LabelResult").toStdString(),
            "Aplikace byla úspěšně odebrána z počítače.\nSložka „" + installed +
                "/“ zůstala: obsahuje soubory, které do ní instalace nevložila.");
  EXPECT_FALSE(w.StartCheck()->isVisible());
  // Only that file and its parent folder remain.
  EXPECT_EQ(
      Snapshot(installed),
      (testing::TSnapshot{{"host_db", "dir"}, {"host_db/mine.sql", "420:the administrator's"}}));
  EXPECT_EQ(services.Executed(), std::vector<std::string>{"sc.exe delete VardexService"});
}

}  // namespace
}  // namespace vardex

// The application lives in main, so that it has ended before the leak check runs.
int main(int argc, char** argv) {
  // The platform is chosen when QApplication is built, so the offscreen default must be set first.
  // A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication is built before gtest reads the arguments and takes out the ones Qt recognises.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
