// The wizard's window: eight pages shown one at a time over TManageInstal, the buttons "Zpět",
// "Další" and the cancel button, and the worker thread of the file work with its progress.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <memory>

#include "installer/manage_instal.h"

namespace vardex {

class TInstallerWizard : public QWidget {
  Q_OBJECT
 public:
  // The environment's RunBusy is replaced by the window's progress dialog.
  explicit TInstallerWizard(TInstallerEnv env, QWidget* parent = nullptr);
  ~TInstallerWizard() override;

  TManageInstal::TStart StartUp();
  // Shows the start-up's texts as message boxes.
  void ShowStartUpMessages();

  TManageInstal& Model() { return *FModel; }
  QPushButton* BackButton() const { return FBack; }
  QPushButton* NextButton() const { return FNext; }
  QPushButton* CancelButton() const { return FCancelButton; }
  QPushButton* ChoiceButton(TEnumInstalType type) const;
  QLineEdit* TargetEdit() const { return FTargetEdit; }
  QCheckBox* StartCheck() const { return FStartCheck; }
  QWidget* CurrentPage() const { return FPages->currentWidget(); }
  // Picks a folder as the browse button's dialog would.
  void FolderChosen(const QString& folder);

 signals:
  void WorkerEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* MakeWelcomePage();
  QWidget* MakeChoicePage();
  QWidget* MakeTargetPage();
  QWidget* MakeSummaryPage(const QString& folderCaption, QLabel** folder, QLabel** disk,
                           QLabel** needed, const QString& note);
  QWidget* MakeProgressPage();
  QWidget* MakeResultPage();
  void ShowPage();
  void NextClicked();
  void BackClicked();
  void CancelClicked();
  void Browse();
  void StartWorker();
  void WorkerMessage(const QString& text);
  void WorkerFinished(bool success);
  bool RunBusy(const std::string& text, const std::function<bool()>& step);
  void ShowError(const QString& text);

  std::unique_ptr<TManageInstal> FModel;
  QStackedWidget* FPages = nullptr;
  QPushButton* FBack = nullptr;
  QPushButton* FNext = nullptr;
  QPushButton* FCancelButton = nullptr;
  QLabel* FWelcome = nullptr;
  QPushButton* FChoice[3] = {};
  QLabel* FChoiceText[3] = {};
  QLineEdit* FTargetEdit = nullptr;
  QToolButton* FBrowse = nullptr;
  QLabel* FInstallFolder = nullptr;
  QLabel* FInstallDisk = nullptr;
  QLabel* FInstallNeeded = nullptr;
  QLabel* FUpdateFolder = nullptr;
  QLabel* FUpdateDisk = nullptr;
  QLabel* FRemoveFolder = nullptr;
  QLabel* FFileName = nullptr;
  QProgressBar* FProgress = nullptr;
  QPlainTextEdit* FLog = nullptr;
  QLabel* FResult = nullptr;
  QCheckBox* FStartCheck = nullptr;
  QString FFailedFile;
  bool FChecking = false;

  std::atomic<bool> PrerusitInstalaci{false};
  std::unique_ptr<TFileOperation> FOperation;
  std::unique_ptr<QThread> FWorker;
};

}  // namespace vardex
