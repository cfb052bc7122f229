/*
 * Keeps the terminal list as rows of text cells, one cell per entry of the fixed Columns() table,
 * and reports inserts, removals and changed cell spans to a single listener. AddRow hands the
 * caller a record it owns; the list keeps only a raw pointer to it, and destroying the record
 * removes its row and renumbers the rows after it. The list and its records point at each other,
 * so the list's destructor clears each record's owner before the records can outlive it. Cell
 * changes made between BeginUpdate and EndUpdate are reported once, as one span of columns.
 */
#include "manager/terminal_rows.h"

#include <algorithm>

namespace vardex {

class TTerminalRows::TRow : public TTerminalNode {
 public:
  TRow(TTerminalRows* aOwner, int aIndex) : FOwner(aOwner), FIndex(aIndex) {}
  ~TRow() override {
    if (FOwner != nullptr) FOwner->Remove(this);
  }
  void BeginUpdate() override { ++FUpdating; }
  // Returns false for a component name not in Columns() and true otherwise; unchanged text is not
  // reported. Changes widen the pending span, so changing columns 2 and 4 in one update reports
  // 2..4, column 3 included.
  bool SetColumn(std::string_view aComponentName, const std::string& aText) override {
    const int col = ColumnIndex(aComponentName);
    if (col < 0) return false;
    std::string& cell = FCells[static_cast<size_t>(col)];
    if (cell == aText) return true;
    cell = aText;
    FFirstChanged = std::min(FFirstChanged, col);
    FLastChanged = std::max(FLastChanged, col);
    if (FUpdating == 0) ReportChanges();
    return true;
  }
  void EndUpdate() override {
    // Nested BeginUpdate calls are counted, so only the EndUpdate that brings the count back to
    // zero reports.
    if (--FUpdating == 0) ReportChanges();
  }

  // Only the cells that changed are reported: a view re-sorts a row only when one of its sort
  // columns is among them, and the service reports state changes many times a second.
  void ReportChanges() {
    // A first column past the last means nothing changed since the last report; the reset below
    // restores that state.
    if (FFirstChanged > FLastChanged) return;
    if (FOwner != nullptr && FOwner->FListener != nullptr)
      FOwner->FListener->Changed(FIndex, FFirstChanged, FLastChanged);
    FFirstChanged = kColumnCount;
    FLastChanged = -1;
  }

  TTerminalRows* FOwner;  // cleared when the list goes before the record
  int FIndex;             // the row's place in the list
  int FUpdating = 0;
  // kColumnCount and -1 are the empty span: any real column is smaller than the first and larger
  // than the last.
  int FFirstChanged = kColumnCount, FLastChanged = -1;
  std::array<std::string, kColumnCount> FCells;
};

// The order of this table fixes every column index used by the rows and the models; the third
// field marks the check-box columns.
const std::array<TTerminalRows::TColumn, TTerminalRows::kColumnCount>& TTerminalRows::Columns() {
  static const std::array<TColumn, kColumnCount> kColumns{{
      {"ColPripojen", "Připojen", true},
      {"ColBlokovan", "Blokován", true},
      {"ColDBName", "Databáze", false},
      {"ColIP", "IP adresa", false},
      {"ColNazevTerm", "Název", false},
      {"ColPopisStavu", "Popis stavu", false},
      {"ColLastWorkingTime", "Čas poslední změny", false},
      {"ColVerzeTerm", "Verze terminálu", false},
      {"ColDatVerzeTerm", "Datum verze terminálu", false},
      {"ColParametry", "Konfigurace", false},
  }};
  return kColumns;
}

// A linear search by component name; -1 for a name not in the table.
int TTerminalRows::ColumnIndex(std::string_view aComponentName) {
  const auto& cols = Columns();
  for (int i = 0; i < kColumnCount; ++i) {
    if (aComponentName == cols[static_cast<size_t>(i)].Name) return i;
  }
  return -1;
}

TTerminalRows::~TTerminalRows() {
  // Without this, a record destroyed after the list would call Remove on a list that no longer
  // exists.
  for (TRow* row : FRows) row->FOwner = nullptr;
}

std::unique_ptr<TTerminalNode> TTerminalRows::AddRow() {
  // The new row's index is Count() before the push, which is its place once appended; the listener
  // hears before and after so Qt's begin/end insert calls bracket the change.
  auto row = std::make_unique<TRow>(this, Count());
  if (FListener != nullptr) FListener->BeforeInsert(Count());
  FRows.push_back(row.get());
  if (FListener != nullptr) FListener->AfterInsert();
  return row;
}

const std::string& TTerminalRows::Cell(int aRow, int aColumn) const {
  // at() throws std::out_of_range for a row or column outside the list.
  return FRows.at(static_cast<size_t>(aRow))->FCells.at(static_cast<size_t>(aColumn));
}

const TTerminalNode* TTerminalRows::Node(int aRow) const {
  return FRows.at(static_cast<size_t>(aRow));
}

int TTerminalRows::RowOf(const TTerminalNode* aNode) const {
  const auto it = std::find(FRows.begin(), FRows.end(), aNode);
  // -1 when the node is not one of this list's rows.
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

void TTerminalRows::Remove(TRow* aRow) {
  // Each row after the removed one moves up by one, so removing index 1 of four rows renumbers
  // rows 2 and 3 to 1 and 2 and keeps FIndex equal to the place in FRows.
  const int i = aRow->FIndex;
  if (FListener != nullptr) FListener->BeforeRemove(i);
  FRows.erase(FRows.begin() + i);
  for (size_t k = static_cast<size_t>(i); k < FRows.size(); ++k)
    FRows[k]->FIndex = static_cast<int>(k);
  if (FListener != nullptr) FListener->AfterRemove();
}

}  // namespace vardex
