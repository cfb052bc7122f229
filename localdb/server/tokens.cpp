/*
 * Lays out a server reply's TDS tokens in a ByteWriter. Before writing, each result column is
 * mapped by describe() to a WireColumn: its wire type code, its byte width, numeric precision and
 * scale, and whether its text is single-byte or blank-padded. writeTypeInfo() then sends that
 * description in column metadata and return values, and writeValue() encodes each value to match.
 * TokenSink stands between a running batch and a TokenWriter: it holds a result set's rows until
 * it can size their columns, and it decides when a DONE goes out and whether it carries a row
 * count. It also passes finished bytes to a flush callback. lastDone_ is shared by done(),
 * finish() and takeSettled(): it lets the trailing DONE have its "more" bit cleared or be held
 * back.
 */
#include "tokens.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace localdb::tds {

namespace {

// The first byte of each token; the three DONE variants are TokenWriter's public constants.
enum Token : uint8_t {
  kColMetadata = 0x81,
  kError = 0xAA,
  kInfo = 0xAB,
  kLoginAck = 0xAD,
  kReturnStatus = 0x79,
  kReturnValue = 0xAC,
  kRow = 0xD1,
  kEnvChange = 0xE3,
};

// Each fixed-width type goes out in its nullable form, so writeValue can send a NULL as a single
// zero length byte.
enum WireTypeCode : uint8_t {
  kIntN = 0x26,
  kBitN = 0x68,
  kFloatN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimeN = 0x6F,
  kNumericN = 0x6C,
  kBigVarChar = 0xA7,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
  kText = 0x23,
  kNText = 0x63,
};

// That is 300 ticks a second for 86400 seconds, so a datetime of 1.5 days goes out as day 1, tick
// 12960000.
constexpr uint32_t kTicksPerDay = 25920000;  // datetime counts 1/300 s
// This is a byte count, compared with WireColumn::size, so an nvarchar longer than 4000 characters
// already goes out as ntext.
constexpr uint32_t kMaxShortLength = 8000;   // longer texts go out as text / ntext

// How one result column goes over the wire.
struct WireColumn {
  // A Type::Null column keeps these defaults, because describe() only breaks for it; its NULLs
  // then go out as a zero length byte.
  uint8_t code = kIntN;
  uint32_t size = 4;  // bytes: of the value, or the longest value for texts
  uint8_t precision = 0, scale = 0;
  bool narrow = false;  // text in code page 1250
  bool padded = false;  // char / nchar: filled with blanks to size
  bool isShortText() const {
    return code == kBigVarChar || code == kBigChar || code == kNVarChar || code == kNChar;
  }
  bool isLongText() const { return code == kText || code == kNText; }
};

// Bytes for the magnitude of a decimal of this precision: for example, precision 10 takes 8, so
// describe() gives the column a size of 9, counting the sign byte.
uint8_t numericBytes(int precision) {
  return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
}

// Yields the exact bytes sent for a text: code page 1250 when narrow, otherwise UTF-16 with the
// low byte first. describe() measures widths with this same function, so widths and values agree.
std::string textBytes(const Value& v, bool narrow) {
  if (narrow) return toCodePage1250(v.text());
  std::u16string w = vardex::Utf8ToUtf16(v.text());
  std::string out;
  out.reserve(w.size() * 2);
  for (char16_t c : w) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// index is the column's position in rs, so that text widths can be taken from the values held in
// that column.
WireColumn describe(const Column& c, const ResultSet& rs, size_t index) {
  WireColumn w;
  const std::string& name = c.typeName;
  switch (c.type) {
    case Type::Null:
      break;
    case Type::Bit:
      w.code = kBitN;
      w.size = 1;
      break;
    case Type::Int:
      // The type name picks the width of an integer column; any other name, including "int", gets
      // 4 bytes. BigInt keeps kIntN with 8.
      w.size = name == "smallint" ? 2 : name == "tinyint" ? 1 : 4;
      break;
    case Type::BigInt:
      w.size = 8;
      break;
    case Type::Float:
      w.code = kFloatN;
      w.size = name == "real" ? 4 : 8;
      break;
    case Type::DateTime:
      w.code = kDateTimeN;
      w.size = 8;
      break;
    case Type::Numeric:
      // money and smallmoney use MoneyN whatever their precision; every other numeric uses
      // NumericN below.
      if (name == "money" || name == "smallmoney") {
        w.code = kMoneyN;
        w.size = name == "money" ? 8 : 4;
        break;
      }
      w.code = kNumericN;
      // A precision of 0 or less becomes 38, and larger ones are capped at 38. The scale is
      // clamped into 0..precision, so numeric(10,2) keeps 10 and 2.
      w.precision = static_cast<uint8_t>(c.precision > 0 ? std::min(c.precision, 38) : 38);
      w.scale = static_cast<uint8_t>(std::clamp(c.scale, 0, static_cast<int>(w.precision)));
      w.size = 1u + numericBytes(w.precision);
      break;
    case Type::NVarChar: {
      w.narrow = name == "varchar" || name == "char" || name == "text";
      w.padded = name == "char" || name == "nchar";
      if (name == "text" || name == "ntext") {
        w.code = w.narrow ? kText : kNText;
        w.size = w.narrow ? 0x7FFFFFFF : 0x3FFFFFFF;
        break;
      }
      // The width starts at one character, so a column of only NULLs or empty texts still declares
      // a nonzero width.
      const uint32_t perChar = w.narrow ? 1 : 2;
      uint32_t longest = perChar;
      for (const auto& row : rs.rows) {
        if (!row[index].isNull())
          longest =
              std::max(longest, static_cast<uint32_t>(textBytes(row[index], w.narrow).size()));
      }
      // The declared length is in characters; 0 or -1 gives 0, so the longest value decides. For
      // example, nvarchar(-1) holding "dlouhý" gets 12 bytes, and varchar(10) gets 10.
      uint32_t declared = c.length > 0 ? static_cast<uint32_t>(c.length) * perChar : 0;
      w.size = std::max(declared, longest);
      // Padding is dropped because writeValue pads only short texts.
      if (w.size > kMaxShortLength) {
        w.code = w.narrow ? kText : kNText;
        w.size = w.narrow ? 0x7FFFFFFF : 0x3FFFFFFF;
        w.padded = false;
      } else {
        w.code = w.narrow ? (w.padded ? kBigChar : kBigVarChar) : (w.padded ? kNChar : kNVarChar);
      }
      break;
    }
  }
  return w;
}

// The value at the column's scale: a sign byte and the magnitude, little-endian, in as many bytes
// as the precision needs.
void writeNumeric(ByteWriter& out, const WireColumn& w, const Decimal& d) {
  const uint8_t bytes = numericBytes(w.precision);
  // A value that cannot be rescaled goes out as a default Decimal's mantissa. For example, -1234.5
  // at scale 2 gives the mantissa -123450.
  const Int128 m = d.rescaled(w.scale).value_or(Decimal()).mantissa();
  __extension__ const auto magnitude = static_cast<unsigned __int128>(m < 0 ? -m : m);
  // The length byte covers the sign byte plus the magnitude bytes.
  out.u8(static_cast<uint8_t>(1 + bytes));
  // The sign byte is 0 for negative and 1 otherwise, so zero counts as positive.
  out.u8(m < 0 ? 0 : 1);
  for (uint8_t i = 0; i < bytes; ++i) out.u8(static_cast<uint8_t>(magnitude >> (8 * i)));
}

void writeValue(ByteWriter& out, const WireColumn& w, const Value& v) {
  // A short text has a two-byte length, and 0xFFFF marks NULL.
  if (w.isShortText()) {
    if (v.isNull()) return out.u16(0xFFFF);
    std::string b = textBytes(v, w.narrow);
    if (w.padded) {
      // Appends one blank per step, one byte or a UTF-16 space, until the width is reached:
      // char(3) "x" becomes "x  ", and nchar(2) "y" gets one UTF-16 blank.
      for (size_t i = b.size(); i < w.size; i += w.narrow ? 1 : 2)
        b += w.narrow ? " " : std::string(" \0", 2);
    }
    out.u16(static_cast<uint16_t>(b.size()));
    return out.raw(b.data(), b.size());
  }
  // A long text is a 16-byte text pointer, an 8-byte timestamp, a four-byte length and then the
  // bytes; a zero pointer length marks NULL.
  if (w.isLongText()) {
    if (v.isNull()) return out.u8(0);
    std::string b = textBytes(v, w.narrow);
    out.u8(16);
    const uint8_t pointer[16] = {1};
    out.raw(pointer, sizeof pointer);
    const uint8_t timestamp[8] = {};
    out.raw(timestamp, sizeof timestamp);
    out.u32(static_cast<uint32_t>(b.size()));
    return out.raw(b.data(), b.size());
  }
  // A fixed type sends its width as the length byte, then exactly that many bytes; a zero length
  // is NULL.
  if (v.isNull()) return out.u8(0);
  if (w.code == kNumericN) return writeNumeric(out, w, v.asDecimal());
  out.u8(static_cast<uint8_t>(w.size));
  switch (w.code) {
    case kBitN:
      return out.u8(v.asInt() != 0 ? 1 : 0);
    case kFloatN:
      // real sends the bits of the value narrowed to float; float sends the double's bits.
      if (w.size == 4) {
        float f = static_cast<float>(v.asFloat());
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return out.u32(bits);
      } else {
        double d = v.asFloat();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return out.u64(bits);
      }
    case kMoneyN: {
      // money is its value in ten-thousandths
      const auto m = static_cast<int64_t>(v.asDecimal().rescaled(4).value_or(Decimal()).mantissa());
      if (w.size == 4) return out.u32(static_cast<uint32_t>(m));
      out.u32(static_cast<uint32_t>(static_cast<uint64_t>(m) >> 32));
      return out.u32(static_cast<uint32_t>(m));
    }
    case kDateTimeN: {
      const double d = v.asFloat();
      // floor keeps whole days right for negative values too. If the fraction rounds up to a full
      // day, the carry moves it into days, so a value just under 2.0 becomes day 2, tick 0.
      auto days = static_cast<int64_t>(std::floor(d));
      auto ticks =
          static_cast<int64_t>(std::llround((d - static_cast<double>(days)) * kTicksPerDay));
      if (ticks >= kTicksPerDay) {
        ++days;
        ticks -= kTicksPerDay;
      }
      out.u32(static_cast<uint32_t>(days));
      return out.u32(static_cast<uint32_t>(ticks));
    }
    default: {
      // Sends the value's two's complement low byte first, cut to the column width: -5 in an int
      // goes out as FB FF FF FF.
      const auto i = static_cast<uint64_t>(v.asInt());
      for (uint32_t k = 0; k < w.size; ++k) out.u8(static_cast<uint8_t>(i >> (8 * k)));
    }
  }
}

// A column's or a parameter's user type, flags and TYPE_INFO.
void writeTypeInfo(ByteWriter& out, bool atLeast72, const WireColumn& w, bool returnValue) {
  // TDS 7.2 and later carry a four-byte user type; older versions carry two bytes.
  if (atLeast72)
    out.u32(0);  // user type
  else
    out.u16(0);
  out.u16(0x0001);  // nullable
  out.u8(w.code);
  // Short texts carry a two-byte width and long texts a four-byte one, both followed by the
  // collation. Other types carry a one-byte width, plus precision and scale for numerics.
  if (w.isShortText()) {
    out.u16(static_cast<uint16_t>(w.size));
    out.raw(kCollation, sizeof kCollation);
  } else if (w.isLongText()) {
    out.u32(w.size);
    out.raw(kCollation, sizeof kCollation);
    if (returnValue) return;  // a parameter has no table
    if (atLeast72)
      out.u8(0);  // no table name parts
    else
      out.u16(0);
  } else {
    out.u8(static_cast<uint8_t>(w.size));
    if (w.code == kNumericN) {
      out.u8(w.precision);
      out.u8(w.scale);
    }
  }
}

}  // namespace

// The map is built once, from iconv turning each byte from 0x80 to 0xFF into UTF-32LE. Bytes that
// iconv rejects stay out of the map, and if iconv_open fails the map is empty, so every non-ASCII
// character becomes '?'.
std::string toCodePage1250(std::string_view utf8) {
  // The code page's upper half, read once from iconv: code point -> byte.
  static const std::map<char32_t, uint8_t> upper = [] {
    std::map<char32_t, uint8_t> m;
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1)) return m;
    for (int b = 0x80; b <= 0xFF; ++b) {
      char in = static_cast<char>(b);
      char32_t cp = 0;
      char* ip = &in;
      auto* op = reinterpret_cast<char*>(&cp);
      size_t il = 1, ol = 4;
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) m[cp] = static_cast<uint8_t>(b);
    }
    iconv_close(cd);
    return m;
  }();
  std::string out;
  out.reserve(utf8.size());
  // The loop walks UTF-16 units. A high surrogate is never a key in the map, so it gives '?', and
  // its low half is skipped: "a😀b" becomes "a?b".
  for (char16_t c : vardex::Utf8ToUtf16(utf8)) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      continue;  // the second half of a pair: its first half already gave '?'
    } else {
      auto it = upper.find(c);
      out += it == upper.end() ? '?' : static_cast<char>(it->second);
    }
  }
  return out;
}

// The length is written as zero and patched once the body is known. The TDS version goes out high
// byte first, unlike the other numbers.
void TokenWriter::loginAck() {
  out_.u8(kLoginAck);
  const size_t at = out_.size();
  out_.u16(0);
  out_.u8(1);  // T-SQL
  for (int shift = 24; shift >= 0; shift -= 8) out_.u8(static_cast<uint8_t>(version_ >> shift));
  out_.bVarChar("Microsoft SQL Server");
  for (uint8_t b : {16, 0, 0x10, 0x00}) out_.u8(b);
  // The patched length counts every byte after the two-byte length field.
  out_.patch16(at, static_cast<uint16_t>(out_.size() - at - 2));
}

void TokenWriter::envChange(uint8_t type, const std::string& newValue,
                            const std::string& oldValue) {
  out_.u8(kEnvChange);
  const size_t at = out_.size();
  out_.u16(0);
  out_.u8(type);
  out_.bVarChar(newValue);
  out_.bVarChar(oldValue);
  out_.patch16(at, static_cast<uint16_t>(out_.size() - at - 2));
}

// The length is fixed: a type byte, the new value's length byte, the five collation bytes and an
// empty old value, 8 in all.
void TokenWriter::collationChange() {
  out_.u8(kEnvChange);
  out_.u16(1 + 1 + sizeof kCollation + 1);
  out_.u8(7);
  out_.u8(sizeof kCollation);
  out_.raw(kCollation, sizeof kCollation);
  out_.u8(0);
}

// The line number takes four bytes from TDS 7.2 on and two before; the length is patched at the
// end, as in loginAck.
void TokenWriter::message(const Message& m) {
  out_.u8(m.severity > 10 ? kError : kInfo);
  const size_t at = out_.size();
  out_.u16(0);
  out_.u32(static_cast<uint32_t>(m.number));
  out_.u8(static_cast<uint8_t>(m.state));
  out_.u8(static_cast<uint8_t>(m.severity));
  out_.usVarChar(m.text);
  out_.bVarChar(serverName_);
  out_.bVarChar(m.procedure);
  if (atLeast72())
    out_.u32(static_cast<uint32_t>(m.line));
  else
    out_.u16(static_cast<uint16_t>(m.line));
  out_.patch16(at, static_cast<uint16_t>(out_.size() - at - 2));
}

// Holds the WireColumns of the last columns() call, so later rows are encoded exactly as their
// metadata declared.
struct TokenWriter::RowFormat {
  std::vector<WireColumn> columns;
};

// All rows are known here, so open is false and text widths come from the whole set.
void TokenWriter::resultSet(const ResultSet& rs) {
  columns(rs, false);
  for (const auto& r : rs.rows) row(r);
}

void TokenWriter::columns(const ResultSet& held, bool open) {
  auto format = std::make_shared<RowFormat>();
  for (size_t i = 0; i < held.columns.size(); ++i) {
    WireColumn w = describe(held.columns[i], held, i);
    // Rows still to come may be longer than any held: a text of no declared length goes out in
    // the form that takes any length.
    if (open && held.columns[i].type == Type::NVarChar && held.columns[i].length <= 0 &&
        w.isShortText()) {
      w.code = w.narrow ? kText : kNText;
      w.size = w.narrow ? 0x7FFFFFFF : 0x3FFFFFFF;
      w.padded = false;
    }
    format->columns.push_back(w);
  }
  // Column metadata is the column count, then each column's type info and its name.
  out_.u8(kColMetadata);
  out_.u16(static_cast<uint16_t>(held.columns.size()));
  for (size_t i = 0; i < format->columns.size(); ++i) {
    writeTypeInfo(out_, atLeast72(), format->columns[i], false);
    out_.bVarChar(held.columns[i].name);
  }
  rowFormat_ = std::move(format);
}

// Writes one value per described column, so the row needs at least as many values as that.
void TokenWriter::row(const std::vector<Value>& row) {
  out_.u8(kRow);
  const std::vector<WireColumn>& wire = rowFormat_->columns;
  for (size_t i = 0; i < wire.size(); ++i) writeValue(out_, wire[i], row[i]);
}

// lastDone_ points at the status, one byte past the DONE's token byte. In TDS 7.4 a DONE is 13
// bytes: if 100 bytes are written and the DONE token is at 87, 87 bytes are taken, 13 remain and
// lastDone_ becomes 1.
std::vector<uint8_t> TokenWriter::takeSettled() {
  // The last DONE stays while it ends the stream: finish() may still change its status.
  const size_t doneSize = 1 + 2 + 2 + (atLeast72() ? 8 : 4);
  const bool doneAtEnd = lastDone_ != SIZE_MAX && lastDone_ + doneSize - 1 == out_.size();
  const size_t settled = doneAtEnd ? lastDone_ - 1 : out_.size();
  std::vector<uint8_t>& all = out_.bytes();
  std::vector<uint8_t> taken(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(settled));
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(settled));
  lastDone_ = doneAtEnd ? 1 : SIZE_MAX;
  return taken;
}

void TokenWriter::returnStatus(int32_t status) {
  out_.u8(kReturnStatus);
  out_.u32(static_cast<uint32_t>(status));
}

// The status position is recorded so that finish() and takeSettled() can find this DONE. Before
// TDS 7.2 the count is cut to four bytes.
void TokenWriter::done(uint16_t status, uint64_t rowCount, uint8_t token) {
  out_.u8(token);
  lastDone_ = out_.size();
  out_.u16(status);
  out_.u16(0);  // current command
  if (atLeast72())
    out_.u64(rowCount);
  else
    out_.u32(static_cast<uint32_t>(rowCount));
}

// A descriptor of zero goes out as an empty value; any other as a length of 8 and eight bytes.
void TokenWriter::transactionChange(uint8_t type, uint64_t newDescriptor, uint64_t oldDescriptor) {
  out_.u8(kEnvChange);
  const size_t at = out_.size();
  out_.u16(0);
  out_.u8(type);
  for (uint64_t d : {newDescriptor, oldDescriptor}) {
    if (d == 0) {
      out_.u8(0);
    } else {
      out_.u8(8);
      out_.u64(d);
    }
  }
  out_.patch16(at, static_cast<uint16_t>(out_.size() - at - 2));
}

// The value is wrapped as a one-row result set, so describe() sizes a text by this value alone.
void TokenWriter::returnValue(uint16_t ordinal, const std::string& name, const Column& type,
                              const Value& v) {
  ResultSet one;
  one.columns = {type};
  one.rows = {{v}};
  const WireColumn w = describe(type, one, 0);
  out_.u8(kReturnValue);
  out_.u16(ordinal);
  out_.bVarChar(name);
  out_.u8(0x01);  // an output parameter
  writeTypeInfo(out_, atLeast72(), w, true);
  writeValue(out_, w, v);
}

// The status is little-endian, so kDoneMore sits in its first byte. If the last DONE still ends
// the stream it is marked final; otherwise a final DONE with the error bit, or status 0, is
// appended.
void TokenWriter::finish(bool error) {
  if (lastDone_ != SIZE_MAX && lastDone_ + 2 + 2 + (atLeast72() ? 8 : 4) == out_.size()) {
    out_.bytes()[lastDone_] &= static_cast<uint8_t>(~kDoneMore);
  } else {
    done(error ? kDoneError : 0);
  }
}

// Replays the recorded events through a sink that has no flush, so all output stays in out_. Each
// event's index picks its entry in resultSets, rowCounts or messages.
void TokenWriter::events(const BatchResult& r, std::string database, bool inProc) {
  TokenSink sink(*this, std::move(database), inProc);
  using Kind = BatchEvent::Kind;
  for (const BatchEvent& e : r.events) {
    switch (e.kind) {
      case Kind::ResultSet: {
        const ResultSet& rs = r.resultSets[e.index];
        sink.beginResultSet(rs.columns);
        for (std::vector<Value> row : rs.rows) sink.row(std::move(row));
        // Recorded sets are whole, so each one is described from all of its rows.
        sink.endResultSet(true);
        break;
      }
      case Kind::RowCount:
        sink.rowCount(r.rowCounts[e.index]);
        break;
      case Kind::Message:
        sink.message(Message(r.messages[e.index]));
        break;
      case Kind::ReturnStatus:
        sink.returnStatus(e.status);
        break;
      case Kind::DatabaseChange:
        sink.databaseChange(e.database);
        break;
    }
  }
  sink.close();
}

namespace {

// About what a value takes on the wire, to bound the rows held back.
size_t wireEstimate(const std::vector<Value>& row) {
  // One token byte, then a text counts 2 plus 2 per UTF-8 byte and anything else 9; the estimate
  // only bounds how much is held.
  size_t n = 1;
  for (const Value& v : row) n += v.type() == Type::NVarChar ? 2 + 2 * v.text().size() : 9;
  return n;
}

}  // namespace

TokenSink::TokenSink(TokenWriter& out, std::string database, bool inProc, Flush flush)
    : out_(out), database_(std::move(database)), inProc_(inProc), flush_(std::move(flush)) {}

// Settling first sends the previous set's pending DONE before the new set's metadata.
void TokenSink::beginResultSet(const std::vector<Column>& columns) {
  settle();
  held_.columns = columns;
  held_.rows.clear();
  heldBytes_ = 0;
  described_ = false;
}

void TokenSink::row(std::vector<Value>&& row) {
  if (discarding_) return;
  if (described_) {
    out_.row(row);
    return maybeFlush();
  }
  // Rows are held until about 256 KiB have come, then the columns go out sized by them, as open.
  heldBytes_ += wireEstimate(row);
  held_.rows.push_back(std::move(row));
  if (heldBytes_ >= kHeldRowBytes) describe(true);
}

void TokenSink::endResultSet(bool complete) {
  // A result set that failed while all its rows were still held goes nowhere, as if it had not
  // begun; one whose rows went out already ends where it stands.
  if (!described_ && complete) describe(false);
  // pendingDone_ lets a following rowCount put its count into this set's DONE; otherwise settle()
  // sends the DONE with no count.
  if (described_) pendingDone_ = true;
  held_.rows.clear();
  described_ = false;
}

// While discarding nothing is written, but the set still counts as described, so its later rows
// are dropped in row().
void TokenSink::describe(bool open) {
  if (!discarding_) {
    out_.columns(held_, open);
    for (const auto& r : held_.rows) out_.row(r);
  }
  held_.rows.clear();
  described_ = true;
  maybeFlush();
}

void TokenSink::message(Message&& m) {
  settle();
  // error_ is set even while discarding, so hasError() still reports the failure.
  if (m.severity > 10) error_ = true;
  if (discarding_) return;
  out_.message(m);
  if (m.severity > 10) out_.done(kDoneMore | kDoneError, 0, doneToken());
}

void TokenSink::rowCount(int64_t n) {
  // The statement's count goes into the DONE that ends its rows, when it has rows.
  pendingDone_ = false;
  // The DONE written here replaces the pending one, so two rows end with status More|Count and
  // count 2.
  if (!discarding_) out_.done(kDoneMore | kDoneCount, static_cast<uint64_t>(n), doneToken());
}

void TokenSink::returnStatus(int64_t status) {
  settle();
  // Inside a procedure call the status of a called procedure is left out; otherwise it is followed
  // by a DONEPROC.
  if (inProc_ || discarding_) return;
  out_.returnStatus(static_cast<int32_t>(status));
  out_.done(kDoneMore, 0, TokenWriter::kDoneProc);
}

void TokenSink::databaseChange(const std::string& database) {
  settle();
  // The old value is the database current before this change. database_ is updated even while
  // discarding, so a later change names the right one.
  if (!discarding_) out_.envChange(1, database, database_);
  database_ = database;
}

void TokenSink::close() { settle(); }

void TokenSink::settle() {
  if (pendingDone_ && !discarding_) out_.done(kDoneMore, 0, doneToken());
  pendingDone_ = false;
}

void TokenSink::maybeFlush() {
  // Flushes only when a callback was given and at least 32 KiB are written. It takes only settled
  // bytes, so a trailing DONE stays for finish().
  if (!flush_ || out_.size() < kFlushBytes) return;
  if (!flush_(out_.takeSettled())) discarding_ = true;
}

}  // namespace localdb::tds
