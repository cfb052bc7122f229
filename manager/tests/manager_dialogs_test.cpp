// The manager's two settings dialogs opened from its window, against a real service with the
// session engine on the demo plant and simulated terminals, on Qt's offscreen platform.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>
#include <fstream>
#include <sstream>

#include "manager/spravce_window.h"
#include "service/session_hooks.h"
#include "service_fixture.h"
#include "session/parametry.h"
#include "window_test_support.h"

namespace vardex::servicetest {
namespace {

using namespace windowtest;

// A test fixture that drives the manager's configuration dialog and connection-settings dialog
// against a running service. Each test gets its own free management port and a privileged helper
// built on the fixture's registry file and service control. Window builds and shows a manager on
// that port. A test queues a handler with OnNextModal, then triggers the menu action that opens
// the dialog. Afterwards it checks what reached the database, the settings file, the manager's
// terminal list and the simulated terminal screens.
class ManagerDialogsTest : public ServiceTest {
 protected:
  // FHooks only borrows the engine that FEngine owns, so the engine lives exactly as long as the
  // fixture.
  ManagerDialogsTest() : FEngine(CreateSessionHooks()) { FHooks = FEngine.get(); }

  void SetUp() override {
    ServiceTest::SetUp();
    // Chosen before any Window call, which passes it to the manager as its port.
    FWantedManagementPort = FreePort();
    FHelper = std::make_unique<PrivilegedOperations>(FRegistry, FServices);
  }

  std::unique_ptr<TSpravceVardex> Window() {
    TSpravceOptions options;
    options.Port = FWantedManagementPort;
    options.Services = &FServices;
    options.Helper = FHelper.get();
    // The second argument is the password-given flag, always true here.
    auto w = std::make_unique<TSpravceVardex>(options, true);
    w->show();
    return w;
  }
  static std::string Stav(TSpravceVardex& w) {
    return w.findChild<QLabel*>("StavSluzby")->text().toStdString();
  }
  static void Focus(TSpravceVardex& w, const std::string& ip) {
    QTreeView* tree = w.TreeList();
    const int ipCol = TTerminalRows::ColumnIndex("ColIP");
    // Rows are scanned for the first one whose IP cell matches. ClearAndSelect makes that row the
    // only selected one. If nothing matches, a nonfatal failure is recorded and the selection is
    // left as it was.
    for (int r = 0; r < tree->model()->rowCount(); ++r) {
      const QModelIndex i = tree->model()->index(r, ipCol);
      if (i.data().toString().toStdString() == ip) {
        tree->selectionModel()->setCurrentIndex(
            i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
      }
    }
    ADD_FAILURE() << "no row " << ip;
  }
  static bool HasRow(TSpravceVardex& w, const std::string& ip) {
    return w.Spravce().Terminals().getTermIP(ip, true) != nullptr;
  }
  std::string Stored(const std::string& ip, const char* column) {
    TSQL sql;
    std::string error;
    // Each call opens a fresh connection to Vyroba, so it reads what is stored, not the manager's
    // cache. EXPECT lets the test continue if the connection fails.
    EXPECT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", "", "", true)) << error;
    TVariant v;
    sql.SELECT(
        std::string("SELECT ") + column + " FROM dbo.TabVardexSezTerm WHERE IP = " + SQLStr(ip),
        {&v});
    return v.AsString();
  }
  bool ScreenShows(size_t i, const std::string& text) {
    // A 0 ms wait only looks at the current screen; WaitUntil repeats the look while the event
    // loop runs.
    return WaitUntil([&] { return Terminal(i).WaitForText(text, 0ms); });
  }
  std::string SettingsFile() {
    // Reads the whole registry file as text so a test can search it for passwords in clear.
    std::ifstream in(FRegistry);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<TSessionHooks> FEngine;
  TestServiceControl FServices;
  std::unique_ptr<PrivilegedOperations> FHelper;
};

TEST_F(ManagerDialogsTest, AChangedLoginMethodReachesTheTerminalsNextSession) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1"), TTermDef("Lis 2", true)}, true));
  WriteSettings(15, "");
  StartService();
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  ASSERT_TRUE(ScreenShows(0, "IHL")) << ::testing::PrintToString(Terminal(0).Rows());

  Focus(*w, FIPs[0]);
  std::string title;
  QStringList kalendare;
  // The handler must be queued before the action is triggered, because the dialog is modal and
  // blocks the trigger call.
  OnNextModal([&](QWidget* form) {
    title = form->windowTitle().toStdString();
    auto* kalendar = form->findChild<QComboBox*>("ComboBoxOper_KalendarPreruseni");
    for (int i = 0; i < kalendar->count(); ++i) kalendare << kalendar->itemText(i);
    form->findChild<QRadioButton*>("RadioExternimKodem")->click();
    form->findChild<QRadioButton*>("RadioButtonPrirazeniExtKodu")->click();
    Click(form, "OK");
  });
  ASSERT_TRUE(w->Action("ActionKonfigurace")->isEnabled());
  w->Action("ActionKonfigurace")->trigger();
  EXPECT_EQ(title, "Konfigurace - Lis 1 [" + FIPs[0] + "]");
  // The pause-calendar combo offers an empty entry first, then the calendars.
  EXPECT_EQ(kalendare, QStringList({"", "BEZPAUZ", "PAUZY"}));
  const std::string stored = Stored(FIPs[0], "parametry");
  // The two clicked radios are stored as choice 1 of the login method and choice 2 of the work
  // mode; the manager's own record agrees.
  EXPECT_EQ(ParamVolba(stored, ppZpusobPrihlaseni), 1);
  EXPECT_EQ(ParamVolba(stored, ppPracovniRezim), 2);
  EXPECT_EQ(
      ParamVolba(w->Spravce().Terminals().getTermIP(FIPs[0], true)->Parametry(), ppPracovniRezim),
      2);
  // The session started again in the mode of assigning external codes.
  EXPECT_TRUE(ScreenShows(0, "EXT. K")) << ::testing::PrintToString(Terminal(0).Rows());
  // Saving the configuration leaves the terminal unblocked.
  EXPECT_EQ(Stored(FIPs[0], "Blokovano"), "False");

  // A blocked terminal gets its parameters and stays blocked.
  Focus(*w, FIPs[1]);
  OnNextModal([&](QWidget* form) {
    form->findChild<QCheckBox*>("CheckBoxAutoOdhlaseni")->click();
    Click(form, "OK");
  });
  w->Action("ActionKonfigurace")->trigger();
  // The click toggles the auto-logout flag off, so the stored flag had been on before.
  EXPECT_FALSE(ParamPriznak(Stored(FIPs[1], "parametry"), ppAutomatickeOdhlasovani));
  EXPECT_EQ(Stored(FIPs[1], "Blokovano"), "True");
}

TEST_F(ManagerDialogsTest, ConnectionSettingsAreReadOnlyWhileTheServiceRunsAndReconnectAfterOk) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}, true));
  // The second argument is the remote-management password, checked again after the dialog is
  // saved.
  WriteSettings(15, "vzdalene");
  FServices.SetState(ssStop);
  StartService();
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  ASSERT_TRUE(WaitUntil([&] { return HasRow(*w, FIPs[0]); }));

  bool okShown = true;
  OnNextModal([&](QWidget* form) {
    // okShown starts true, so this check also fails if the handler never ran.
    okShown = form->findChild<QWidget*>("ButtonOk")->isVisible();
    EXPECT_FALSE(form->findChild<QLineEdit*>("EditServer")->isEnabled());
    Click(form, "Zpět");
  });
  ASSERT_TRUE(w->Action("ActionNastaveniKom")->isEnabled());
  w->Action("ActionNastaveniKom")->trigger();
  EXPECT_FALSE(okShown);

  // With the service stopped the settings can be written; the list is then read again.
  StopService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je ZASTAVENA."; }));
  const std::string added = "127.1.2.3";
  ASSERT_NO_FATAL_FAILURE(ListTerminal(added, "Vratnice"));
  // The terminal is already in the database, but the window has not reread its list yet.
  ASSERT_FALSE(HasRow(*w, added));
  OnNextModal([&](QWidget* form) {
    form->findChild<QLineEdit*>("EditLogin")->setText("spravce");
    Click(form, "OK");
  });
  w->Action("ActionNastaveniKom")->trigger();
  // Checked straight after the trigger: saving rereads the list before the dialog's call returns.
  EXPECT_TRUE(HasRow(*w, added));
  const TConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.FLogin, "spravce");
  // Only the login was edited; the SQL password is kept as before.
  EXPECT_EQ(s.FPassw, "sqlheslo");
  EXPECT_EQ(s.FHesloVzdaleneSpravy, "vzdalene");
  // Neither password may appear in clear anywhere in the settings file.
  for (const char* clear : {"sqlheslo", "vzdalene"})
    EXPECT_EQ(SettingsFile().find(clear), std::string::npos) << clear;
}

}  // namespace
}  // namespace vardex::servicetest
