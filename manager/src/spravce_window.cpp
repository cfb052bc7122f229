/*
 * Main window of the manager: a sortable list of terminal rows shown through a sort proxy, a
 * read-only memo with the focused terminal's state description, a status-bar service state, and
 * menus whose commands call into the owned TSpravce. TSpravce drives the window through signals
 * for state changes, the SQL panel, messages, per-terminal messages, list loads and close
 * requests. The window answers by refreshing the memo, the status text and which actions are
 * enabled. Commands on terminals go through Run, which reports a thrown std::exception and then
 * refreshes the memo and actions. The current row and the selected rows are turned into terminals
 * by mapping them through the sort proxy to the source model's nodes.
 */
#include "manager/spravce_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "konfig_eth_form.h"
#include "log_form.h"
#include "management/catalogue.h"
#include "message_box.h"
#include "nastaveni_komunikace_form.h"
#include "platform/process.h"
#include "terminal_form.h"
#include "terminal_table_model.h"

namespace vardex {

namespace {

// Extra pixels added to each row's height, above the taller of the font and the check-box
// indicator.
constexpr int kRowPadding = 8;
// The list's frame and vertical scroll bar beside its columns.
constexpr int kListFrame = 40;

// Keeps every row at least FRowHeight tall and leaves the default hint alone when it is already
// taller. For example, a 16 px font and a 13 px indicator give 16 + 8 = 24 px rows.
class TRowDelegate : public QStyledItemDelegate {
 public:
  TRowDelegate(int aRowHeight, QObject* aParent)
      : QStyledItemDelegate(aParent), FRowHeight(aRowHeight) {}
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(aOption, aIndex);
    size.setHeight(std::max(size.height(), FRowHeight));
    return size;
  }

 private:
  int FRowHeight;
};

// Every caption readable and room for what the columns usually hold; the state description may
// give way to a narrow screen, the memo below shows it whole. Answers the columns' total width.
int SetColumnWidths(QTreeView& aList) {
  // Captions are measured with the header's font, while samples and padding use the cells' font.
  // The padding is two average character widths.
  const QFontMetrics fm = aList.header()->fontMetrics();
  const QFontMetrics cells = aList.fontMetrics();
  const int pad = 2 * cells.averageCharWidth();
  // What a column usually holds, as a sample text; empty for the check boxes and the memo's.
  static const char* const kSamples[TTerminalRows::kColumnCount] = {"",
                                                                    "",
                                                                    "VYROBA_2026",
                                                                    "000.000.000.000",
                                                                    "Lisovna 12 - hala B2",
                                                                    "",
                                                                    "00.00.0000 00:00:00",
                                                                    "0.00 0000",
                                                                    "00.00.0000",
                                                                    "1 0 0 0 0 0 0 0"};
  const int popis = TTerminalRows::ColumnIndex("ColPopisStavu");
  int total = 0;
  for (int i = 0; i < TTerminalRows::kColumnCount; ++i) {
    const QString caption = aList.model()->headerData(i, Qt::Horizontal).toString();
    // The sort arrow takes room beside the caption.
    int width = fm.horizontalAdvance(caption) + pad + fm.height();
    // A column is never narrower than its sample text. For the check-box columns the sample is
    // empty, so the caption alone decides the width.
    width = std::max(width, cells.horizontalAdvance(kSamples[i]) + pad);
    // The state description column gets at least 24 average characters, even when its caption and
    // sample are shorter.
    if (i == popis) width = std::max(width, 24 * cells.averageCharWidth());
    aList.setColumnWidth(i, width);
    total += width;
  }
  return total;
}

}  // namespace

// Builds the models, then the list and the memo in a vertical splitter, the hidden SQL panel, the
// status bar and the menus. It then wires the TSpravce signals and sizes the window. The 900 by
// 480 size holds only when no primary screen is found.
TSpravceVardex::TSpravceVardex(TSpravceOptions aOptions, bool aPasswordGiven, QWidget* aParent)
    : QMainWindow(aParent),
      FSpravce(std::make_unique<TSpravce>(std::move(aOptions))),
      FPasswordGiven(aPasswordGiven) {
  setObjectName("TSpravceVardex");
  setWindowTitle(QString::fromStdString(FSpravce->Caption()));
  setMinimumSize(460, 220);
  resize(900, 480);

  // The table model works over the row store owned by FSpravce. The view sees it only through
  // FSort.
  FModel = new TTerminalTableModel(FSpravce->Rows(), this);
  FSort = new TTerminalSortModel(this);
  FSort->setSourceModel(FModel);
  FSort->setSortCaseSensitivity(Qt::CaseInsensitive);
  // Dynamic sorting re-sorts rows when their data changes, so a focused row can move. This is why
  // Focused and Selected always map through FSort.
  FSort->setDynamicSortFilter(true);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  FTreeList = new QTreeView(splitter);
  FTreeList->setObjectName("TreeList");
  FTreeList->setModel(FSort);
  FTreeList->setRootIsDecorated(false);
  FTreeList->setUniformRowHeights(true);
  FTreeList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTreeList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTreeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTreeList->setSortingEnabled(true);
  // The list starts sorted by database name, ascending.
  FTreeList->sortByColumn(TTerminalRows::ColumnIndex("ColDBName"), Qt::AscendingOrder);
  // A right-click raises customContextMenuRequested, which is handled by PopupMenu.
  FTreeList->setContextMenuPolicy(Qt::CustomContextMenu);
  FTreeList->header()->setStretchLastSection(true);
  FTreeList->header()->setSectionResizeMode(QHeaderView::Interactive);
  // Rows tall enough that the check boxes of two rows stand apart.
  FTreeList->setItemDelegate(
      new TRowDelegate(std::max(FTreeList->fontMetrics().height(),
                                FTreeList->style()->pixelMetric(QStyle::PM_IndicatorHeight)) +
                           kRowPadding,
                       FTreeList));
  // The total column width is used to size the window below.
  const int listWidth = SetColumnWidths(*FTreeList);

  FMemoPopisStavu = new QPlainTextEdit(splitter);
  FMemoPopisStavu->setObjectName("MemoPopisStavu");
  FMemoPopisStavu->setReadOnly(true);
  FMemoPopisStavu->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemoPopisStavu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemoPopisStavu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The list gets four parts of the splitter's height for each part given to the memo.
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  // The panel is a child of the list, so it floats over it. ShowSQLPanel centres it and shows it.
  FPanelSQLConnect = new QLabel("Probíhá připojení k SQL serveru ...", FTreeList);
  FPanelSQLConnect->setObjectName("PanelSQLConnect");
  FPanelSQLConnect->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FPanelSQLConnect->setLineWidth(2);
  FPanelSQLConnect->setAlignment(Qt::AlignCenter);
  FPanelSQLConnect->setAutoFillBackground(true);
  FPanelSQLConnect->setMargin(16);
  FPanelSQLConnect->hide();

  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(new QLabel(" Stav:"));
  FStavText = new QLabel;
  FStavText->setObjectName("StavSluzby");
  FStavText->setMinimumWidth(200);
  statusBar()->addWidget(FStavText);
  // An empty label with stretch 1 keeps the state text at the left of the status bar.
  statusBar()->addWidget(new QLabel, 1);

  BuildMenus();

  TSpravce* s = FSpravce.get();
  connect(s, &TSpravce::StavChanged, this, &TSpravceVardex::UpdateStav);
  connect(s, &TSpravce::SQLPanel, this, &TSpravceVardex::ShowSQLPanel);
  connect(s, &TSpravce::Zprava, this,
          [this](TTypZpravy t, const QString& text) { ZobrazZpravu(this, t, text); });
  // The connection is queued, so the window closes after TSpravce has returned from the code that
  // emitted the request, not inside it.
  connect(s, &TSpravce::CloseRequested, this, &QWidget::close, Qt::QueuedConnection);
  connect(s, &TSpravce::TerminalMessage, this, [this](TTerminal* T, int no) {
    // The memo is reloaded only when the focused terminal's state description changed. Actions are
    // refreshed for any terminal message, because blocking can change which of them apply.
    if (no == nmPopisStavu && T != nullptr && T == Focused()) UpdateMemo();
    UpdateActions();
  });
  connect(s, &TSpravce::SelectFocusedIfNone, this, &TSpravceVardex::SelectFocusedIfNone);
  connect(s, &TSpravce::ListLoaded, this, [this] {
    // After a load, the first row in sorted order becomes current. It is selected only if nothing
    // is selected yet.
    FTreeList->setCurrentIndex(FSort->index(0, 0));
    SelectFocusedIfNone();
  });
  // Moving the current row changes what Focused returns, so the memo and the actions follow it.
  connect(FTreeList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateMemo();
    UpdateActions();
  });
  connect(FTreeList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TSpravceVardex::UpdateActions);
  connect(FTreeList, &QWidget::customContextMenuRequested, this, &TSpravceVardex::PopupMenu);
  // A changed row is drawn anew whole, not only its changed cells.
  connect(FSort, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& aTop, const QModelIndex& aBottom) {
            RepaintRows(aTop.row(), aBottom.row());
          });

  // As wide as every column needs, as far as the screen allows.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Example: columns totalling 1000 px on a 1920 by 1040 available area give 1040 by 560. A 1280
    // by 600 area gives a width of 1040 and a height of 600 * 8 / 10 = 480.
    resize(std::min(listWidth + kListFrame, area.width()), std::min(560, area.height() * 8 / 10));
    // Centres the window on the available area, using the size just set by resize.
    move(area.center() - rect().center());
  }
  // Sets the status text and the first enabled state of the actions before TSpravce has started.
  UpdateStav();
  // The deferred start (1126): after the window is shown.
  QTimer::singleShot(0, this, &TSpravceVardex::DeferredStart);
}

// Stops TSpravce first. It then deletes the splitter (holding the list and memo), the sort model
// and the table model, in that order, while FSpravce still exists.
TSpravceVardex::~TSpravceVardex() {
  FSpravce->Shutdown();
  // The views and models read the rows, which go with FSpravce before the window's children.
  delete centralWidget();
  delete FSort;
  delete FModel;
}

// Finds an action by the object name BuildMenus gave it. A name not created there yields null.
QAction* TSpravceVardex::Action(const char* aName) const { return findChild<QAction*>(aName); }

// Each action is owned by the window and given an object name, which is how UpdateActions finds
// it. The names used here and there must match.
void TSpravceVardex::BuildMenus() {
  auto action = [this](const char* name, const QString& text, auto slot) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* moznosti = menuBar()->addMenu("Možnosti");
  moznosti->addAction(
      action("ActionNastaveniKom", "Nastavení komunikace", [this] { NastaveniKomunikace(); }));
  QMenu* instalace = moznosti->addMenu("Instalace služby");
  instalace->addAction(action("ActionInstalSluzby", "Přidat do systému",
                              [this] { Run([this] { FSpravce->InstallService(); }); }));
  instalace->addAction(action("ActionOdInstalSluzby", "Odebrat ze systému",
                              [this] { Run([this] { FSpravce->UninstallService(); }); }));
  QMenu* zmena = moznosti->addMenu("Změna stavu služby");
  zmena->addAction(action("ActionAktivovatSluzbu", "Spustit",
                          [this] { Run([this] { FSpravce->StartService(); }); }));
  zmena->addAction(action("ActionZastavitSluzbu", "Zastavit",
                          [this] { Run([this] { FSpravce->StopService(); }); }));
  moznosti->addAction(action("ActionSystemLog", "Zobrazení aplikačního logu", [this] {
    // The log dialog runs modally on the stack and is gone when exec returns.
    TLogForm1 log(this);
    log.exec();
  }));
  moznosti->addSeparator();
  QAction* konec = action("ActionKonecSpravce", "Ukončit správce", [this] { close(); });
  konec->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  moznosti->addAction(konec);
  menuBar()->addAction(action("ActionAbout", "O programu", [this] { About(); }));
  // Enabled states are recomputed each time one of these menus opens.
  for (QMenu* m : {moznosti, instalace, zmena})
    connect(m, &QMenu::aboutToShow, this, &TSpravceVardex::UpdateActions);

  // The list's pop-up menu; its shortcuts work while the list has the focus.
  FPopup = new QMenu(this);
  // Actions are added to the list widget, so their shortcuts fire only while the list or one of
  // its children has focus. An empty key sequence leaves the action without a shortcut.
  auto listAction = [&](const char* name, const QString& text, QKeySequence key, auto slot) {
    QAction* a = action(name, text, slot);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FTreeList->addAction(a);
    return a;
  };
  QAction* oprava =
      listAction("ActionOprava", "Oprava", QKeySequence(Qt::Key_Return), [this] { Oprava(); });
  // Replaces the single shortcut with both the main Return key and the keypad Enter.
  oprava->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  FPopup->addAction(oprava);
  FPopup->addAction(listAction("ActionNovy", "Nový", QKeySequence(Qt::Key_F2), [this] { Novy(); }));
  FPopup->addAction(
      listAction("ActionZrusit", "Zrušit", QKeySequence(Qt::Key_Delete), [this] { Zrusit(); }));
  QMenu* blokovani = FPopup->addMenu("Blokování terminálu");
  blokovani->addAction(listAction("ActionBlokovat", "Nastavit", {}, [this] { Blokovat(); }));
  blokovani->addAction(listAction("ActionOdblokovat", "Zrušit", {}, [this] { Odblokovat(); }));
  blokovani->addAction(
      listAction("ActionRestart", "Restart terminálu", {}, [this] { RestartTerminalu(); }));
  FPopup->addAction(listAction("ActionKonfigurace", "Konfigurace terminálu",
                               QKeySequence(Qt::CTRL | Qt::Key_K),
                               [this] { KonfiguraceTerminalu(); }));
  // Select-all exists only as a shortcut on the list; it is not added to any menu.
  listAction("ActionOznacVse", "*Označ vše", QKeySequence(Qt::CTRL | Qt::Key_A),
             [this] { FTreeList->selectAll(); });
}

// Service actions need a local manager and the matching service state: install only when not
// installed, uninstall and start only when stopped, and stop only when running. Terminal actions
// need a focused terminal, and block or unblock is chosen by whether that terminal is already
// blocked. Adding a terminal needs an open SQL connection.
void TSpravceVardex::UpdateActions() {
  const bool local = !FSpravce->Remote();
  const TStavSluzby stav = FSpravce->Stav();
  TTerminal* focused = Focused();
  Action("ActionInstalSluzby")->setEnabled(local && stav == ssNotInstalled);
  Action("ActionOdInstalSluzby")->setEnabled(local && stav == ssStop);
  Action("ActionAktivovatSluzbu")->setEnabled(local && stav == ssStop);
  Action("ActionZastavitSluzbu")->setEnabled(local && stav == ssRunning);
  Action("ActionSystemLog")->setEnabled(local);
  Action("ActionOprava")->setEnabled(focused != nullptr);
  Action("ActionNovy")->setEnabled(FSpravce->SQLOpen());
  Action("ActionZrusit")->setEnabled(focused != nullptr);
  Action("ActionBlokovat")->setEnabled(focused != nullptr && !focused->Blokovano());
  Action("ActionOdblokovat")->setEnabled(focused != nullptr && focused->Blokovano());
  Action("ActionRestart")->setEnabled(focused != nullptr);
  Action("ActionNastaveniKom")->setEnabled(local);
  Action("ActionKonfigurace")->setEnabled(focused != nullptr);
}

void TSpravceVardex::UpdateStav() {
  FStavText->setText(QString::fromStdString(FSpravce->StavText()));
  UpdateActions();
}

void TSpravceVardex::UpdateMemo() {
  TTerminal* T = Focused();
  QString text = T == nullptr ? QString() : QString::fromStdString(T->PopisStavu());
  // \r\n is replaced before any lone \r, so a Windows line break becomes one newline rather than
  // two.
  text.replace("\r\n", "\n").replace('\r', '\n');
  FMemoPopisStavu->setPlainText(text);
}

// When told to hide, it hides the panel and refreshes the actions. Otherwise it shows the panel
// centred over the list and clears the memo.
void TSpravceVardex::ShowSQLPanel(bool aShown) {
  if (!aShown) {
    FPanelSQLConnect->hide();
    UpdateActions();
    return;
  }
  // Pending events other than user input are handled first. repaint then draws the panel
  // immediately rather than on a later update.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  FPanelSQLConnect->adjustSize();
  FPanelSQLConnect->move(FTreeList->rect().center() - FPanelSQLConnect->rect().center());
  FPanelSQLConnect->show();
  FPanelSQLConnect->raise();
  FPanelSQLConnect->repaint();
  FMemoPopisStavu->clear();
}

// Marks the full viewport width for each row in the proxy's range. Rows scrolled out of view give
// an invalid rect and are skipped.
void TSpravceVardex::RepaintRows(int aFirst, int aLast) {
  QWidget* viewport = FTreeList->viewport();
  for (int row = aFirst; row <= aLast; ++row) {
    const QRect cell = FTreeList->visualRect(FSort->index(row, 0));
    if (cell.isValid()) viewport->update(0, cell.top(), viewport->width(), cell.height());
  }
}

// Picks the row to move to once the selected rows are gone: the first unselected row below the
// lowest selected one, else the nearest unselected row above it, else none. Example: with six rows
// and rows 4 and 5 selected, there is nothing below 5 and row 4 is selected, so row 3 is returned.
// A persistent index follows its row when other rows are removed.
QPersistentModelIndex TSpravceVardex::RowAfterSelection() const {
  const QItemSelectionModel* selection = FTreeList->selectionModel();
  const QModelIndexList rows = selection->selectedRows();
  if (rows.isEmpty()) return {};
  const int last =
      std::max_element(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() < b.row();
      })->row();
  for (int r = last + 1; r < FSort->rowCount(); ++r) {
    if (!selection->isRowSelected(r)) return FSort->index(r, 0);
  }
  for (int r = last - 1; r >= 0; --r) {
    if (!selection->isRowSelected(r)) return FSort->index(r, 0);
  }
  return {};
}

// Ensures that commands acting on Selected cover at least the current row.
void TSpravceVardex::SelectFocusedIfNone() {
  if (FTreeList->selectionModel()->hasSelection()) return;
  const QModelIndex current = FTreeList->currentIndex();
  if (current.isValid()) {
    FTreeList->selectionModel()->select(current,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Returns the selected rows in displayed order, mapped through FSort to their source nodes. Rows
// whose node has no terminal are left out.
std::vector<TTerminal*> TSpravceVardex::Selected() const {
  QModelIndexList rows = FTreeList->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<TTerminal*> out;
  for (const QModelIndex& i : rows) {
    if (TTerminal* T = FSpravce->TerminalOf(FModel->Node(FSort->mapToSource(i)))) out.push_back(T);
  }
  return out;
}

// Returns the terminal of the current row, or null when there is no current row or its node has no
// terminal.
TTerminal* TSpravceVardex::Focused() const {
  const QModelIndex current = FTreeList->currentIndex();
  if (!current.isValid()) return nullptr;
  return FSpravce->TerminalOf(FModel->Node(FSort->mapToSource(current)));
}

// Selecting the current row first lets the menu's commands act on it when nothing was selected.
// exec blocks until the menu closes.
void TSpravceVardex::PopupMenu(const QPoint& aPos) {
  SelectFocusedIfNone();
  UpdateActions();
  FPopup->exec(FTreeList->viewport()->mapToGlobal(aPos));
}

// Runs a command and shows any std::exception as an error message. The memo and actions are
// refreshed after success and failure alike. Other exception types are not caught here.
template <class F>
void TSpravceVardex::Run(F&& aCommand) {
  try {
    aCommand();
  } catch (const std::exception& e) {
    ZobrazZpravu(this, TTypZpravy::Chyba, QString::fromStdString(e.what()));
  }
  UpdateMemo();
  UpdateActions();
}

// A remote manager started without a password asks for one. Cancelling the dialog closes the
// window, and TSpravce is never started.
void TSpravceVardex::DeferredStart() {
  if (FSpravce->Remote() && !FPasswordGiven) {
    bool ok = false;
    const QString heslo =
        QInputDialog::getText(this, windowTitle(), "Heslo", QLineEdit::Password, {}, &ok);
    if (!ok) {
      close();
      return;
    }
    FSpravce->SetRemotePassword(heslo.toStdString());
  }
  FSpravce->Start();
}

namespace {

// Joins the database names one per line, the format that TTerminalForm's FillDatabases splits
// again.
QString DatabaseList(const std::vector<std::string>& aNames) {
  QStringList lines;
  for (const std::string& n : aNames) lines << QString::fromStdString(n);
  return lines.join('\n');
}

}  // namespace

// Only the name can change here; the database and IP are passed in for display.
void TSpravceVardex::Oprava() {
  TTerminal* T = Focused();
  if (T == nullptr) return;
  std::string nazev = T->Nazev();
  if (!TTerminalForm::Edit(this, DatabaseList(FSpravce->Databases()), T->DBName(), nazev, T->IP()))
    return;
  Run([&] { FSpravce->Rename(*T, nazev); });
}

// Does nothing without an open SQL connection. The focused terminal's database is offered as the
// default.
void TSpravceVardex::Novy() {
  if (!FSpravce->SQLOpen()) return;
  TTerminal* focused = Focused();
  std::string db = focused != nullptr ? focused->DBName() : std::string();
  std::string nazev, ip;
  if (!TTerminalForm::New(this, DatabaseList(FSpravce->Databases()), db, nazev, ip)) return;
  Run([&] {
    // The new terminal's row is found in the source model and mapped through FSort. That row is
    // then made current, made the only selection and scrolled into view.
    TTerminal* T = FSpravce->AddTerminal(db, ip, nazev);
    const int row = FSpravce->Rows().RowOf(T->Node());
    const QModelIndex index = FSort->mapFromSource(FModel->index(row, 0));
    FTreeList->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FTreeList->scrollTo(index);
  });
}

void TSpravceVardex::Zrusit() {
  // Requires a focused row and a confirmation. The command then acts on all selected terminals,
  // not only the focused one.
  if (Focused() == nullptr || !Potvrzeni(this, "Zrušit označené terminály ?")) return;
  // The next row takes the focus and the selection, so that the keys go on working.
  const QPersistentModelIndex next = RowAfterSelection();
  // If the deletion throws, Run reports it, and the next row is still made current when it exists.
  Run([this] { FSpravce->Delete(Selected()); });
  if (next.isValid()) {
    FTreeList->selectionModel()->setCurrentIndex(
        next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

// Same pattern as Zrusit but without moving the focus: after confirmation, the selected terminals
// are passed to Block.
void TSpravceVardex::Blokovat() {
  if (Focused() == nullptr || !Potvrzeni(this, "Zablokovat označené terminály ?")) return;
  Run([this] { FSpravce->Block(Selected()); });
}

void TSpravceVardex::Odblokovat() {
  if (Focused() == nullptr || !Potvrzeni(this, "Zrušit blokování označených terminálů ?")) return;
  Run([this] { FSpravce->Unblock(Selected()); });
}

void TSpravceVardex::RestartTerminalu() {
  if (Focused() == nullptr || !Potvrzeni(this, "Restartovat označené terminály ?")) return;
  Run([this] { FSpravce->Restart(Selected()); });
}

// The IP, title and parameters are copied out of T before the dialog opens; T is not read again
// afterwards.
void TSpravceVardex::KonfiguraceTerminalu() {
  TTerminal* T = Focused();
  if (T == nullptr) return;
  const std::string ip = T->IP();
  const std::string title = T->Nazev() + " [" + ip + "]";
  std::string parametry = T->Parametry();
  QStringList kalendare;
  bool pripraveno = false;
  // pripraveno is set only if choosing the database and reading the calendars did not throw.
  // Otherwise the editor is not opened.
  Run([&] {
    FSpravce->UseDatabaseOf(*T);
    for (const std::string& k : FSpravce->KalendarePreruseni())
      kalendare << QString::fromStdString(k);
    pripraveno = true;
  });
  if (!pripraveno || !TKonfigETHForm::go(this, kalendare, title, parametry)) return;
  // Found again: the list may have been reloaded while the editor was open.
  Run([&] {
    // The terminal is looked up by IP. If none matches, the edited parameters are not applied.
    if (TTerminal* t = FSpravce->Terminals().getTermIP(ip, true))
      FSpravce->Konfigurace(*t, parametry);
  });
}

// Works only on a local manager that has a helper object. The form is told whether the service is
// running, and accepting it reconnects to SQL.
void TSpravceVardex::NastaveniKomunikace() {
  IMyPrivilegedObject* helper = FSpravce->Helper();
  if (FSpravce->Remote() || helper == nullptr) return;
  if (!TNastaveniKomunikaceForm1::go(this, *helper, FSpravce->Stav() == ssRunning)) return;
  FSpravce->ConnectSQL();
}

void TSpravceVardex::About() {
  // The dialog lives on the stack, and the layout reparents its labels and button to it. The link
  // points to the program folder as a file URL, with the visible text HTML-escaped.
  QDialog box(this);
  box.setObjectName("AboutBox");
  box.setWindowTitle("O programu");
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel("<b>Vardex</b>"));
  layout->addWidget(new QLabel("Verze jádra: 8.2"));
  layout->addWidget(new QLabel("Verze rozhraní: Mirta 6.11"));
  const QString folder = QString::fromStdString(ProgramFolder());
  auto* link = new QLabel("<a href=\"" + QUrl::fromLocalFile(folder).toString() + "\">" +
                          folder.toHtmlEscaped() + "</a>");
  link->setObjectName("LabelAdresar");
  link->setOpenExternalLinks(true);
  layout->addWidget(link);
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // The size follows the contents, so the user cannot resize the dialog.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  box.exec();
}

// Clears only the minimized flag, keeping maximized or full-screen state, and brings the window to
// the front.
void TSpravceVardex::Restore() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// TSpravce is shut down before the close is accepted. The destructor calls Shutdown again when the
// window is destroyed.
void TSpravceVardex::closeEvent(QCloseEvent* aEvent) {
  FSpravce->Shutdown();
  aEvent->accept();
}

}  // namespace vardex
