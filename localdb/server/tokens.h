// The token stream of a server's reply: login acknowledgement, environment changes, messages,
// column metadata and rows, return status and DONE tokens, as TDS 7.1 to 7.4 lay them out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localdb/localdb.h"
#include "wire.h"

namespace localdb::tds {

// The collation that character columns carry: Czech, case-insensitive, accent-sensitive (code
// page 1250), as the plants' databases use. varchar data goes out in that code page.
constexpr uint8_t kCollation[5] = {0x05, 0x04, 0xD0, 0x00, 0x00};

constexpr uint16_t kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttention = 0x20;

class TokenWriter {
 public:
  TokenWriter(uint32_t tdsVersion, std::string serverName)
      : version_(tdsVersion), serverName_(std::move(serverName)) {}

  void loginAck();
  void envChange(uint8_t type, const std::string& newValue, const std::string& oldValue);
  void collationChange();
  void message(const Message& m);  // ERROR above severity 10, else INFO
  void resultSet(const ResultSet& rs);
  // A result set whose rows come in pieces: columns() describes them by the rows held so far
  // (open: more rows may follow), row() writes one row as the last columns() described.
  void columns(const ResultSet& held, bool open);
  void row(const std::vector<Value>& row);
  // A transaction's begin (8), commit (9) or rollback (10) with its descriptor.
  void transactionChange(uint8_t type, uint64_t newDescriptor, uint64_t oldDescriptor);
  void returnStatus(int32_t status);
  // An output parameter's value: its place among the call's parameters, name, type and value.
  void returnValue(uint16_t ordinal, const std::string& name, const Column& type, const Value& v);
  void done(uint16_t status, uint64_t rowCount = 0, uint8_t token = kDone);
  // Everything a batch produced, in its order. The database is the one current before the
  // batch, for the environment change of a USE. Inside a procedure call (inProc) the DONE
  // tokens are DONEINPROC, and return statuses of procedures it called are left out.
  void events(const BatchResult& r, std::string database, bool inProc = false);
  // Ends a request's reply: its last DONE says that nothing follows, or a final DONE does.
  void finish(bool error);
  // events() and finish() of a batch.
  void batch(const BatchResult& r, std::string database) {
    events(r, std::move(database));
    finish(r.hasError());
  }
  bool empty() const { return out_.size() == 0; }

  std::vector<uint8_t> take() { return std::move(out_.bytes()); }
  size_t size() const { return out_.size(); }
  // What is written so far, except a last DONE that finish() may still change.
  std::vector<uint8_t> takeSettled();

  static constexpr uint8_t kDone = 0xFD, kDoneProc = 0xFE, kDoneInProc = 0xFF;

 private:
  bool atLeast72() const { return version_ >= 0x72000000; }
  uint32_t version_;
  std::string serverName_;
  ByteWriter out_;
  size_t lastDone_ = SIZE_MAX;  // where the status of the last DONE token is
  struct RowFormat;
  std::shared_ptr<const RowFormat> rowFormat_;  // of the result set being written
};

// Writes a batch's output as tokens while the batch runs. The rows of a result set are held back
// until kHeldRowBytes of them came or the set ended, and describe its columns (a text as wide as
// its longest value); whenever kFlushBytes are written, they go to `flush`, which may block.
// When flush returns false, the rest of the batch's output is left out.
class TokenSink : public ResultSink {
 public:
  using Flush = std::function<bool(const std::vector<uint8_t>&)>;
  static constexpr size_t kHeldRowBytes = 256 * 1024, kFlushBytes = 32 * 1024;
  // database: the one current before the batch. inProc: as TokenWriter::events.
  TokenSink(TokenWriter& out, std::string database, bool inProc, Flush flush = {});
  void beginResultSet(const std::vector<Column>& columns) override;
  void row(std::vector<Value>&& row) override;
  void endResultSet(bool complete) override;
  void message(Message&& m) override;
  void rowCount(int64_t n) override;
  void returnStatus(int64_t status) override;
  void databaseChange(const std::string& database) override;
  // After the batch: the DONE of a last result set.
  void close();
  bool hasError() const { return error_; }

 private:
  uint8_t doneToken() const { return inProc_ ? TokenWriter::kDoneInProc : TokenWriter::kDone; }
  void describe(bool open);
  void settle();
  void maybeFlush();

  TokenWriter& out_;
  std::string database_;
  bool inProc_;
  Flush flush_;
  ResultSet held_;
  size_t heldBytes_ = 0;
  bool described_ = false;    // the columns of the result set went out
  bool pendingDone_ = false;  // a result set ended; its DONE may still take a count
  bool error_ = false;
  bool discarding_ = false;
};

// UTF-8 text in code page 1250; a character that the code page lacks becomes '?', as SQL Server
// stores it in a varchar column of that collation.
std::string toCodePage1250(std::string_view utf8);

}  // namespace localdb::tds
