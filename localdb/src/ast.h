// Tokens and the syntax tree of a T-SQL batch. A parsed batch (a Unit) holds no literal values:
// literals are numbered and their values travel with each execution, so that batches which differ
// only in their literals share one parse and one set of prepared statements.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace localdb {

enum class Tok { Ident, Quoted, Var, SysVar, Literal, Op, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier or operator text; variable names with '@'
  int literal = -1;  // index into the literal values for Tok::Literal
  int line = 1;
  size_t begin = 0, end = 0;  // byte offsets in the batch text
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<Value> literals;
  std::vector<SqlType> literalTypes;
  std::string key;  // the text with literals replaced by their types
};

// Splits a batch into tokens; throws SqlError 105/102 on an unclosed quote or comment.
Lexed lex(std::string_view text);

struct Select;
struct Expr;
using ExprP = std::shared_ptr<Expr>;
using SelectP = std::shared_ptr<Select>;

struct Expr {
  enum Kind {
    Literal,
    Null,
    Var,
    SysVar,
    Column,
    Unary,
    Binary,
    Func,
    Case,
    Subquery,
    Exists,
    In,
    Between,
    Like,
    IsNull,
    Cast,
    Star,
    Default
  } kind = Null;
  std::string op;                 // operator, function name (lower case), sysvar name
  std::vector<std::string> name;  // column: qualifier parts + column name
  std::vector<ExprP> args;        // operands; CASE: [subject] when/then pairs [else]
  int literal = -1;
  int slot = -1;  // variable slot
  bool negate = false;
  bool hasElse = false, simpleCase = false;
  SqlType castType;  // CAST/CONVERT target
  SelectP sub;
  int line = 0;
};

struct SelectItem {
  ExprP expr;
  std::string alias;
  int assignSlot = -1;  // SELECT @v = expr
  bool star = false;
  std::vector<std::string> starQualifier;
};

struct TableRef {
  enum Kind { Named, Derived, Function } kind = Named;
  std::vector<std::string> name;  // parts as written (db, schema, table); empty parts allowed
  std::string alias;
  SelectP sub;
  std::vector<ExprP> args;
  std::string join;  // "" for the first, "INNER", "LEFT", "RIGHT", "FULL", "CROSS", ","
  ExprP on;
};

struct Select {
  bool distinct = false;
  ExprP top;
  std::vector<SelectItem> items;
  std::vector<TableRef> from;
  ExprP where;
  std::vector<ExprP> groupBy;
  ExprP having;
  std::vector<std::pair<ExprP, bool>> orderBy;  // expression, descending
  SelectP unionNext;
  bool unionAll = false;
  std::vector<std::string> into;  // SELECT ... INTO #t
  bool hasAssign() const { return !items.empty() && items[0].assignSlot >= 0; }
};

struct ColumnSpec {
  std::string name;
  SqlType type;
  bool nullable = true;
  bool explicitNull = false;
  bool identity = false;
  int64_t seed = 1;
  std::string computed;     // T-SQL text of a computed column's expression
  std::string defaultExpr;  // T-SQL text of the default
  bool primaryKey = false, unique = false;
  std::string constraintName;
};

struct ConstraintSpec {
  std::string name;
  bool primaryKey = false;  // else UNIQUE
  std::vector<std::string> columns;
};

struct Stmt;
using StmtP = std::shared_ptr<Stmt>;

struct DeclItem {
  int slot = -1;
  SqlType type;
  ExprP init;
  bool cursor = false;
  std::string name;
  SelectP cursorQuery;
};

struct ExecArg {
  std::string name;  // "@param" or empty for positional
  ExprP value;       // nullptr for DEFAULT
  bool output = false;
  int outSlot = -1;  // variable receiving an OUTPUT value
};

struct ProcParam {
  std::string name;
  SqlType type;
  ExprP defaultValue;  // nullptr: required
  bool hasDefault = false;
  bool output = false;
  int slot = -1;
};

struct Stmt {
  enum Kind {
    Block,
    If,
    While,
    Break,
    Continue,
    Return,
    Goto,
    Label,
    Declare,
    SetVar,
    SetOption,
    Select,
    Insert,
    Update,
    Delete,
    Truncate,
    Exec,
    ExecDynamic,
    BeginTran,
    Commit,
    Rollback,
    SaveTran,
    RaisError,
    Print,
    WaitFor,
    Use,
    CreateTable,
    AlterTable,
    Drop,
    CreateIndex,
    CreateProc,
    CreateView,
    CreateTrigger,
    CreateFunction,
    CreateDatabase,
    OpenCursor,
    FetchCursor,
    CloseCursor,
    DeallocateCursor,
    Empty
  } kind = Empty;
  int line = 0;
  std::vector<StmtP> body;  // block; if: [then, else]; while: [body]
  ExprP expr;               // condition, SET value, RETURN value, PRINT, WAITFOR, dynamic SQL
  std::vector<ExprP> args;  // RAISERROR arguments
  SelectP select;
  int slot = -1;      // SET @v, EXEC @ret =
  std::string name;   // label, option, cursor, database, object kind of DROP, index name
  std::string value;  // option value
  std::vector<std::string> object;   // table or procedure name parts
  std::string alias;                 // UPDATE/DELETE target alias
  std::vector<std::string> columns;  // INSERT column list; index columns
  std::vector<std::vector<ExprP>> values;
  std::vector<std::pair<std::string, ExprP>> sets;  // UPDATE col = expr (col may be @var)
  std::vector<int> setSlots;                        // UPDATE SET @v = expr
  std::vector<DeclItem> decls;
  std::vector<ExecArg> execArgs;
  std::vector<ColumnSpec> columnSpecs;
  std::vector<ConstraintSpec> constraints;
  std::string alterAction;  // ADD, ALTER COLUMN, DROP CONSTRAINT, DROP COLUMN
  bool unique = false, ifExists = false;
  std::vector<ProcParam> params;  // CREATE PROCEDURE / FUNCTION
  SqlType returnType;
  bool returnsTable = false;
  std::string triggerEvents;
  std::string text;  // source text of CREATE PROCEDURE/VIEW/TRIGGER/FUNCTION
  std::vector<int> fetchSlots;
  bool insertExec = false;
  StmtP execStmt;
};

struct VarInfo {
  std::string name;
  SqlType type;
};

// One parsed batch or procedure body.
struct Unit {
  std::vector<StmtP> stmts;
  std::vector<VarInfo> vars;
  std::vector<std::pair<int, std::string>> structural;  // literals the parse depends on
  bool cacheByText = false;                             // holds DDL: cache on the exact text
  StmtP definition;  // for a procedure, trigger or function text: its CREATE statement
};

// Parses a lexed batch. `literals` are this text's values (for structural uses). Throws SqlError.
std::shared_ptr<Unit> parse(const Lexed& lexed, std::string_view text);

std::string lowerName(std::string_view s);

}  // namespace localdb
