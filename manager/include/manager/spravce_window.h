// TSpravceVardex: the administrator's window over TSpravce: the terminal list, the state memo,
// the status bar, the menus and the list's pop-up menu.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <memory>
#include <vector>

#include "manager/spravce.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QTreeView;

namespace vardex {

class TTerminalTableModel;
class TTerminalSortModel;

class TSpravceVardex : public QMainWindow {
  Q_OBJECT

 public:
  // Remote mode without a password asks for it at the deferred start.
  TSpravceVardex(TSpravceOptions aOptions, bool aPasswordGiven, QWidget* aParent = nullptr);
  ~TSpravceVardex() override;

  TSpravce& Spravce() { return *FSpravce; }
  QTreeView* TreeList() const { return FTreeList; }
  // The records of the selected rows, in the list's order; rows without a record are skipped.
  std::vector<TTerminal*> Selected() const;
  TTerminal* Focused() const;
  // Message 1125 of a second start.
  void Restore();

  // Window entries, by their component names (ActionKonecSpravce, ...) for tests and menus.
  QAction* Action(const char* aName) const;

 protected:
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void DeferredStart();
  void BuildMenus();
  void UpdateActions();
  void UpdateStav();
  void UpdateMemo();
  void ShowSQLPanel(bool aShown);
  void SelectFocusedIfNone();
  void RepaintRows(int aFirst, int aLast);
  // The first row below the selection that is not selected, else the nearest one above it.
  QPersistentModelIndex RowAfterSelection() const;
  void PopupMenu(const QPoint& aPos);
  // Runs a command; a failure is shown as an error and changes nothing else.
  template <class F>
  void Run(F&& aCommand);

  void Oprava();
  void Novy();
  void Zrusit();
  void Blokovat();
  void Odblokovat();
  void RestartTerminalu();
  void KonfiguraceTerminalu();
  void NastaveniKomunikace();
  void About();

  std::unique_ptr<TSpravce> FSpravce;
  bool FPasswordGiven;
  TTerminalTableModel* FModel;
  TTerminalSortModel* FSort;
  QTreeView* FTreeList;
  QPlainTextEdit* FMemoPopisStavu;
  QLabel* FPanelSQLConnect;
  QLabel* FStavText;
  QMenu* FPopup = nullptr;
};

}  // namespace vardex
