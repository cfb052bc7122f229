// The whole-result form of a batch, gathered from its sink: what in-process callers use.
#include "localdb/localdb.h"

namespace localdb {

namespace {

// Gathers the streamed sink calls into a BatchResult. events records the order in which result
// sets, messages, row counts, statuses and database changes arrived, each by its index into its
// own list.
class Collector : public ResultSink {
 public:
  explicit Collector(BatchResult& r) : r_(r) {}
  void beginResultSet(const std::vector<Column>& columns) override {
    r_.resultSets.emplace_back().columns = columns;
  }
  void row(std::vector<Value>&& row) override {
    r_.resultSets.back().rows.push_back(std::move(row));
  }
  // An incomplete result set is popped with its rows before any event refers to it, so every
  // ResultSet event index stays valid.
  void endResultSet(bool complete) override {
    if (complete)
      add(BatchEvent::Kind::ResultSet, r_.resultSets.size() - 1);
    else
      r_.resultSets.pop_back();
  }
  void message(Message&& m) override {
    r_.messages.push_back(std::move(m));
    add(BatchEvent::Kind::Message, r_.messages.size() - 1);
  }
  void rowCount(int64_t n) override {
    r_.rowCounts.push_back(n);
    add(BatchEvent::Kind::RowCount, r_.rowCounts.size() - 1);
  }
  void returnStatus(int64_t status) override {
    // Status and database events carry their value on the event itself, so their index is 0.
    add(BatchEvent::Kind::ReturnStatus, 0).status = status;
  }
  void databaseChange(const std::string& database) override {
    add(BatchEvent::Kind::DatabaseChange, 0).database = database;
  }

 private:
  BatchEvent& add(BatchEvent::Kind kind, size_t index) {
    BatchEvent& e = r_.events.emplace_back();
    e.kind = kind;
    e.index = index;
    return e;
  }
  BatchResult& r_;
};

}  // namespace

BatchResult Connection::execute(std::string_view batch) {
  std::vector<Parameter> none;
  return execute(batch, none);
}

BatchResult Connection::execute(std::string_view batch, std::vector<Parameter>& params) {
  BatchResult r;
  Collector collector(r);
  execute(batch, params, collector);
  return r;
}

}  // namespace localdb
