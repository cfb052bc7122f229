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
  static Value Numeric(double d, int scale);
  static Value Text(std::string s);
  static Value DateTime(double days);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  int64_t asInt() const;       // converts as CONVERT(bigint, ...) would; 0 for NULL
  double asFloat() const;      // converts as CONVERT(float, ...) would; 0 for NULL
  std::string asText() const;  // the client's text form; empty for NULL
  const std::string& text() const { return text_; }  // the text of an NVarChar value, no copy
  int scale() const { return scale_; }

 private:
  Type type_ = Type::Null;
  int64_t int_ = 0;
  double float_ = 0;
  int scale_ = 0;
  std::string text_;
};

struct Column {
  std::string name;
  Type type = Type::Null;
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

struct BatchResult {
  std::vector<ResultSet> resultSets;
  std::vector<Message> messages;   // in the order the server produced them
  std::vector<int64_t> rowCounts;  // one per statement that reports a count, unless NOCOUNT
  bool hasError() const;           // a message of severity above 10 arrived
};

// Failures outside the batch (the data folder cannot be opened, a connection is closed).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Executes one batch (no GO splitting, as a client sends it). Errors raised by the batch come
  // back as messages; the connection stays usable.
  virtual BatchResult execute(std::string_view batch) = 0;
  virtual int spid() const = 0;
  virtual std::string database() const = 0;
};

class Server {
 public:
  // Opens the data folder, creating it when missing.
  static std::shared_ptr<Server> open(const std::filesystem::path& dataFolder);
  virtual ~Server() = default;
  // A new session on the database; a database that does not exist yet is created.
  virtual std::unique_ptr<Connection> connect(std::string_view database) = 0;
};

}  // namespace localdb
