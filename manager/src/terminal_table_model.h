// The terminal list as Qt's views see it: one row per list row, the check-box columns as check
// states, and the list's sort order (database, then IP address; texts without regard to case).
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include "manager/terminal_rows.h"

namespace vardex {

class TTerminalTableModel : public QAbstractTableModel, private TTerminalRows::TListener {
  Q_OBJECT

 public:
  explicit TTerminalTableModel(TTerminalRows& aRows, QObject* aParent = nullptr);
  ~TTerminalTableModel() override;

  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override;

  const TTerminalNode* Node(const QModelIndex& aIndex) const;

 private:
  void BeforeInsert(int aRow) override;
  void AfterInsert() override;
  void BeforeRemove(int aRow) override;
  void AfterRemove() override;
  void Changed(int aRow, int aFirstColumn, int aLastColumn) override;

  TTerminalRows& FRows;
};

class TTerminalSortModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;
};

}  // namespace vardex
