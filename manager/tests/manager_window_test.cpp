// The manager window against a real service on the embedded database with simulated terminals,
// on Qt's offscreen platform.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "desktop/window_message.h"
#include "full_disk.h"
#include "manager/single_instance.h"
#include "manager/spravce_window.h"
#include "platform/autostart.h"
#include "platform/privileged.h"
#include "service_fixture.h"
#include "terminal_form.h"
#include "terminal_table_model.h"
#include "window_test_support.h"

namespace vardex::servicetest {
namespace {

using windowtest::Click;
using windowtest::FreePort;
using windowtest::OnNextModal;
using windowtest::WaitUntil;

// Answers the next confirmation with "&Ano" and keeps its text.
void Confirm(std::string* text = nullptr) {
  OnNextModal([text](QWidget* w) {
    if (text != nullptr) *text = static_cast<QMessageBox*>(w)->text().toStdString();
    Click(w, "&Ano");
  });
}

// While it lives, answers every message box, a confirmation with "&Ano" and any other with
// "OK", and keeps the title and text of each.
class TBoxWatcher {
 public:
  TBoxWatcher() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
      for (const char* answer : {"&Ano", "OK"}) {
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
          if (b->text() == answer) return b->click();
        }
      }
    });
    FTimer.start(10);
  }
  struct TBox {
    std::string Title, Text;
    bool operator==(const TBox&) const = default;
  };
  std::vector<TBox> Boxes;

 private:
  QTimer FTimer;
};

void PrintTo(const TBoxWatcher::TBox& b, std::ostream* os) { *os << b.Title << ": " << b.Text; }

class ManagerWindowTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    FWantedManagementPort = FreePort();
    // The window-message sockets (TSpravceVardex, TManagerVardex) of this test alone.
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
  }

  std::unique_ptr<TSpravceVardex> Window(TSpravceOptions options = {}, bool passwordGiven = true) {
    options.Port = FWantedManagementPort;
    options.Services = &FServices;
    auto w = std::make_unique<TSpravceVardex>(options, passwordGiven);
    w->show();
    return w;
  }

  static std::string Stav(TSpravceVardex& w) {
    return w.findChild<QLabel*>("StavSluzby")->text().toStdString();
  }
  // The cell of the row showing this IP; empty when no row shows it.
  static std::optional<std::string> Cell(TSpravceVardex& w, const std::string& ip,
                                         const char* column) {
    TTerminalRows& rows = w.Spravce().Rows();
    const int ipCol = TTerminalRows::ColumnIndex("ColIP");
    for (int r = 0; r < rows.Count(); ++r) {
      if (rows.Cell(r, ipCol) == ip) return rows.Cell(r, TTerminalRows::ColumnIndex(column));
    }
    return std::nullopt;
  }
  static bool RowShows(TSpravceVardex& w, const std::string& ip, const char* column,
                       const std::string& value) {
    return WaitUntil([&] { return Cell(w, ip, column) == value; });
  }
  // Focuses and selects the rows of these IPs, the first one focused.
  static void Select(TSpravceVardex& w, const std::vector<std::string>& ips) {
    QTreeView* tree = w.TreeList();
    QAbstractItemModel* m = tree->model();
    const int ipCol = TTerminalRows::ColumnIndex("ColIP");
    tree->selectionModel()->clearSelection();
    for (const std::string& ip : ips) {
      for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, ipCol);
        if (i.data().toString().toStdString() != ip) continue;
        if (ip == ips.front()) {
          tree->selectionModel()->setCurrentIndex(
              i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        } else {
          tree->selectionModel()->select(i,
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
      }
    }
  }
  // The simulated terminal's screen, while the manager's event loop runs.
  bool ScreenShows(size_t i, const std::string& text) {
    return WaitUntil([&] { return Terminal(i).WaitForText(text, 0ms); });
  }
  std::string StoredName(const std::string& db, const std::string& ip) {
    TSQL sql;
    std::string error;
    EXPECT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, db, "", "", true)) << error;
    TVariant v;
    const int rows =
        sql.SELECT("SELECT nazev FROM dbo.TabVardexSezTerm WHERE IP = " + SQLStr(ip), {&v});
    return rows == 0 ? "<none>" : v.AsString();
  }
  void AddDatabase(const std::string& name) {
    TSQL master;
    std::string error;
    ASSERT_TRUE(master.OpenSQLServer("VardexTest", error, FServer, "master", "", "", true));
    master.ExecSQL("CREATE DATABASE " + name);
    TSQL sql;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, name, "", "", true)) << error;
    for (const auto& s : hostdb::SchemaScripts()) sql.ExecSQL(s.Text);
    TestDBStrukSrv(sql, "");
  }

  TestServiceControl FServices;  // registered, not running: "ZASTAVENA" until connected
};

TEST_F(ManagerWindowTest, StartedBeforeTheServiceTurnsActiveOnceItsPortOpens) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1"), TTermDef("Lis 2", true)}));
  WriteSettings(15, "");
  FServices.SetState(ssStop);
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 2; }));
  EXPECT_EQ(Stav(*w), "Služba je ZASTAVENA.");
  EXPECT_EQ(w->windowTitle().toStdString(), "Vardex - Správce");
  EXPECT_TRUE(w->Action("ActionSystemLog")->isEnabled());
  EXPECT_EQ(Cell(*w, FIPs[0], "ColNazevTerm"), "Lis 1");
  EXPECT_EQ(Cell(*w, FIPs[1], "ColBlokovan"), "True");
  EXPECT_EQ(Cell(*w, FIPs[0], "ColPripojen"), "False");

  StartService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  // The service's notifications fill the rows: the unblocked terminal connects.
  EXPECT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));

  // A lost service shows as stopped and is found again by the 5 s retry.
  StopService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je ZASTAVENA."; }));
  StartService();
  EXPECT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
}

TEST_F(ManagerWindowTest, RenameAndBlockReachTheServiceAndASecondManager) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1"), TTermDef("Lis 2")}));
  WriteSettings(15, "");
  StartService();
  auto a = Window();
  auto b = Window();
  for (auto* w : {a.get(), b.get()}) {
    ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
    ASSERT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));
  }

  Select(*a, {FIPs[0]});
  OnNextModal([](QWidget* form) {
    auto* name = form->findChild<QLineEdit*>("EditNazev");
    EXPECT_FALSE(form->findChild<QLineEdit*>("EditIPAddr")->isEnabled());
    name->setText("  Lis 1 nový, 20 zn.xxxx");  // trimmed to 20 by the edit, then trimmed
    Click(form, "OK");
  });
  a->Action("ActionOprava")->trigger();
  EXPECT_EQ(StoredName("Vyroba", FIPs[0]), "Lis 1 nový, 20 zn.");
  EXPECT_EQ(Cell(*a, FIPs[0], "ColNazevTerm"), "Lis 1 nový, 20 zn.");
  EXPECT_TRUE(RowShows(*b, FIPs[0], "ColNazevTerm", "Lis 1 nový, 20 zn."));

  std::string question;
  Select(*a, {FIPs[0], FIPs[1]});
  Confirm(&question);
  a->Action("ActionBlokovat")->trigger();
  EXPECT_EQ(question, "Zablokovat označené terminály ?");
  for (const std::string& ip : FIPs) EXPECT_TRUE(RowShows(*b, ip, "ColBlokovan", "True")) << ip;
  EXPECT_TRUE(ScreenShows(0, kEndRow1));  // the service ended the session
  EXPECT_FALSE(a->Action("ActionBlokovat")->isEnabled());
  EXPECT_TRUE(a->Action("ActionOdblokovat")->isEnabled());

  // And the other way round: the second manager unblocks, the first sees it.
  Select(*b, {FIPs[1]});
  Confirm(&question);
  b->Action("ActionOdblokovat")->trigger();
  EXPECT_EQ(question, "Zrušit blokování označených terminálů ?");
  EXPECT_TRUE(RowShows(*a, FIPs[1], "ColBlokovan", "False"));
  EXPECT_EQ(Cell(*a, FIPs[0], "ColBlokovan"), "True");
}

TEST_F(ManagerWindowTest, RestartOnAMixedSelectionRestartsTheFreeAndUnblocksTheBlocked) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Volny"), TTermDef("Blokovany", true)}));
  WriteSettings(15, "");
  StartService();
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  ASSERT_TRUE(WaitUntil([&] { return Count(FSession.connects, 0) == 1; }));

  Select(*w, {FIPs[1], FIPs[0]});
  std::string question;
  Confirm(&question);
  w->Action("ActionRestart")->trigger();
  EXPECT_EQ(question, "Restartovat označené terminály ?");
  EXPECT_EQ(Cell(*w, FIPs[0], "ColBlokovan"), "False");
  EXPECT_EQ(Cell(*w, FIPs[1], "ColBlokovan"), "False");
  // The free terminal's session ends and starts again; the blocked one gets its first.
  // (The manager's messages leave with its event loop, so the test waits running it.)
  EXPECT_TRUE(WaitUntil(
      [&] { return Count(FSession.connects, 0) == 2 && Count(FSession.connects, 1) == 1; }));
}

TEST_F(ManagerWindowTest, AddReusesADeletedRecordAndRefusesAnIPOfAnotherDatabase) {
  // Addresses as the editor's mask gives them: three digits in every group.
  const std::string vratny = "127.111.111.111", sklad = "127.122.122.122";
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
  ASSERT_NO_FATAL_FAILURE(ListTerminal(vratny, "Vratny"));
  ASSERT_NO_FATAL_FAILURE(ListTerminal(sklad, "Sklad 1"));
  ASSERT_NO_FATAL_FAILURE(AddDatabase("Sklad"));
  WriteSettings(15, "");
  WriteMachineValue(FRegistry, kPripojeniKey, "DB", "Vyroba, Sklad");
  StartService();
  auto a = Window();
  auto b = Window();
  for (auto* w : {a.get(), b.get()}) {
    ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
    ASSERT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));
  }
  TTerminal* record = a->Spravce().Terminals().getTermIP(vratny, false);
  ASSERT_NE(record, nullptr);

  Select(*a, {vratny, FIPs[0]});
  std::string question;
  Confirm(&question);
  a->Action("ActionZrusit")->trigger();
  EXPECT_EQ(question, "Zrušit označené terminály ?");
  for (const std::string& ip : {vratny, FIPs[0]}) {
    EXPECT_EQ(Cell(*a, ip, "ColIP"), std::nullopt);
    EXPECT_EQ(StoredName("Vyroba", ip), "<none>");
    EXPECT_TRUE(WaitUntil([&] { return !Cell(*b, ip, "ColIP"); }));
  }
  EXPECT_TRUE(ScreenShows(0, kEndRow1));
  // The row left takes the focus and the selection, so Enter, Del and Ctrl+K work at once.
  ASSERT_NE(a->Focused(), nullptr);
  EXPECT_EQ(a->Focused()->IP(), sklad);
  ASSERT_EQ(a->Selected().size(), 1u);
  EXPECT_EQ(a->Selected()[0], a->Focused());
  EXPECT_TRUE(a->Action("ActionZrusit")->isEnabled());

  // Added again, into the other database: the deleted record comes back with a row.
  Select(*a, {sklad});
  OnNextModal([&](QWidget* form) {
    auto* db = form->findChild<QComboBox*>("ComboBoxDBName");
    EXPECT_TRUE(db->isEnabled());
    EXPECT_EQ(db->currentText().toStdString(), "Vyroba");  // the focused terminal's database
    db->setCurrentText("Sklad");
    form->findChild<QLineEdit*>("EditIPAddr")->setText(QString::fromStdString(vratny));
    form->findChild<QLineEdit*>("EditNazev")->setText(" Vratnice ");
    Click(form, "OK");
  });
  a->Action("ActionNovy")->trigger();
  EXPECT_EQ(a->Spravce().Terminals().getTermIP(vratny, false), record);
  EXPECT_EQ(a->Focused(), record);
  EXPECT_EQ(Cell(*a, vratny, "ColDBName"), "Sklad");
  EXPECT_EQ(StoredName("Sklad", vratny), "Vratnice");
  EXPECT_TRUE(RowShows(*b, vratny, "ColNazevTerm", "Vratnice"));
  EXPECT_TRUE(RowShows(*b, vratny, "ColDBName", "Sklad"));
  // The service serves the record again: its state is reported for it.
  TTestManager probe(FManagementPort);
  probe.Send(MsgIdentLocalManager());
  probe.Send(MsgStavVsechTerminalu());
  EXPECT_TRUE(probe.WaitFor(nmLastWorkingTime, vratny).has_value());

  // The IP of a terminal of Vyroba cannot be added to Sklad.
  std::string refusal;
  OnNextModal([&](QWidget* form) {
    form->findChild<QComboBox*>("ComboBoxDBName")->setCurrentText("Sklad");
    form->findChild<QLineEdit*>("EditIPAddr")->setText(QString::fromStdString(sklad));
    OnNextModal([&](QWidget* box) {
      refusal = static_cast<QMessageBox*>(box)->text().toStdString();
      EXPECT_EQ(box->windowTitle().toStdString(), "Chyba");
      Click(box, "OK");
    });
    Click(form, "OK");
  });
  a->Action("ActionNovy")->trigger();
  EXPECT_EQ(refusal, "Terminál s toutou IP adresou již existuje.");
  EXPECT_EQ(StoredName("Sklad", sklad), "<none>");
  EXPECT_EQ(StoredName("Vyroba", sklad), "Sklad 1");
}

// An address typed the natural way, with short groups, as the administrator types it.
TEST_F(ManagerWindowTest, AnAddressTypedWithShortGroupsIsStoredByTheValueOfItsGroups) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
  ASSERT_NO_FATAL_FAILURE(ListTerminal("10.0.0.7", "Zadany rucne"));  // stored in short groups
  WriteSettings(15, "");
  StartService();
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 2; }));
  ASSERT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));
  windowtest::SaveShot(w.get(), "manager");

  struct Typed {
    const char* keys;
    bool ok;
    const char* hint;
  };
  const Typed typed[] = {
      {"127.300.0.5", false, "Část adresy je větší než 255."},
      {"127.77.0", false, "Vyplňte všechny čtyři části adresy."},
      {"192.168.1.255", false, "Poslední část adresy nesmí být 255."},
      {"127.77.0.5", true, ""},
  };
  // Each address typed into a new dialog, then OK clicked when it is enabled; answers the text
  // of the box that follows, if one does.
  TBoxWatcher boxes;
  auto add = [&](const char* keys, bool* ok, QString* hint) {
    const size_t before = boxes.Boxes.size();
    OnNextModal([&](QWidget* form) {
      auto* edit = form->findChild<QLineEdit*>("EditIPAddr");
      EXPECT_EQ(form->focusWidget(), edit);
      QTest::keyClicks(edit, keys);
      auto* name = form->findChild<QLineEdit*>("EditNazev");
      // The longest name shows whole; the one stored is the short one.
      QTest::keyClicks(name, "WWW Lisovna MMM 2026");
      windowtest::SaveShot(form, (std::string("terminal_") + keys).c_str());
      // (the edit keeps a few pixels of its frame and margins beside the text)
      EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()) + 8,
                name->contentsRect().width());
      name->setText("Vratnice");
      auto* button = form->findChild<QPushButton*>("ButtonOk");
      *ok = button->isEnabled();
      *hint = form->findChild<QLabel*>("LabelIPNapoveda")->text();
      (*ok ? button : form->findChild<QPushButton*>("ButtonStorno"))->click();
    });
    w->Action("ActionNovy")->trigger();
    return boxes.Boxes.size() > before ? boxes.Boxes.back().Text : std::string();
  };
  for (const Typed& t : typed) {
    bool ok = false;
    QString hint;
    EXPECT_EQ(add(t.keys, &ok, &hint), "") << t.keys;
    EXPECT_EQ(ok, t.ok) << t.keys;
    EXPECT_EQ(hint.toStdString(), t.hint) << t.keys;
  }
  EXPECT_EQ(StoredName("Vyroba", "127.077.000.005"), "Vratnice");
  EXPECT_EQ(Cell(*w, "127.077.000.005", "ColNazevTerm"), "Vratnice");
  EXPECT_EQ(w->Focused()->IP(), "127.077.000.005");

  // The same address in any writing is the same terminal, the stored short one included.
  for (const char* same : {"127.77.0.5", "127.077.000.005", "010.000.000.007", "10.0.0.7"}) {
    bool ok = false;
    QString hint;
    EXPECT_EQ(add(same, &ok, &hint), "Terminál s toutou IP adresou již existuje.") << same;
    EXPECT_TRUE(ok) << same;
  }
  EXPECT_EQ(w->Spravce().Rows().Count(), 3);
}

// A row changed by the service or another manager is drawn anew whole, not only the changed
// cell: the other cells of a row that came in empty show their texts at once.
TEST_F(ManagerWindowTest, AChangedRowIsRepaintedWhole) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
  WriteSettings(15, "");
  auto w = Window();
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 1; }));
  struct TPainted : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
    QRegion Region;
  } painted;
  QWidget* viewport = w->TreeList()->viewport();
  viewport->installEventFilter(&painted);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  painted.Region = {};

  // One cell of the row changes, as the record reports it to its row.
  TTerminalRows& rows = w->Spravce().Rows();
  const_cast<TTerminalNode*>(rows.Node(0))->SetColumn("ColPopisStavu", "Přihlášen");
  ASSERT_TRUE(WaitUntil([&] { return !painted.Region.isEmpty(); }));
  const QModelIndex row = w->TreeList()->model()->index(0, 0);
  const QRect cell = w->TreeList()->visualRect(row);
  const QRect whole(0, cell.top(), viewport->width(), cell.height());
  EXPECT_TRUE((QRegion(whole) - painted.Region).isEmpty())
      << "painted from x " << painted.Region.boundingRect().x() << ", "
      << painted.Region.boundingRect().width() << " wide";
  viewport->removeEventFilter(&painted);
}

TEST_F(ManagerWindowTest, RemoteLoginWithTheRightAndAWrongPassword) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
  WriteSettings(15, "tajne");
  StartService();
  TSpravceOptions remote;
  remote.RemoteServer = "127.0.0.1";
  remote.RemotePassword = "tajne";
  auto w = Window(remote);
  EXPECT_EQ(w->windowTitle().toStdString(), "Vardex - Správce [127.0.0.1]");
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  EXPECT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));
  EXPECT_FALSE(w->Action("ActionZastavitSluzbu")->isEnabled());
  EXPECT_FALSE(w->Action("ActionSystemLog")->isEnabled());

  remote.RemotePassword = "spatne";
  auto refused = Window(remote);
  std::string text;
  OnNextModal([&](QWidget* box) {
    text = static_cast<QMessageBox*>(box)->text().toStdString();
    Click(box, "OK");
  });
  EXPECT_TRUE(WaitUntil([&] { return !refused->isVisible(); }));
  EXPECT_EQ(text, "Neplatné heslo.");
  EXPECT_EQ(Stav(*refused), "Služba je NEDOSTUPNÁ.");
}

// The database's disk fills up under a running manager: its writes fail until there is room again.
TEST_F(ManagerWindowTest, AFailedWriteIsShownAndTheRowKeepsItsStoredValue) {
  localdb::testing::FullDisk disk;  // before every connection of the test
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1"), TTermDef("Lis 2")}));
  WriteSettings(15, "");
  StartService();
  auto a = Window();
  auto b = Window();
  for (auto* w : {a.get(), b.get()}) {
    ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
    ASSERT_TRUE(RowShows(*w, FIPs[0], "ColPripojen", "True"));
  }
  disk.setFull(true);

  TBoxWatcher boxes;
  Select(*a, {FIPs[0]});
  OnNextModal([](QWidget* form) {
    form->findChild<QLineEdit*>("EditNazev")->setText("Nový název");
    Click(form, "OK");
  });
  a->Action("ActionOprava")->trigger();
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, "Chyba");
  EXPECT_NE(boxes.Boxes[0].Text.find("filegroup is full"), std::string::npos)
      << boxes.Boxes[0].Text;
  EXPECT_EQ(Cell(*a, FIPs[0], "ColNazevTerm"), "Lis 1");
  EXPECT_EQ(a->Focused()->Nazev(), "Lis 1");

  Select(*a, {FIPs[0], FIPs[1]});
  a->Action("ActionBlokovat")->trigger();
  ASSERT_EQ(boxes.Boxes.size(), 3u);
  EXPECT_EQ(boxes.Boxes[1].Text, "Zablokovat označené terminály ?");
  EXPECT_EQ(boxes.Boxes[2].Title, "Chyba");
  for (const std::string& ip : FIPs) EXPECT_EQ(Cell(*a, ip, "ColBlokovan"), "False") << ip;
  EXPECT_TRUE(a->Action("ActionBlokovat")->isEnabled());

  // With room again the same window writes; the other manager gets that change and, before it,
  // nothing of the failed ones.
  disk.setFull(false);
  Select(*a, {FIPs[1]});
  a->Action("ActionBlokovat")->trigger();
  EXPECT_EQ(boxes.Boxes.size(), 4u);  // the confirmation only
  EXPECT_TRUE(RowShows(*b, FIPs[1], "ColBlokovan", "True"));
  EXPECT_EQ(Cell(*b, FIPs[0], "ColBlokovan"), "False");
  EXPECT_EQ(Cell(*b, FIPs[0], "ColNazevTerm"), "Lis 1");
  EXPECT_EQ(StoredName("Vyroba", FIPs[0]), "Lis 1");
  // Every connection ends before the disk does.
  a.reset();
  b.reset();
  StopService();
}

// The service fails at start and reports it (114) to every manager; the tray manager shows such
// reports, the window does not: no box, no row or memo changes.
TEST_F(ManagerWindowTest, AnErrorReportOfTheServiceChangesNothingInTheWindow) {
  struct TFailingStart : TTestSession {
    void VentraOnStartService(TSQL&) override { throw std::runtime_error("hook selhal"); }
  } failing;
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1"), TTermDef("Lis 2", true)}));
  WriteSettings(15, "");
  FServices.SetState(ssStop);
  TSpravceOptions options;
  options.ReconnectInterval = 100ms;
  auto w = Window(options);
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 2; }));
  Select(*w, {FIPs[1]});
  const QString memo = w->findChild<QPlainTextEdit*>("MemoPopisStavu")->toPlainText();
  TBoxWatcher boxes;

  // The service waits for a tray manager before it reports; the window connects meanwhile.
  FHooks = &failing;
  StartService({}, 600);
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  TTestManager tray(FManagementPort);
  tray.Send(MsgIdentTrayManager());
  const auto report = tray.WaitFor(nmErrorReport);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->items.at(0), "Chyba VentraOnStartService:\rhook selhal");
  // The service stops after the report; the window has read the report before it sees the end.
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je ZASTAVENA."; }));
  EXPECT_TRUE(boxes.Boxes.empty());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->Spravce().Rows().Count(), 2);
  EXPECT_EQ(Cell(*w, FIPs[0], "ColNazevTerm"), "Lis 1");
  EXPECT_EQ(Cell(*w, FIPs[1], "ColBlokovan"), "True");
  EXPECT_EQ(w->Focused(), w->Spravce().Terminals().getTermIP(FIPs[1], false));
  EXPECT_EQ(w->findChild<QPlainTextEdit*>("MemoPopisStavu")->toPlainText(), memo);
}

// --- the service's registration, as the manager of this computer does it ---

class ManagerServiceControlTest : public ManagerWindowTest {
 protected:
  void SetUp() override {
    ManagerWindowTest::SetUp();
    FHelper =
        std::make_unique<PrivilegedOperations>(FRegistry, FServices, (FDir / "autostart").string());
    ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
    WriteSettings(15, "");
  }
  TSpravceOptions Options(const std::string& program) {
    TSpravceOptions o;
    o.Helper = FHelper.get();
    o.ServiceProgram = program;
    o.TrayManagerProgram = "/bin/true";
    o.ReconnectInterval = 100ms;
    return o;
  }
  std::string Autostart() const { return AutostartEntryPath((FDir / "autostart").string()); }

  std::unique_ptr<PrivilegedOperations> FHelper;
};

TEST_F(ManagerServiceControlTest, RegisterAndRemoveThroughTheElevatedHelper) {
  // The service runs this installation's program; the test program stands in for it.
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  TWindowMessageServer trayManager;
  ASSERT_TRUE(trayManager.Listen("TManagerVardex"));
  std::vector<int> trayMessages;
  QObject::connect(&trayManager, &TWindowMessageServer::Received,
                   [&](int m) { trayMessages.push_back(m); });
  TBoxWatcher boxes;
  auto w = Window(Options(program));
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 1; }));
  EXPECT_EQ(Stav(*w), "Služba NENÍ nainstalována.");
  EXPECT_FALSE(w->Action("ActionOdInstalSluzby")->isEnabled());
  EXPECT_FALSE(w->Action("ActionAktivovatSluzbu")->isEnabled());

  // Refused by the helper: the rights error, nothing registered, no autostart entry.
  FServices.FailNext(5);
  ASSERT_TRUE(w->Action("ActionInstalSluzby")->isEnabled());
  w->Action("ActionInstalSluzby")->trigger();
  EXPECT_EQ(boxes.Boxes, (std::vector<TBoxWatcher::TBox>{
                             {"Chyba", "K vykonání dané akce nemáte dostatečná oprávnění."}}));
  EXPECT_EQ(Stav(*w), "Služba NENÍ nainstalována.");
  EXPECT_FALSE(std::filesystem::exists(Autostart()));

  boxes.Boxes.clear();
  w->Action("ActionInstalSluzby")->trigger();
  EXPECT_EQ(boxes.Boxes, (std::vector<TBoxWatcher::TBox>{
                             {"Vardex - Správce", "Služba byla úspěšně přidána do systému."}}));
  EXPECT_EQ(FServices.Executed().back(),
            "sc.exe create VardexService start= auto type= own error= normal binPath= \"" +
                program + "\" DisplayName= \"Vardex\"");
  EXPECT_EQ(Stav(*w), "Služba je ZASTAVENA.");
  EXPECT_TRUE(std::filesystem::exists(Autostart()));
  EXPECT_TRUE(w->Action("ActionAktivovatSluzbu")->isEnabled());
  EXPECT_FALSE(w->Action("ActionInstalSluzby")->isEnabled());

  boxes.Boxes.clear();
  w->Action("ActionAktivovatSluzbu")->trigger();
  EXPECT_EQ(FServices.Executed().back(), "sc.exe start VardexService");
  EXPECT_TRUE(boxes.Boxes.empty());

  FServices.SetState(ssStop);
  w->Action("ActionOdInstalSluzby")->trigger();
  EXPECT_EQ(
      boxes.Boxes,
      (std::vector<TBoxWatcher::TBox>{{"Vardex - Správce", "Služba byla úspěšně odebrána."}}));
  EXPECT_EQ(FServices.Executed().back(), "sc.exe delete VardexService");
  EXPECT_EQ(Stav(*w), "Služba NENÍ nainstalována.");
  EXPECT_FALSE(std::filesystem::exists(Autostart()));
  EXPECT_TRUE(WaitUntil([&] { return trayMessages == std::vector<int>{kWmServiceRemoved}; }));
}

TEST_F(ManagerServiceControlTest, AServiceOfAnotherFolderIsWarnedAboutOnceAtStart) {
  const std::string own = "/opt/Vardex/vardex";
  const struct {
    const char* registered;
    const char* warning;  // empty: none
  } cases[] = {
      {"/opt/Vardex/vardex", ""},
      {"/opt/Vardex/../Vardex/./vardex", ""},
      {"/opt/Vardex-stara/vardex",
       "Upozornění!!!\nŘídící služba Vardexu je nainstalována z jiného adresáře než odkud běží "
       "správce.\nOpakujte instalaci služby.\n\nSlužba: /opt/Vardex-stara\nSprávce: /opt/Vardex"},
      // On this system a folder differing only in letter case is another folder.
      {"/opt/vardex/vardex",
       "Upozornění!!!\nŘídící služba Vardexu je nainstalována z jiného adresáře než odkud běží "
       "správce.\nOpakujte instalaci služby.\n\nSlužba: /opt/vardex\nSprávce: /opt/Vardex"},
  };
  for (const auto& c : cases) {
    FServices.SetState(ssStop);
    FServices.SetImagePath(c.registered);
    TBoxWatcher boxes;
    auto w = Window(Options(own));
    // The list is loaded after the check at start.
    ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 1; }));
    const std::string warning = c.warning;
    if (warning.empty()) {
      EXPECT_TRUE(boxes.Boxes.empty()) << c.registered;
    } else {
      EXPECT_EQ(boxes.Boxes, (std::vector<TBoxWatcher::TBox>{{"Upozornění", warning}}))
          << c.registered;
    }
  }
  // Once: later connections (here the service starting and stopping) do not warn again.
  FServices.SetImagePath("/opt/Vardex-stara/vardex");
  TBoxWatcher boxes;
  auto w = Window(Options(own));
  ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes.size() == 1; }));
  StartService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  StopService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je ZASTAVENA."; }));
  StartService();
  ASSERT_TRUE(WaitUntil([&] { return Stav(*w) == "Služba je AKTIVNÍ."; }));
  EXPECT_EQ(boxes.Boxes.size(), 1u);
}

// A second start of the local manager, as the program itself: it wakes the first window and ends.
TEST_F(ManagerWindowTest, ASecondStartRestoresTheFirstWindowAndEnds) {
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase({TTermDef("Lis 1")}));
  WriteSettings(15, "");
  TSpravceInstance first;
  ASSERT_TRUE(first.Claim());
  auto w = Window();
  first.SetWindow(w.get());
  ASSERT_TRUE(WaitUntil([&] { return w->Spravce().Rows().Count() == 1; }));
  w->showMinimized();
  ASSERT_TRUE(w->isMinimized());

  QProcess second;
  second.start(VARDEX_MANAGER_PROGRAM, {"/Konf"});
  const bool ended = WaitUntil([&] { return second.state() == QProcess::NotRunning; });
  if (!ended) {
    second.kill();
    second.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the second manager did not end: "
                     << second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !w->isMinimized(); }));
  EXPECT_TRUE(w->isVisible());

  // The installer closes the running manager the same way.
  EXPECT_TRUE(PostWindowMessage("TSpravceVardex", kWmClose));
  EXPECT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
}

// The rows report only the cells that changed, under the row's current place in the list.
TEST(TerminalRows, ChangesAreReportedByRowAndChangedCells) {
  struct TRecorder : TTerminalRows::TListener {
    void BeforeInsert(int) override {}
    void AfterInsert() override {}
    void BeforeRemove(int aRow) override { Log.push_back("remove " + std::to_string(aRow)); }
    void AfterRemove() override {}
    void Changed(int aRow, int aFirst, int aLast) override {
      Log.push_back(std::to_string(aRow) + ":" + std::to_string(aFirst) + "-" +
                    std::to_string(aLast));
    }
    std::vector<std::string> Log;
  } recorder;
  TTerminalRows rows;
  rows.SetListener(&recorder);
  std::vector<std::unique_ptr<TTerminalNode>> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(rows.AddRow());
  const int popis = TTerminalRows::ColumnIndex("ColPopisStavu");
  const int cas = TTerminalRows::ColumnIndex("ColLastWorkingTime");

  // A refresh writes every cell; only the changed ones count, so the second changes nothing.
  for (int refresh = 0; refresh < 2; ++refresh) {
    nodes[2]->BeginUpdate();
    nodes[2]->SetColumn("ColIP", "127.0.0.3");
    nodes[2]->SetColumn("ColPopisStavu", "Přihlášen");
    nodes[2]->SetColumn("ColLastWorkingTime", "");
    nodes[2]->EndUpdate();
  }
  nodes[2]->SetColumn("ColLastWorkingTime", "13.12.2026 10:00:00");
  EXPECT_FALSE(nodes[2]->SetColumn("ColNeni", "x"));
  nodes[0].reset();  // a deleted record takes its row along
  nodes[2]->SetColumn("ColPopisStavu", "Odhlášen");
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{
                              "2:" + std::to_string(TTerminalRows::ColumnIndex("ColIP")) + "-" +
                                  std::to_string(popis),
                              "2:" + std::to_string(cas) + "-" + std::to_string(cas), "remove 0",
                              "1:" + std::to_string(popis) + "-" + std::to_string(popis)}));
  EXPECT_EQ(rows.Count(), 2);
  EXPECT_EQ(rows.Cell(1, popis), "Odhlášen");
  EXPECT_EQ(rows.RowOf(nodes[2].get()), 1);
  rows.SetListener(nullptr);
}

TEST(TerminalForm, IPFromTheMaskAndTheOkRule) {
  struct Case {
    const char* mask;
    bool ok;
    const char* ip;
  };
  // Each group's digits keep their value wherever the blanks are; typed zeros stay.
  const Case cases[] = {
      {"   .   .   .   ", false, ""},
      {"10 .0  .0  .7  ", true, "010.000.000.007"},
      {"010.000.000.007", true, "010.000.000.007"},
      {"127.77 .0  .5  ", true, "127.077.000.005"},
      {" 1 .  2.0 0.5  ", true, "001.002.000.005"},
      {"192.168.1  .25 ", true, "192.168.001.025"},
      {"192.168.1  .255", false, "192.168.001.255"},
      {"192.168.256.1  ", false, ""},
      {"10 .0  .   .7  ", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTerminalForm::IPPlatna(c.mask), c.ok) << c.mask;
    EXPECT_EQ(TTerminalForm::IPZMasky(c.mask), c.ip) << c.mask;
  }
}

}  // namespace
}  // namespace vardex::servicetest

// The application lives in main, so that it has ended before the leak check runs.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
