/*
 * Shows TTerminalRows to Qt's views by registering as the list's listener for the model's whole
 * life and turning list inserts, removals and cell changes into Qt's begin/end row calls and
 * dataChanged. Check-box columns answer only the check-state role; the other columns give their
 * cell text for display and tool tips. TTerminalSortModel orders rows by the clicked column and
 * breaks ties by database and then by IP address, comparing text without regard to case.
 */
#include "terminal_table_model.h"

namespace vardex {

TTerminalTableModel::TTerminalTableModel(TTerminalRows& aRows, QObject* aParent)
    : QAbstractTableModel(aParent), FRows(aRows) {
  // From here on every change to the list reaches the views through this model.
  FRows.SetListener(this);
}

// Unregistering keeps the list from calling back into a destroyed model.
TTerminalTableModel::~TTerminalTableModel() { FRows.SetListener(nullptr); }

int TTerminalTableModel::rowCount(const QModelIndex& aParent) const {
  return aParent.isValid() ? 0 : FRows.Count();
}

int TTerminalTableModel::columnCount(const QModelIndex& aParent) const {
  return aParent.isValid() ? 0 : TTerminalRows::kColumnCount;
}

QVariant TTerminalTableModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid()) return {};
  const bool checkBox = TTerminalRows::Columns()[static_cast<size_t>(aIndex.column())].CheckBox;
  if (checkBox) {
    if (aRole != Qt::CheckStateRole) return {};
    // A check-box column yields nothing for the display role, so views draw only the box.
    return FRows.Checked(aIndex.row(), aIndex.column()) ? Qt::Checked : Qt::Unchecked;
  }
  if (aRole == Qt::DisplayRole || aRole == Qt::ToolTipRole)
    return QString::fromStdString(FRows.Cell(aIndex.row(), aIndex.column()));
  return {};
}

QVariant TTerminalTableModel::headerData(int aSection, Qt::Orientation aOrientation,
                                         int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole || aSection < 0 ||
      aSection >= TTerminalRows::kColumnCount) {
    return {};
  }
  return QString::fromUtf8(TTerminalRows::Columns()[static_cast<size_t>(aSection)].Caption);
}

const TTerminalNode* TTerminalTableModel::Node(const QModelIndex& aIndex) const {
  // nullptr for an invalid index or a row past the list's end.
  if (!aIndex.isValid() || aIndex.row() >= FRows.Count()) return nullptr;
  return FRows.Node(aIndex.row());
}

void TTerminalTableModel::BeforeInsert(int aRow) { beginInsertRows({}, aRow, aRow); }
void TTerminalTableModel::AfterInsert() { endInsertRows(); }
void TTerminalTableModel::BeforeRemove(int aRow) { beginRemoveRows({}, aRow, aRow); }
void TTerminalTableModel::AfterRemove() { endRemoveRows(); }
void TTerminalTableModel::Changed(int aRow, int aFirstColumn, int aLastColumn) {
  // One signal covers every column between the first and last changed one.
  emit dataChanged(index(aRow, aFirstColumn), index(aRow, aLastColumn));
}

bool TTerminalSortModel::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const {
  // The column indices are looked up once, on the first comparison.
  static const int kDB = TTerminalRows::ColumnIndex("ColDBName");
  static const int kIP = TTerminalRows::ColumnIndex("ColIP");
  auto text = [this](const QModelIndex& i, int col) {
    const QModelIndex cell = sourceModel()->index(i.row(), col);
    const QVariant check = cell.data(Qt::CheckStateRole);
    // Check states compare as their numbers in text, so an unchecked row (0) sorts before a
    // checked one (2) in ascending order.
    return check.isValid() ? QString::number(check.toInt()) : cell.data().toString();
  };
  // Example: two rows with equal text in the clicked column are then ordered by database, and with
  // the same database by IP; sorting by the database column just compares it twice.
  for (int col : {aLeft.column(), kDB, kIP}) {
    const int c = QString::compare(text(aLeft, col), text(aRight, col), Qt::CaseInsensitive);
    if (c != 0) return c < 0;
  }
  // Rows equal in all three columns count as equal, leaving their order to the proxy.
  return false;
}

}  // namespace vardex
