// The reply's tokens: exact bytes where the layout matters, and a batch's order.
#include <gtest/gtest.h>

#include "tds_client.h"
#include "tokens.h"

namespace localdb::tds {
namespace {

using testing::parseReply;

// Builds a Column with the type name and sizes that describe() reads; a length of 0 means no
// declared length.
Column col(const std::string& name, Type t, const std::string& typeName, int length = 0,
           int precision = 0, int scale = 0) {
  Column c(name, t);
  c.typeName = typeName;
  c.length = length;
  c.precision = precision;
  c.scale = scale;
  return c;
}

TEST(Tokens, DoneAndMessagesFollowTheVersionsLayout) {
  // TDS 7.4 writes 0xFD, the status 0x10 in two bytes, two zero bytes of current command, then
  // 0x0102030405 in eight bytes, low byte first. TDS 7.1 below takes a four-byte count.
  TokenWriter w74(kTds74, "srv");
  w74.done(kDoneCount, 0x0102030405);
  EXPECT_EQ(w74.take(), (std::vector<uint8_t>{0xFD, 0x10, 0, 0, 0, 5, 4, 3, 2, 1, 0, 0, 0}));
  TokenWriter w71(kTds71, "srv");
  w71.done(kDoneMore, 7);
  EXPECT_EQ(w71.take(), (std::vector<uint8_t>{0xFD, 1, 0, 0, 0, 7, 0, 0, 0}));

  Message m;
  m.number = 50000;
  m.severity = 16;
  m.state = 3;
  m.procedure = "p";
  m.line = 2;
  m.text = "é";
  TokenWriter w(kTds74, "s");
  w.message(m);
  EXPECT_EQ(w.take(), (std::vector<uint8_t>{0xAA, 20, 0,   0x50, 0xC3, 0,   0, 3, 16, 1, 0, 0xE9,
                                            0,    1,  's', 0,    1,    'p', 0, 2, 0,  0, 0}));
}

TEST(Tokens, ColumnsGoOutWithTheirSqlServerTypes) {
  ResultSet rs;
  rs.columns = {col("i", Type::Int, "int"),
                col("s", Type::Int, "smallint"),
                col("t", Type::Int, "tinyint"),
                col("b", Type::BigInt, "bigint"),
                col("bit", Type::Bit, "bit"),
                col("n", Type::Numeric, "numeric", 0, 10, 2),
                col("m", Type::Numeric, "money", 0, 19, 4),
                col("f", Type::Float, "float"),
                col("d", Type::DateTime, "datetime"),
                col("v", Type::NVarChar, "varchar", 10),
                col("c", Type::NVarChar, "char", 3),
                col("nv", Type::NVarChar, "nvarchar", -1),
                col("nc", Type::NVarChar, "nchar", 2),
                col("tx", Type::NVarChar, "ntext", -1),
                col("z", Type::Null, "")};
  // The first row takes each column through its conversion. The second row is all default Values,
  // which come back as NULL in every column.
  rs.rows.push_back({Value::Int(-5), Value::Int(-3), Value::Int(250), Value::Int(1LL << 40),
                     Value::Bit(true), Value::Numeric(-1234.5, 2), Value::Numeric(12.3456, 4),
                     Value::Float(2.5), Value::DateTime(1.5), Value::Text("čau€😀"),
                     Value::Text("x"), Value::Text("dlouhý"), Value::Text("y"), Value::Text("text"),
                     Value()});
  rs.rows.push_back(std::vector<Value>(rs.columns.size()));
  TokenWriter w(kTds74, "s");
  w.resultSet(rs);
  auto r = parseReply(w.take());
  ASSERT_EQ(r.rows.size(), 2u);
  // numeric(10,2) gives -1234.50, and datetime 1.5 is day 1 and 12960000 ticks. varchar gets code
  // page 1250 bytes with the emoji as one '?'. char(3) and nchar(2) come back padded with blanks.
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"-5", "-3", "250", "1099511627776", "1",
                                                 "-1234.50", "12.3456", "2.5", "1:12960000",
                                                 "\xE8"
                                                 "au\x80?",
                                                 "x  ", "dlouhý", "y ", "text", "NULL"}));
  for (const auto& v : r.rows[1]) EXPECT_EQ(v, "NULL");
}

TEST(Tokens, ABatchsOutputKeepsItsOrderAndEndsWithOneFinalDone) {
  BatchResult b;
  ResultSet rs;
  rs.columns = {col("a", Type::Int, "int")};
  rs.rows = {{Value::Int(1)}, {Value::Int(2)}};
  b.resultSets = {rs};
  Message info;
  info.text = "hello";
  Message error;
  error.number = 208;
  error.severity = 16;
  error.text = "Invalid object name 'x'.";
  b.messages = {info, error};
  b.rowCounts = {2, 5};
  using K = BatchEvent::Kind;
  auto ev = [](K k, size_t index = 0) {
    BatchEvent e;
    e.kind = k;
    e.index = index;
    return e;
  };
  BatchEvent status = ev(K::ReturnStatus);
  status.status = 3;
  BatchEvent use = ev(K::DatabaseChange);
  use.database = "other";
  b.events = {ev(K::Message, 0),  ev(K::ResultSet), ev(K::RowCount, 0), use, status,
              ev(K::RowCount, 1), ev(K::Message, 1)};
  TokenWriter w(kTds74, "s");
  w.batch(b, "db");
  auto r = parseReply(w.take());
  // The info message comes first, then the columns and both held rows when the set ends. The DONE
  // carrying 2 follows, then the USE, the status with its DONEPROC and the DONE of 5. Last come
  // the error and its DONE, which finish() marks final instead of adding another.
  EXPECT_EQ(std::string(r.order.begin(), r.order.end()), "MCRRDESDDMD");
  EXPECT_EQ(r.dones[0].status, kDoneMore | kDoneCount);
  EXPECT_EQ(r.dones[0].count, 2u);
  EXPECT_EQ(r.envChanges.at(0), (std::pair<uint8_t, std::string>{1, "other"}));
  EXPECT_EQ(r.statuses.at(0), 3);
  EXPECT_EQ(r.dones[1].token, TokenWriter::kDoneProc);
  EXPECT_EQ(r.dones[2].count, 5u);
  EXPECT_EQ(r.dones.back().status, kDoneError);  // the last one: no "more"
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_FALSE(r.messages[0].error);
  EXPECT_TRUE(r.messages[1].error);

  TokenWriter empty(kTds74, "s");
  // With no events nothing is written until finish(), which appends a single DONE whose status and
  // eight-byte count are zero.
  empty.batch(BatchResult{}, "db");
  EXPECT_EQ(empty.take(), (std::vector<uint8_t>{0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Tokens, TextsInCodePage1250) {
  EXPECT_EQ(toCodePage1250("Příliš žluťoučký kůň"),
            "P\xF8\xED"
            "li\x9A \x9Elu\x9Dou\xE8"
            "k\xFD"
            " k\xF9\xF2");
  // The emoji's two UTF-16 halves give a single '?'.
  EXPECT_EQ(toCodePage1250("a😀b"), "a?b");
}

}  // namespace
}  // namespace localdb::tds
