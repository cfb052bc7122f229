/*
 * Builds the installer wizard's window on top of TManageInstal. The constructor fills a stacked
 * widget with eight pages. Each button handler asks the model to move (Choose, Next, Back) and
 * then calls ShowPage, which copies the model's page, captions, enabled states and summary texts
 * into the widgets. When Next lands on the progress page, StartWorker builds the model's file
 * operation and runs it on a QThread; its message, file and progress events block until this
 * window has shown them, and the result comes back through a queued WorkerFinished. The atomic
 * PrerusitInstalaci is shared by the cancel button, the destructor and the running operation. The
 * environment's RunBusy, answered here, runs a model step on its own thread behind a modal dialog,
 * and FChecking keeps the window from closing meanwhile.
 */
#include "wizard_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QShortcut>
#include <QVBoxLayout>

#include "installer/install_folder.h"

namespace vardex {
namespace {

// Texts from the model are read as UTF-8, as QString::fromStdString does.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The system's texts break lines with CR.
QString Lines(const std::string& s) { return Q(s).replace("\r\n", "\n").replace('\r', '\n'); }

// Long folder names may break after each "/" instead of running out of the window.
QString Breakable(const QString& text) { return QString(text).replace('/', QString("/\u200B")); }

// %1 is filled by WorkerFinished with the chunk colour; restyling the chunk drops the platform
// look, so the bar's frame is drawn here as well.
constexpr const char* kBarStyle =
    "QProgressBar { border: 1px solid palette(mid); border-radius: 2px; text-align: center; }"
    "QProgressBar::chunk { background: %1; }";

// Plain text keeps model texts and folder names literal: a path holding "<" is not taken as
// markup.
QLabel* Wrapped(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Summary values can be selected with the mouse, so the shown folder can be copied.
QLabel* Value(QWidget* parent) {
  auto* label = Wrapped({}, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// RunBusy is replaced before env moves into the model, so every busy step the model starts shows
// this window's dialog.
TInstallerWizard::TInstallerWizard(TInstallerEnv env, QWidget* parent) : QWidget(parent) {
  env.RunBusy = [this](const std::string& text, const std::function<bool()>& step) {
    return RunBusy(text, step);
  };
  FModel = std::make_unique<TManageInstal>(std::move(env));

  setWindowTitle(kAppName);
  setObjectName("Instalace");
  auto* title = new QLabel(kAppName, this);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title->setFont(big);
  auto* subtitle = new QLabel(kSubtitle, this);
  auto* header = new QWidget(this);
  header->setObjectName("Header");
  header->setAutoFillBackground(true);
  header->setBackgroundRole(QPalette::Base);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(33, 10, 24, 10);  // in line with the pages' texts
  headerLayout->addWidget(title);
  headerLayout->addWidget(subtitle);

  // The insertion order gives the page indexes that ShowPage sets straight from m.Page(): welcome
  // 0, choice 1, target 2, the install, update and remove summaries 3 to 5, progress 6, result 7.
  // The pg constants have to keep these values.
  FPages = new QStackedWidget(this);
  FPages->addWidget(MakeWelcomePage());
  FPages->addWidget(MakeChoicePage());
  FPages->addWidget(MakeTargetPage());
  // Each summary page writes its value labels into these members through the pointer arguments.
  // Only the install page asks for the needed space, and the remove page has no disk row.
  FPages->addWidget(
      MakeSummaryPage("Cílová složka:", &FInstallFolder, &FInstallDisk, &FInstallNeeded, {}));
  FPages->addWidget(MakeSummaryPage("Složka aplikace:", &FUpdateFolder, &FUpdateDisk, nullptr,
                                    "Během aktualizace bude řídící služba pozastavena."));
  FPages->addWidget(MakeSummaryPage("Složka aplikace:", &FRemoveFolder, nullptr, nullptr,
                                    "(Tento adresář bude odstraněn.)"));
  FPages->addWidget(MakeProgressPage());
  FPages->addWidget(MakeResultPage());

  FBack = new QPushButton("Zpět", this);
  FBack->setObjectName("ButtonZpet");
  FNext = new QPushButton("Další", this);
  FNext->setObjectName("ButtonDalsi");
  // The shortcuts below decide what Enter presses, so this only marks Next as the default-looking
  // button.
  FNext->setDefault(true);
  FCancelButton = new QPushButton("Zručit", this);
  FCancelButton->setObjectName("ButtonCancel");
  for (QPushButton* b : {FBack, FNext, FCancelButton}) b->setMinimumWidth(100);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FBack);
  buttons->addWidget(FNext);
  buttons->addSpacing(12);
  buttons->addWidget(FCancelButton);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 12, 24, 0);
  body->addWidget(FPages, 1);
  body->addWidget(line);
  body->addLayout(buttons);
  layout->addLayout(body, 1);

  connect(FNext, &QPushButton::clicked, this, &TInstallerWizard::NextClicked);
  connect(FBack, &QPushButton::clicked, this, &TInstallerWizard::BackClicked);
  connect(FCancelButton, &QPushButton::clicked, this, &TInstallerWizard::CancelClicked);
  // Escape is the cancel button; Enter presses the focused button, else "Další". On the result
  // page Enter finishes ("Konec"); Space still ticks "Spustit aplikaci".
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, FCancelButton, &QPushButton::click);
  // Return and the keypad's Enter get the same handler.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, [this] {
      if (FModel->Page() == TManageInstal::pgResult) {
        if (FCancelButton->isEnabled()) FCancelButton->click();
      } else if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
        if (button->isEnabled()) button->click();
      } else if (FNext->isEnabled()) {
        FNext->click();
      }
    });
  }
  resize(640, 440);
  setMinimumSize(520, 400);
}

TInstallerWizard::~TInstallerWizard() {
  // FWorker is set only while StartWorker's thread lives, so with it null nothing is waited for.
  // Otherwise the thread's blocking invokeMethod calls need this thread's events, and a bare
  // wait() would never return.
  if (!FWorker) return;
  // The worker may wait for this window to show its progress: keep answering until it has ended.
  PrerusitInstalaci = true;
  while (!FWorker->wait(10)) QCoreApplication::processEvents();
}

QWidget* TInstallerWizard::MakeWelcomePage() {
  auto* page = new QWidget(this);
  page->setObjectName("Page0");
  // Stays empty until StartUp sets the model's welcome text.
  FWelcome = Wrapped({}, page);
  FWelcome->setObjectName("LabelWelcome");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FWelcome);
  layout->addStretch();
  return page;
}

QWidget* TInstallerWizard::MakeChoicePage() {
  auto* page = new QWidget(this);
  page->setObjectName("Page1");
  const char* captions[] = {"&Instalovat", "&Aktualizovat", "&Odebrat"};
  const char* names[] = {"ButtonInstal", "ButtonUpdate", "ButtonRemove"};
  const char* texts[] = {"Nová instalace aplikace Vardex na tento počítač.",
                         "Nahrazení nainstalované verze touto verzí. Původní soubory se zálohují "
                         "a při neúspěchu obnoví.",
                         "Odebrání řídící služby a všech souborů aplikace z tohoto počítače."};
  auto* grid = new QGridLayout(page);
  // Only the text column grows, so the buttons keep their width and the descriptions wrap.
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(14);
  for (int i = 0; i < 3; ++i) {
    FChoice[i] = new QPushButton(captions[i], page);
    FChoice[i]->setObjectName(names[i]);
    FChoice[i]->setMinimumWidth(140);
    FChoiceText[i] = Wrapped(texts[i], page);
    grid->addWidget(FChoice[i], i, 0, Qt::AlignTop);
    grid->addWidget(FChoiceText[i], i, 1);
    // The index is cast to TEnumInstalType, so the arrays follow the enum's order: instal 0,
    // update 1, remove 2. ChoiceButton and ShowPage's available[] rely on the same order.
    const auto type = static_cast<TEnumInstalType>(i);
    connect(FChoice[i], &QPushButton::clicked, this, [this, type] {
      // Choose sets the model's state and page; ShowPage then shows whichever page it picked.
      FModel->Choose(type);
      ShowPage();
    });
  }
  // An empty, stretching fourth row keeps the three choices at the top.
  grid->setRowStretch(3, 1);
  return page;
}

QWidget* TInstallerWizard::MakeTargetPage() {
  auto* page = new QWidget(this);
  page->setObjectName("Page2");
  // The "&" gives the label an Alt mnemonic, which focuses its buddy edit.
  auto* caption = new QLabel("&Složka pro instalaci:", page);
  FTargetEdit = new QLineEdit(page);
  FTargetEdit->setObjectName("EditTarget");
  caption->setBuddy(FTargetEdit);
  FBrowse = new QToolButton(page);
  FBrowse->setObjectName("ButtonBrowse");
  FBrowse->setText("...");
  FBrowse->setToolTip("Výběr složky pro instalaci");
  auto* row = new QHBoxLayout;
  row->addWidget(FTargetEdit, 1);
  row->addWidget(FBrowse);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(caption);
  layout->addLayout(row);
  layout->addSpacing(12);
  layout->addWidget(
      Wrapped("Řídící službu je možné instalovat pouze na lokální disky počítače.", page));
  layout->addStretch();
  connect(FBrowse, &QToolButton::clicked, this, &TInstallerWizard::Browse);
  // Each keystroke and each FolderChosen goes straight to the model, so Next checks the text as
  // shown. StartUp's setText fires this too, writing the model's own folder back to it.
  connect(FTargetEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { FModel->SetTargetFolder(text.toStdString()); });
  return page;
}

QWidget* TInstallerWizard::MakeSummaryPage(const QString& folderCaption, QLabel** folder,
                                           QLabel** disk, QLabel** needed, const QString& note) {
  auto* page = new QWidget(this);
  // Named after its index before insertion, so the three summary pages become Page3, Page4 and
  // Page5.
  page->setObjectName(QString("Page%1").arg(FPages->count()));
  auto* form = new QFormLayout;
  // Labels stay beside their values, and top alignment keeps a caption level with the first line
  // of a wrapped value.
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
  *folder = Value(page);
  form->addRow(folderCaption, *folder);
  // A null pointer leaves out that row and its member stays null. ShowPage writes only the members
  // of the pages that asked for them.
  if (disk != nullptr) {
    *disk = Value(page);
    form->addRow("Volné místo na disku (celkem):", *disk);
  }
  if (needed != nullptr) {
    *needed = Value(page);
    form->addRow("Potřebné místo:", *needed);
  }
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  if (!note.isEmpty()) {
    layout->addSpacing(12);
    QLabel* warning = Wrapped(note, page);
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    layout->addWidget(warning);
  }
  layout->addStretch();
  return page;
}

QWidget* TInstallerWizard::MakeProgressPage() {
  auto* page = new QWidget(this);
  page->setObjectName("Page6");
  FFileName = new QLabel(page);
  FFileName->setObjectName("LabelFile");
  FFileName->setTextFormat(Qt::PlainText);
  // A minimum width of 1 lets a long, unwrapped file name be clipped instead of widening the
  // window.
  FFileName->setMinimumWidth(1);
  FProgress = new QProgressBar(page);
  // Progress events carry percentages.
  FProgress->setRange(0, 100);
  FLog = new QPlainTextEdit(page);
  FLog->setObjectName("Log");
  FLog->setReadOnly(true);
  // Tab skips the log, so keyboard focus stays on the buttons.
  FLog->setFocusPolicy(Qt::ClickFocus);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FFileName);
  layout->addWidget(FProgress);
  layout->addWidget(FLog, 1);
  return page;
}

QWidget* TInstallerWizard::MakeResultPage() {
  auto* page = new QWidget(this);
  page->setObjectName("Page7");
  FResult = Wrapped({}, page);
  FResult->setObjectName("LabelResult");
  FStartCheck = new QCheckBox("Spustit aplikaci", page);
  FStartCheck->setObjectName("CheckSpustit");
  // closeEvent hands this state to the model's Closing, even when the result page hid the box.
  FStartCheck->setChecked(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FResult);
  layout->addSpacing(12);
  layout->addWidget(FStartCheck);
  layout->addStretch();
  return page;
}

TManageInstal::TStart TInstallerWizard::StartUp() {
  // The model's StartUp runs first, so the welcome text and the target folder it works out are
  // ready. Setting the edit passes that folder back through textChanged.
  const TManageInstal::TStart start = FModel->StartUp();
  FWelcome->setText(Breakable(Q(FModel->WelcomeText())));
  FTargetEdit->setText(Q(FModel->TargetFolder()));
  ShowPage();
  return start;
}

void TInstallerWizard::ShowStartUpMessages() {
  // Each text gets its own modal box, shown one after another.
  for (const std::string& text : FModel->StartUpMessages()) {
    QMessageBox box(QMessageBox::Information, kAppName, Lines(text), QMessageBox::NoButton, this);
    box.addButton("OK", QMessageBox::AcceptRole);
    box.exec();
  }
}

QPushButton* TInstallerWizard::ChoiceButton(TEnumInstalType type) const {
  // The cast relies on the enum's values 0 to 2, the indexes MakeChoicePage used.
  return FChoice[static_cast<int>(type)];
}

void TInstallerWizard::ShowPage() {
  // Rebuilds every widget's state from the model without changing it, so it may follow any change.
  const TManageInstal& m = *FModel;
  const TInstalInfo& info = m.Instal();
  FPages->setCurrentIndex(m.Page());
  FBack->setEnabled(m.BackEnabled());
  FNext->setEnabled(m.NextEnabled());
  FNext->setText(Q(m.NextCaption()));
  FCancelButton->setText(Q(m.CancelCaption()));
  // A removal cannot be interrupted half-way: it would leave neither version.
  FCancelButton->setEnabled(!(m.WorkerRunning() && info.instalType == TEnumInstalType::remove));
  const bool available[] = {m.Available().instal, m.Available().update, m.Available().remove};
  for (int i = 0; i < 3; ++i) {
    FChoice[i]->setEnabled(available[i]);
    FChoiceText[i]->setEnabled(available[i]);
  }
  switch (m.Page()) {
    case TManageInstal::pgWelcome:
      FNext->setFocus();
      break;
    case TManageInstal::pgChoice:
      // Focus goes to the first enabled choice; with none enabled it stays where it was.
      for (QPushButton* b : FChoice) {
        if (b->isEnabled()) {
          b->setFocus();
          break;
        }
      }
      break;
    case TManageInstal::pgTarget:
      FTargetEdit->setFocus();
      break;
    case TManageInstal::pgInstall:
      FInstallFolder->setText(Breakable(Q(info.destPath)));
      FInstallDisk->setText(Q(m.DiskText()));
      FInstallNeeded->setText(Q(m.NeededText()));
      FNext->setFocus();
      break;
    case TManageInstal::pgUpdate:
      FUpdateFolder->setText(Breakable(Q(info.destPath)));
      FUpdateDisk->setText(Q(m.DiskText()));
      FNext->setFocus();
      break;
    case TManageInstal::pgRemove:
      FRemoveFolder->setText(Breakable(Q(info.destPath)));
      FNext->setFocus();
      break;
    case TManageInstal::pgProgress:
      (m.WorkerDone() ? static_cast<QWidget*>(FNext) : FCancelButton)->setFocus();
      break;
    case TManageInstal::pgResult:
      FResult->setText(Lines(m.ResultText()));
      FStartCheck->setVisible(m.StartCheckVisible());
      (m.StartCheckVisible() ? static_cast<QWidget*>(FStartCheck) : FCancelButton)->setFocus();
      break;
  }
}

void TInstallerWizard::NextClicked() {
  // The checks may wait for the service and the managers: meanwhile nothing else may happen.
  FChecking = true;
  // RunBusy's event loop still delivers input while the model waits, so the buttons are disabled
  // to keep clicks from reentering the model. ShowPage turns them back on from the model
  // afterwards.
  for (QPushButton* b : {FBack, FNext, FCancelButton}) b->setEnabled(false);
  const std::string failed = FModel->Next();
  FChecking = false;
  if (!failed.empty()) ShowError(Lines(failed));
  ShowPage();
  // The worker starts once: Next must land on the progress page with no error, and with no run
  // started or finished.
  if (failed.empty() && FModel->Page() == TManageInstal::pgProgress && !FModel->WorkerDone() &&
      !FModel->WorkerRunning()) {
    StartWorker();
  }
}

void TInstallerWizard::BackClicked() {
  FModel->Back();
  ShowPage();
}

void TInstallerWizard::CancelClicked() {
  // With nothing running, cancel closes the window, which closeEvent may still refuse. During a
  // removal the click does nothing, in step with the disabled button.
  if (!FModel->WorkerRunning()) {
    close();
    return;
  }
  if (FModel->Instal().instalType == TEnumInstalType::remove) return;
  QMessageBox box(QMessageBox::Question, kAppName, "Přerušit akci ?", QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton("&Ano", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&Ne", QMessageBox::NoRole);
  // No is both the default and the escape button, so neither Enter nor Escape in the box stops the
  // work.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  // The box's event loop can deliver WorkerFinished, so WorkerRunning is checked again before the
  // flag is set.
  if (box.clickedButton() == yes && FModel->WorkerRunning()) PrerusitInstalaci = true;
}

void TInstallerWizard::Browse() {
  const QString chosen =
      QFileDialog::getExistingDirectory(this, "Výběr složky pro instalaci", FTargetEdit->text());
  // An empty string means the dialog was closed without a choice, and the edit keeps its text.
  if (!chosen.isEmpty()) FolderChosen(chosen);
}

void TInstallerWizard::FolderChosen(const QString& folder) {
  // AppendAppFolder adds the application folder unless the path already ends with it: "/opt" gives
  // "/opt/Vardex/".
  FTargetEdit->setText(Q(AppendAppFolder(folder.toStdString())));
}

void TInstallerWizard::StartWorker() {
  // Clears what a previous run left: the log, the bar, the red colouring and the remembered failed
  // name. The cancel flag has to be false before MakeOperation is given it.
  FLog->clear();
  FProgress->setValue(0);
  FProgress->setStyleSheet({});
  FFileName->setStyleSheet({});
  FFailedFile.clear();
  PrerusitInstalaci = false;
  TFileOperationEvents events;
  // The worker waits while the window shows each step, so what the window shows is where the
  // work is, and a cancel answered meanwhile stops the very next chunk.
  events.Message = [this](const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, t = Q(text)] { WorkerMessage(t); }, Qt::BlockingQueuedConnection);
  };
  events.File = [this](const std::string& name) {
    QMetaObject::invokeMethod(
        this, [this, n = Q(name)] { FFileName->setText(n); }, Qt::BlockingQueuedConnection);
  };
  events.Progress = [this](int percent) {
    QMetaObject::invokeMethod(
        this, [this, percent] { FProgress->setValue(percent); }, Qt::BlockingQueuedConnection);
  };
  // A refused folder throws before any thread exists. The error goes to the log, and the run is
  // started and finished at once as failed, so the model still sees both steps and moves on to its
  // result.
  try {
    FOperation = FModel->MakeOperation(PrerusitInstalaci, std::move(events));
  } catch (const TInstallFolderError& e) {
    WorkerMessage(e.what());
    FModel->WorkerStarted();
    WorkerFinished(false);
    return;
  }
  FModel->WorkerStarted();
  ShowPage();
  // The thread reads FOperation, which stays set until WorkerFinished runs. It runs only after
  // this thread has posted it, non-blocking, as the thread's last step.
  FWorker.reset(QThread::create([this] {
    const bool success = FOperation->Execute();
    QMetaObject::invokeMethod(
        this, [this, success] { WorkerFinished(success); }, Qt::QueuedConnection);
  }));
  FWorker->start();
}

void TInstallerWizard::WorkerMessage(const QString& text) {
  // A failing entry reports its name, "\r\r" and the error: the name stays shown in red.
  const qsizetype error = text.indexOf("\r\r");
  if (error >= 0 && FFailedFile.isEmpty()) FFailedFile = text.left(error);
  FLog->appendPlainText(QString(text).replace("\r\r", "\n    ").replace('\r', '\n'));
}

void TInstallerWizard::WorkerFinished(bool success) {
  // The thread posts this call as its last step, so wait returns promptly before the QThread is
  // deleted. After a refused folder both pointers are null and the outcome is a default one.
  if (FWorker) FWorker->wait();
  FWorker.reset();
  const TOperationOutcome outcome = FOperation ? FOperation->Outcome() : TOperationOutcome{};
  FOperation.reset();
  // A failure counts as cancelled only with the flag set; a run that succeeds despite a late
  // cancel stays a success.
  const bool cancelled = !success && PrerusitInstalaci.load();
  FModel->WorkerFinished(success, cancelled, outcome);
  if (!success) {
    // The file label shows the first failing name rather than the last one shown. The bar takes
    // one colour after a cancel and another after an error.
    if (!FFailedFile.isEmpty()) FFileName->setText(FFailedFile);
    FFileName->setStyleSheet("color: #c62828;");
    FProgress->setStyleSheet(QString(kBarStyle).arg(cancelled ? "#f9a825" : "#c62828"));
  }
  ShowPage();
  // Emitted after the final page is shown.
  emit WorkerEnded();
}

bool TInstallerWizard::RunBusy(const std::string& text, const std::function<bool()>& step) {
  // Range 0 to 0 makes the dialog a busy indicator, and without a cancel button the step cannot be
  // stopped.
  QProgressDialog dialog(Q(text), {}, 0, 0, this);
  dialog.setWindowTitle(kAppName);
  dialog.setCancelButton(nullptr);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  dialog.show();
  bool result = false;
  QEventLoop loop;
  // result and step are captured by reference; this frame outlives the thread because of the wait
  // below.
  std::unique_ptr<QThread> thread(QThread::create([&] { result = step(); }));
  // Connected before start, so a step that ends at once still quits the loop. The local loop keeps
  // the window painted meanwhile, and wait makes sure the thread is finished before result is read
  // and the thread object destroyed.
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  loop.exec();
  thread->wait();
  dialog.hide();
  activateWindow();  // the keyboard comes back to the wizard, also without a window manager
  return result;
}

void TInstallerWizard::ShowError(const QString& text) {
  // Blocks until OK is pressed; NextClicked shows it before ShowPage.
  QMessageBox box(QMessageBox::Warning, kAppName, text, QMessageBox::NoButton, this);
  box.addButton("OK", QMessageBox::AcceptRole);
  box.exec();
}

void TInstallerWizard::closeEvent(QCloseEvent* event) {
  // Closing is refused while Next's checks run or while the model says no.
  if (FChecking || !FModel->CanClose()) {
    event->ignore();
    return;
  }
  // If the model's Closing throws, the error is shown and the window still closes.
  try {
    FModel->Closing(FStartCheck->isChecked());
  } catch (const std::exception& e) {
    ShowError(QString("Aplikaci se nepodařilo spustit: ") + e.what());
  }
  event->accept();
}

}  // namespace vardex
