#include "manager/terminal_rows.h"

#include <algorithm>

namespace vardex {

class TTerminalRows::TRow : public TTerminalNode {
 public:
  explicit TRow(TTerminalRows* aOwner) : FOwner(aOwner) {}
  ~TRow() override {
    if (FOwner != nullptr) FOwner->Remove(this);
  }
  void BeginUpdate() override { ++FUpdating; }
  bool SetColumn(std::string_view aComponentName, const std::string& aText) override {
    const int col = ColumnIndex(aComponentName);
    if (col < 0) return false;
    FCells[static_cast<size_t>(col)] = aText;
    if (FUpdating == 0 && FOwner != nullptr) FOwner->Changed(this);
    return true;
  }
  void EndUpdate() override {
    if (--FUpdating == 0 && FOwner != nullptr) FOwner->Changed(this);
  }

  TTerminalRows* FOwner;  // cleared when the list goes before the record
  int FUpdating = 0;
  std::array<std::string, kColumnCount> FCells;
};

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

int TTerminalRows::ColumnIndex(std::string_view aComponentName) {
  const auto& cols = Columns();
  for (int i = 0; i < kColumnCount; ++i) {
    if (aComponentName == cols[static_cast<size_t>(i)].Name) return i;
  }
  return -1;
}

TTerminalRows::~TTerminalRows() {
  for (TRow* row : FRows) row->FOwner = nullptr;
}

std::unique_ptr<TTerminalNode> TTerminalRows::AddRow() {
  auto row = std::make_unique<TRow>(this);
  if (FListener != nullptr) FListener->BeforeInsert(Count());
  FRows.push_back(row.get());
  if (FListener != nullptr) FListener->AfterInsert();
  return row;
}

const std::string& TTerminalRows::Cell(int aRow, int aColumn) const {
  return FRows.at(static_cast<size_t>(aRow))->FCells.at(static_cast<size_t>(aColumn));
}

const TTerminalNode* TTerminalRows::Node(int aRow) const {
  return FRows.at(static_cast<size_t>(aRow));
}

int TTerminalRows::RowOf(const TTerminalNode* aNode) const {
  const auto it = std::find(FRows.begin(), FRows.end(), aNode);
  return it == FRows.end() ? -1 : static_cast<int>(it - FRows.begin());
}

void TTerminalRows::Remove(TRow* aRow) {
  const int i = RowOf(aRow);
  if (i < 0) return;
  if (FListener != nullptr) FListener->BeforeRemove(i);
  FRows.erase(FRows.begin() + i);
  if (FListener != nullptr) FListener->AfterRemove();
}

void TTerminalRows::Changed(TRow* aRow) {
  if (FListener == nullptr) return;
  const int i = RowOf(aRow);
  if (i >= 0) FListener->Changed(i);
}

}  // namespace vardex
