// Embedded T-SQL engine: runs the system's T-SQL in process on SQLite files, one file per database
// in a data folder, with SQL Server's observable behaviour where the system relies on it.
//
// A Server is shared by every thread of the process; a Connection is one session (its own
// variables, temporary tables, transaction and current database) and is used by one thread at a
// time, as a client connection to SQL Server is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "localdb/decimal.h"

namespace localdb {

enum class Type { Null, Bit, Int, BigInt, Float, Numeric, NVarChar, DateTime };

// One value as SQL Server hands it to a client. Texts are UTF-8. A datetime is a day number from
// 1900-01-01 00:00 with the time of day as fraction, as SQL Server converts it to float.
class Value {
 public:
  Value() = default;  // NULL
  static Value Bit(bool b);
  static Value Int(int64_t i, Type t = Type::Int);
  static Value Float(double d);
  static Value Numeric(double d, int scale);  // the shortest digits of d, rounded to scale
  static Value Numeric(Decimal d);
  static Value Text(std::string s);
  static Value DateTime(double days);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  int64_t asInt() const;       // converts as CONVERT(bigint, ...) would; 0 for NULL
  double asFloat() const;      // converts as CONVERT(float, ...) would; 0 for NULL
  std::string asText() const;  // the client's text form; empty for NULL
  const std::string& text() const { return text_; }  // the text of an NVarChar value, no copy
  int scale() const { return decimal_.scale(); }
  // A Numeric value exactly; other values converted as CONVERT(numeric(38, s), ...) would, with
  // s the fewest digits after the point that hold them (0 for NULL and for what does not fit).
  Decimal asDecimal() const;

 private:
  Type type_ = Type::Null;
  int64_t int_ = 0;
  double float_ = 0;
  Decimal decimal_;
  std::string text_;
};

// A result column with the type SQL Server describes to a client: the declared name ("int",
// "smallint", "varchar", "nchar", "ntext", "money", ...), a length in characters for texts (0 or
// less: not declared, or max) and a precision and scale for numbers.
struct Column {
  Column() = default;
  Column(std::string n, Type t) : name(std::move(n)), type(t) {}
  std::string name;
  Type type = Type::Null;
  std::string typeName;
  int length = 0;
  int precision = 0;
  int scale = 0;
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
};

// An informational message (severity 10 or less, PRINT, RAISERROR ... 0-10) or an error, with
// SQL Server's native number, severity, state, procedure and line.
struct Message {
  int number = 0;
  int severity = 0;
  int state = 1;
  std::string procedure;
  int line = 0;
  std::string text;
};

// One piece of a batch's output. Result sets, messages and row counts point into their lists;
// a procedure's return status (an EXEC of the batch itself) and a change of database carry
// their value.
struct BatchEvent {
  enum class Kind { ResultSet, Message, RowCount, ReturnStatus, DatabaseChange };
  Kind kind = Kind::Message;
  size_t index = 0;      // ResultSet, Message, RowCount
  int64_t status = 0;    // ReturnStatus
  std::string database;  // DatabaseChange: the database now current
};

struct BatchResult {
  std::vector<ResultSet> resultSets;
  std::vector<Message> messages;   // in the order the server produced them
  std::vector<int64_t> rowCounts;  // one per statement that reports a count, unless NOCOUNT
  std::vector<BatchEvent> events;  // all of the above, in the order the batch produced them
  bool hasError() const;           // a message of severity above 10 arrived
};

// Failures outside the batch: the data folder cannot be opened, a connection is refused. A
// connection that SQL Server would refuse carries its number and severity (4060 for a database
// that does not exist); a failure of the engine itself carries 0.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text, int number = 0, int severity = 0)
      : std::runtime_error(text), number_(number), severity_(severity) {}
  int number() const { return number_; }
  int severity() const { return severity_; }

 private:
  int number_;
  int severity_;
};

// A parameter of a parameterised batch (a client's remote procedure call): a variable of the
// batch, declared with `type` ("int", "nvarchar(max)", "numeric(18,4)") and set to `value` before
// the batch runs. An output parameter's value is the variable's value after it.
struct Parameter {
  std::string name;  // "@id"
  std::string type;
  Value value;
  bool output = false;
};

// Takes a batch's output while the batch runs, in the order the batch produces it: a server
// passes rows on to its client before the last one is read. Called on the thread that executes
// the batch; a sink that blocks holds the batch where it stands (and whatever locks it holds).
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void beginResultSet(const std::vector<Column>& columns) = 0;
  virtual void row(std::vector<Value>&& row) = 0;
  // complete is false when the statement failed or was cancelled after its rows began.
  virtual void endResultSet(bool complete) = 0;
  virtual void message(Message&& m) = 0;
  virtual void rowCount(int64_t n) = 0;
  // The return status of a procedure that the batch itself executed.
  virtual void returnStatus(int64_t status) = 0;
  virtual void databaseChange(const std::string& database) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Executes one batch (no GO splitting, as a client sends it). Errors raised by the batch come
  // back as messages; the connection stays usable.
  BatchResult execute(std::string_view batch);
  // The same with parameters. A value that does not convert to its parameter's type, or a
  // declaration that is no T-SQL, ends the batch with SQL Server's error.
  BatchResult execute(std::string_view batch, std::vector<Parameter>& params);
  // Either of the above with the output handed to `sink` as it is produced. A result set that
  // did not complete is left out of a BatchResult, as if it had never begun.
  virtual void execute(std::string_view batch, std::vector<Parameter>& params,
                       ResultSink& sink) = 0;
  // Called from another thread: the batch running now, or the next one when none runs, stops at
  // its next statement or wait and reports nothing more. Its transaction stays open, as on SQL
  // Server, unless XACT_ABORT is on or the cancel interrupted a write statement inside it.
  virtual void cancel() = 0;
  virtual int spid() const = 0;
  virtual std::string database() const = 0;
  // @@TRANCOUNT after the last batch.
  virtual int transactionCount() const = 0;
  // What a client driver asks for when its application turns autocommit off: BEGIN TRAN, whose
  // write lock is taken by the transaction's first write (as with SET IMPLICIT_TRANSACTIONS ON),
  // so that a client that only reads holds no lock that writers wait for.
  virtual void beginTransaction() = 0;
};

class Server {
 public:
  // Opens a data folder. A folder that does not exist holds no databases yet: CREATE DATABASE
  // makes it. A path that is not a folder is refused.
  static std::shared_ptr<Server> open(const std::filesystem::path& dataFolder);
  virtual ~Server() = default;
  // A new session on the database. As on SQL Server only CREATE DATABASE makes a database, and
  // `master` always exists: a database that does not exist is refused with error 4060.
  virtual std::unique_ptr<Connection> connect(std::string_view database) = 0;
};

}  // namespace localdb
