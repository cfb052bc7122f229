// The rows of the manager's terminal list, without a window: each row is the node of one
// terminal record (the record owns it and fills its cells); freeing the node removes the row.
// A view follows the rows through its listener.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/terminal.h"

namespace vardex {

class TTerminalRows {
 public:
  // Columns in display order: component name and caption.
  static constexpr int kColumnCount = 10;
  struct TColumn {
    const char* Name;
    const char* Caption;
    bool CheckBox;
  };
  static const std::array<TColumn, kColumnCount>& Columns();
  static int ColumnIndex(std::string_view aComponentName);  // -1 when there is none

  class TListener {
   public:
    virtual ~TListener() = default;
    virtual void BeforeInsert(int aRow) = 0;
    virtual void AfterInsert() = 0;
    virtual void BeforeRemove(int aRow) = 0;
    virtual void AfterRemove() = 0;
    // Cells aFirstColumn to aLastColumn of the row changed.
    virtual void Changed(int aRow, int aFirstColumn, int aLastColumn) = 0;
  };

  TTerminalRows() = default;
  TTerminalRows(const TTerminalRows&) = delete;
  TTerminalRows& operator=(const TTerminalRows&) = delete;
  ~TTerminalRows();

  void SetListener(TListener* aListener) { FListener = aListener; }

  // Appends an empty row; the node is handed to a terminal record.
  std::unique_ptr<TTerminalNode> AddRow();

  int Count() const { return static_cast<int>(FRows.size()); }
  const std::string& Cell(int aRow, int aColumn) const;
  // Check-box columns hold "True" or "False".
  bool Checked(int aRow, int aColumn) const { return Cell(aRow, aColumn) == "True"; }
  const TTerminalNode* Node(int aRow) const;
  int RowOf(const TTerminalNode* aNode) const;  // -1 when it is not a row here

 private:
  class TRow;
  void Remove(TRow* aRow);

  std::vector<TRow*> FRows;  // the records own the rows
  TListener* FListener = nullptr;
};

}  // namespace vardex
