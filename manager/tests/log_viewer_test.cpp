// The log viewer over a temporary event store, on Qt's offscreen platform, in a fixed time zone
// one hour east of UTC without daylight saving.
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "log_form.h"
#include "manager/service_log.h"

namespace vardex {
namespace {

// A temporary folder that mkdtemp names uniquely and that is removed with its contents when the
// store goes; Add appends one record to the application log file in it, by default a service error
// from the computer "stroj".
class EventStore {
 public:
  EventStore() {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "eventlog.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    FFolder = pattern;
  }
  ~EventStore() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(FFolder, ec);
  }
  void Add(int64_t aUtcSeconds, const std::string& aText,
           const std::string& aSource = kServiceEventSource, uint16_t aType = kEventTypeError) {
    EventRecord r;
    r.time = aUtcSeconds;
    r.type = aType;
    r.source = aSource;
    r.computer = "stroj";
    r.strings = {aText};
    EventStoreFile(FFolder + "/" + kApplicationLog).Append(std::move(r));
  }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
};

constexpr int64_t kSummer10Utc = 1719828000;     // 01.07.2024 10:00:00 UTC
constexpr int64_t kNewYear2330Utc = 1735774200;  // 01.01.2025 23:30:00 UTC
constexpr int64_t kMarch080509Utc = 1740989109;  // 03.03.2025 08:05:09 UTC

// The shift is the local hour minus the UTC hour, taken modulo 24: local 0 and UTC 23 give 1, and
// west of UTC 22 minus 3 gives 19 rather than -5.
TEST(ServiceLog, TheShiftIsTakenFromTheCurrentHours) {
  const struct {
    int utc, local, shift;
  } cases[] = {
      {10, 11, 1},               // UTC+1
      {23, 0, 1},                // UTC+1 across midnight
      {22, 0, 2},                // UTC+2 (summer time) across midnight
      {8, 8, 0},   {3, 22, 19},  // west of UTC the rule gives the hour, not the day
  };
  for (const auto& c : cases) EXPECT_EQ(HourShift(c.utc, c.local), c.shift) << c.utc << c.local;
  // main sets the time zone to UTC+1, so today's shift is 1.
  EXPECT_EQ(CurrentHourShift(), 1);  // the test's time zone
}

// OneLine turns each CRLF, CR or LF into one space; LogDetail joins the lines with LF and drops
// the blank lines at the start, as the fourth case shows.
TEST(ServiceLog, TextsOnOneLineAndAsDetail) {
  const struct {
    const char* text;
    const char* oneLine;
    const char* detail;
  } cases[] = {
      {"\rVardex není korektně nastaven.", " Vardex není korektně nastaven.",
       "Vardex není korektně nastaven."},
      {"\rNelze se připojit k SQL serveru.\rLogin failed.",
       " Nelze se připojit k SQL serveru. Login failed.",
       "Nelze se připojit k SQL serveru.\nLogin failed."},
      {"a\r\nb\nc", "a b c", "a\nb\nc"},
      {"\r\n  \r\t\r\n  odsazeno\r\rkonec", "    \t   odsazeno  konec", "  odsazeno\n\nkonec"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLine(c.text), c.oneLine) << c.text;
    EXPECT_EQ(LogDetail(c.text), c.detail) << c.text;
  }
}

// Only entries from kServiceEventSource are read, so "vardexservice" and "OtherService" are left
// out; type 2 is shown as WARNING.
TEST(ServiceLog, NewestFirstOnlyTheServiceAndEveryEntryWithTheSameShift) {
  EventStore store;
  store.Add(kSummer10Utc, "\rChyba TestDBStrukSrv:\rInvalid object name 'X'.");
  store.Add(kSummer10Utc, "Jiná služba", "OtherService");
  store.Add(kNewYear2330Utc, "\rVardex není korektně nastaven.");
  store.Add(kMarch080509Utc, "varování", kServiceEventSource, 2);
  store.Add(kMarch080509Utc, "vardexservice", "vardexservice");

  TNTServerEventLog log("", sLast, kApplicationLog, store.Folder());
  // Every time gets the same shift of 1 hour, summer entries included.
  const std::vector<TLogEntry> entries = ReadServiceLog(log, 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Cas, "03.03.2025 09:05:09");
  EXPECT_EQ(entries[0].Typ, "WARNING");
  EXPECT_EQ(entries[1].Cas, "02.01.2025 00:30:00");
  EXPECT_EQ(entries[1].Typ, "ERROR");
  EXPECT_EQ(entries[1].Kategorie, "0");
  EXPECT_EQ(entries[1].Udalost, "0");
  EXPECT_EQ(entries[1].Popis, " Vardex není korektně nastaven.");
  // A summer entry is shown with the winter shift of today.
  EXPECT_EQ(entries[2].Cas, "01.07.2024 11:00:00");
  EXPECT_EQ(entries[2].FullPopis, "\rChyba TestDBStrukSrv:\rInvalid object name 'X'.");

  // A log folder that does not exist gives an empty list, not an error.
  TNTServerEventLog missing("", sLast, kApplicationLog, store.Folder() + "/none");
  EXPECT_TRUE(ReadServiceLog(missing, 1).empty());
}

// Columns are addressed by name through the form's own index lookup.
QString CellText(TLogForm1& form, int row, const char* column) {
  QTreeView* tree = form.TreeListLog();
  return tree->model()->index(row, TLogForm1::ColumnIndex(column)).data().toString();
}
QString Detail(TLogForm1& form) {
  return form.findChild<QPlainTextEdit*>("MemoDetail")->toPlainText();
}
// Shows the window and waits until it has read the log.
void ShowAndRead(TLogForm1& form) {
  // The spy is made before show() so that a LogRead emitted during showing is not missed.
  QSignalSpy read(&form, &TLogForm1::LogRead);
  form.show();
  ASSERT_TRUE(read.wait(30000));
}

TEST(LogForm, ListsTheServiceEntriesAndShowsTheFocusedOnesText) {
  EventStore store;
  store.Add(kNewYear2330Utc, "\rNelze se připojit k SQL serveru.\rLogin failed.");
  store.Add(kSummer10Utc, "Jiná služba", "OtherService");
  store.Add(kSummer10Utc, "\rVardex není korektně nastaven.");
  // The service's own way of writing, with the current time.
  EventLogWriter(kServiceEventSource, store.Folder(), kApplicationLog, false)
      .LogMessage("\rChyba VentraOnStartService:\rdatabáze nedostupná");

  TLogForm1 form(nullptr, store.Folder());
  EXPECT_EQ(form.windowTitle().toStdString(), "Aplikační log");
  ASSERT_NO_FATAL_FAILURE(ShowAndRead(form));
  ASSERT_EQ(form.TreeListLog()->model()->rowCount(), 3);
  // The running panel is hidden once the log has been read.
  EXPECT_FALSE(form.findChild<QWidget*>("PanelRunning")->isVisible());
  QTreeView* tree = form.TreeListLog();
  EXPECT_TRUE(tree->isColumnHidden(TLogForm1::ColumnIndex("ColTreeLog_FullPopis")));
  EXPECT_EQ(tree->model()->headerData(TLogForm1::ColumnIndex("ColTreeLog_Udalost"), Qt::Horizontal),
            "Událost");
  EXPECT_EQ(CellText(form, 0, "ColTreeLog_Popis"),
            " Chyba VentraOnStartService: databáze nedostupná");
  EXPECT_EQ(CellText(form, 1, "ColTreeLog_Cas"), "01.07.2024 11:00:00");
  EXPECT_EQ(CellText(form, 2, "ColTreeLog_Cas"), "02.01.2025 00:30:00");
  EXPECT_EQ(CellText(form, 2, "ColTreeLog_Typ"), "ERROR");
  // The category column is right-aligned.
  EXPECT_EQ(tree->model()
                    ->index(2, TLogForm1::ColumnIndex("ColTreeLog_Kategorie"))
                    .data(Qt::TextAlignmentRole)
                    .value<Qt::Alignment>() &
                Qt::AlignRight,
            Qt::AlignRight);

  // The newest entry is focused; the detail follows the focus, without the empty first line.
  EXPECT_EQ(Detail(form), "Chyba VentraOnStartService:\ndatabáze nedostupná");
  // End moves the focus to the oldest entry, the last row.
  QTest::keyClick(tree, Qt::Key_End);
  EXPECT_EQ(Detail(form), "Nelze se připojit k SQL serveru.\nLogin failed.");
  QTest::keyClick(tree, Qt::Key_Up);
  EXPECT_EQ(Detail(form), "Vardex není korektně nastaven.");

  // Shown again, the log is read again: a new entry comes first.
  form.hide();
  // Added while the window is hidden; showing it again reads the log again.
  store.Add(kMarch080509Utc, "\rnový");
  ASSERT_NO_FATAL_FAILURE(ShowAndRead(form));
  ASSERT_EQ(form.TreeListLog()->model()->rowCount(), 4);
  EXPECT_EQ(CellText(form, 0, "ColTreeLog_Popis"), " nový");
  EXPECT_EQ(Detail(form), "nový");

  // Escape closes the window.
  QTest::keyClick(tree, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST(LogForm, AnEmptyOrMissingLogShowsAnEmptyList) {
  EventStore store;
  store.Add(kSummer10Utc, "Jiná služba", "OtherService");
  // A log with only other sources' entries and a folder that does not exist give the same empty
  // list and detail.
  for (const std::string& folder : {store.Folder(), store.Folder() + "/none"}) {
    TLogForm1 form(nullptr, folder);
    ASSERT_NO_FATAL_FAILURE(ShowAndRead(form));
    EXPECT_EQ(form.TreeListLog()->model()->rowCount(), 0);
    EXPECT_EQ(Detail(form), "");
  }
}

}  // namespace
}  // namespace vardex

int main(int argc, char** argv) {
  // The platform must be chosen before QApplication is created.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A POSIX zone string gives the offset west of UTC, so -1 is one hour east; with no
  // daylight-saving part the zone never changes.
  setenv("TZ", "XXX-1", 1);  // UTC+1 all year
  tzset();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
