/*
 * Builds a dialog with a read-only list of log entries above a text pane, and fills the list from
 * the event log each time the dialog is shown. The constructor creates the model from kColumns,
 * sizes the columns and prepares a hidden "running" panel. showEvent defers Fill to the event
 * loop; Fill reads ReadServiceLog's entries into the model and selects the first row. The
 * selection model's currentChanged signal drives ShowDetail, which puts the hidden full text of
 * the focused row into the pane. The order of kColumns must match the order of the cells Fill
 * takes from each TLogEntry.
 */
#include "log_form.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "manager/service_log.h"

namespace vardex {
namespace {

// One list column: its object name, its header caption, the alignment of its header and cells, and
// a sample text used to size it.
struct TLogColumn {
  const char* Name;
  const char* Caption;
  Qt::Alignment Alignment;
  const char* WidestText;  // the column is made wide enough for it and for its caption
};

// ColTreeLog_FullPopis holds the text with its line breaks for the detail; it is never shown.
constexpr TLogColumn kColumns[] = {
    {"ColTreeLog_Cas", "Čas", Qt::AlignLeft, "00.00.0000 00:00:00"},
    {"ColTreeLog_Typ", "Typ", Qt::AlignLeft, "AUDIT SUCCESS"},
    {"ColTreeLog_Kategorie", "Kategorie", Qt::AlignRight, "00000"},
    {"ColTreeLog_Udalost", "Událost", Qt::AlignRight, "0000000000"},
    {"ColTreeLog_Popis", "Popis", Qt::AlignLeft, ""},
    {"ColTreeLog_FullPopis", "FullPopis", Qt::AlignLeft, ""},
};
// Six columns. kFullPopis must stay the index of ColTreeLog_FullPopis in kColumns, since both Fill
// and ShowDetail address the hidden text through it.
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
constexpr int kFullPopis = 5;

}  // namespace

// Linear search over the names in kColumns. For example, "ColTreeLog_Udalost" gives 3 and an
// unknown name gives -1.
int TLogForm1::ColumnIndex(std::string_view aComponentName) {
  for (int c = 0; c < kColumnCount; ++c) {
    if (aComponentName == kColumns[c].Name) return c;
  }
  return -1;
}

TLogForm1::TLogForm1(QWidget* aParent, std::string aStoreFolder)
    : QDialog(aParent), FStoreFolder(std::move(aStoreFolder)) {
  setObjectName("TLogForm1");
  setWindowTitle("Aplikační log");
  setSizeGripEnabled(true);
  setMinimumSize(300, 200);
  resize(860, 480);

  // The model starts with no rows. Each header gets its caption and its alignment from kColumns.
  FModel = new QStandardItemModel(0, kColumnCount, this);
  for (int c = 0; c < kColumnCount; ++c) {
    FModel->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(kColumns[c].Caption));
    FModel->setHeaderData(c, Qt::Horizontal, QVariant::fromValue(kColumns[c].Alignment),
                          Qt::TextAlignmentRole);
  }

  auto* splitter = new QSplitter(Qt::Vertical, this);
  FTreeListLog = new QTreeView(splitter);
  FTreeListLog->setObjectName("TreeListLog");
  FTreeListLog->setModel(FModel);
  FTreeListLog->setRootIsDecorated(false);
  FTreeListLog->setUniformRowHeights(true);
  FTreeListLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTreeListLog->setSelectionMode(QAbstractItemView::SingleSelection);
  FTreeListLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTreeListLog->setAllColumnsShowFocus(true);
  const QFontMetrics cells(FTreeListLog->font());
  const QFontMetrics captions(FTreeListLog->header()->font());
  // Only the first four columns are sized; Popis and FullPopis are left out. Each width is the
  // wider of the sample text in the cell font and the caption in the header font, plus 24.
  for (int c = 0; c < kColumnCount - 2; ++c) {
    const int text = std::max(cells.horizontalAdvance(QString::fromUtf8(kColumns[c].WidestText)),
                              captions.horizontalAdvance(QString::fromUtf8(kColumns[c].Caption)));
    FTreeListLog->setColumnWidth(c, text + 24);  // the cell's and the sort arrow's margins
  }
  // The full text stays in the model so that ShowDetail can read it, but it never takes space in
  // the list.
  FTreeListLog->setColumnHidden(kFullPopis, true);
  FTreeListLog->header()->setStretchLastSection(true);

  FMemoDetail = new QPlainTextEdit(splitter);
  FMemoDetail->setObjectName("MemoDetail");
  FMemoDetail->setReadOnly(true);
  FMemoDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemoDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemoDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemoDetail->setTabChangesFocus(true);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(splitter);

  // The panel is a child of the tree view, so the move in Fill places it in the tree's
  // coordinates, over the list. It stays hidden until Fill runs.
  FPanelRunning = new QLabel("Probíhá zpracování dat ...", FTreeListLog);
  FPanelRunning->setObjectName("PanelRunning");
  FPanelRunning->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FPanelRunning->setLineWidth(2);
  FPanelRunning->setAlignment(Qt::AlignCenter);
  FPanelRunning->setAutoFillBackground(true);
  FPanelRunning->setMargin(16);
  FPanelRunning->hide();

  // This must come after setModel, because only then does the tree view have the selection model
  // that emits currentChanged.
  connect(FTreeListLog->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TLogForm1::ShowDetail);
  // Centres the dialog on the primary screen's available area; when no screen is reported, the
  // position is left as it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TLogForm1::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  FTreeListLog->setFocus();
  // After the window has been drawn, so that the panel shows while the log is read.
  QTimer::singleShot(0, this, &TLogForm1::Fill);
}

void TLogForm1::Fill() {
  // The panel is sized and centred over the list, then painted at once. processEvents lets the
  // window paint before the log is read, while keyboard and mouse input stay queued.
  FPanelRunning->adjustSize();
  FPanelRunning->move(FTreeListLog->rect().center() - FPanelRunning->rect().center());
  FPanelRunning->show();
  FPanelRunning->raise();
  FPanelRunning->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  const int shift = CurrentHourShift();
  std::vector<TLogEntry> entries;
  {
    // The log object lives only inside this block, so it is released before the model is rebuilt.
    TNTServerEventLog log("", sLast, kApplicationLog, FStoreFolder);
    entries = ReadServiceLog(log, shift);
  }
  // Old rows are removed before the new row count is set, so no earlier entry survives a refill.
  FModel->removeRows(0, FModel->rowCount());
  FModel->setRowCount(static_cast<int>(entries.size()));
  for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
    const TLogEntry& e = entries[static_cast<size_t>(r)];
    // The cells are taken in the same order as kColumns, so cell c goes to column c.
    const std::string* cells[] = {&e.Cas, &e.Typ, &e.Kategorie, &e.Udalost, &e.Popis, &e.FullPopis};
    for (int c = 0; c < kColumnCount; ++c) {
      auto* item = new QStandardItem(QString::fromStdString(*cells[c]));
      item->setTextAlignment(kColumns[c].Alignment | Qt::AlignVCenter);
      FModel->setItem(r, c, item);
    }
  }
  FPanelRunning->hide();
  // Selects the first row, which holds the newest entry; that emits currentChanged and so runs
  // ShowDetail.
  if (FModel->rowCount() > 0) {
    FTreeListLog->selectionModel()->setCurrentIndex(
        FModel->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Called in every case, so an empty log clears the pane as well.
  ShowDetail();
  emit LogRead();
}

void TLogForm1::ShowDetail() {
  const QModelIndex current = FTreeListLog->currentIndex();
  if (!current.isValid()) {
    FMemoDetail->clear();
    return;
  }
  // The text comes from the hidden column of the current row, whichever column holds focus.
  // LogDetail restores its line breaks.
  const QString full = FModel->index(current.row(), kFullPopis).data().toString();
  FMemoDetail->setPlainText(QString::fromStdString(LogDetail(full.toStdString())));
}

}  // namespace vardex
