// TLogForm1: the service's entries of the machine's application log, newest first, with the full
// text of the focused entry below the list. The log is read each time the window is shown.
#pragma once

#include <QDialog>
#include <string>
#include <string_view>

#include "platform/event_log.h"

class QLabel;
class QPlainTextEdit;
class QStandardItemModel;
class QTreeView;

namespace vardex {

class TLogForm1 : public QDialog {
  Q_OBJECT

 public:
  explicit TLogForm1(QWidget* aParent = nullptr, std::string aStoreFolder = EventStoreFolder());

  QTreeView* TreeListLog() const { return FTreeListLog; }
  // The list's column of this component name (ColTreeLog_Cas, ...); -1 when there is none.
  static int ColumnIndex(std::string_view aComponentName);

 signals:
  // The log has been read into the list.
  void LogRead();

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void Fill();
  void ShowDetail();

  std::string FStoreFolder;
  QStandardItemModel* FModel;
  QTreeView* FTreeListLog;
  QPlainTextEdit* FMemoDetail;
  QLabel* FPanelRunning;
};

}  // namespace vardex
