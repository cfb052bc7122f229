/*
 * Decodes the RPC request message into calls whose parameters carry a T-SQL type text, a column
 * description and a decoded value, and parses the parameter definition text of sp_executesql and
 * sp_prepare and the transaction manager's requests. For each parameter, readTypeInfo reads the
 * TYPE_INFO, readValueBytes reads the value's raw bytes by that type, typeText names the T-SQL
 * type and toValue turns the bytes into a Value; describeType then maps type text onto the
 * engine's column types. Types the engine lacks are mapped onto others: a time becomes text, date,
 * datetime2 and datetimeoffset become datetime values, a GUID becomes its text, and binary types
 * are refused.
 */
#include "rpc.h"

#include <iconv.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "login7.h"

namespace localdb::tds {

namespace {

// TYPE_INFO codes of the parameters clients send.
enum : uint8_t {
  kNull = 0x1F,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kInt4 = 0x38,
  kDateTime4 = 0x3A,
  kFloat4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFloat8 = 0x3E,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
  kGuid = 0x24,
  kIntN = 0x26,
  kDateN = 0x28,
  kTimeN = 0x29,
  kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B,
  kBitN = 0x68,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kFloatN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimeN = 0x6F,
  kBigVarBinary = 0xA5,
  kBigVarChar = 0xA7,
  kBigBinary = 0xAD,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
  kImage = 0x22,
  kText = 0x23,
  kNText = 0x63,
};

constexpr uint16_t kMaxLength = 0xFFFF;            // (n)varchar(max): the value comes in chunks
constexpr double kDaysFromYearOneTo1900 = 693595;  // date and datetime2 count from 0001-01-01
// 300 ticks a second times 86400 seconds a day.
constexpr double kTicksPerDay = 25920000;          // datetime's 1/300 s

// Number 40000 with severity 16 makes this an error reply to the request, not a protocol failure.
[[noreturn]] void unsupported(const std::string& what) {
  throw Error("localdb does not support " + what + ".", 40000, 16);
}

// Reads n bytes, n at most 8, least significant first.
uint64_t little(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Sign-extends an n-byte value: for n = 2, bytes FF FF give 0xFFFF, whose top bit is set, so the
// higher bits are filled and the result is -1; 8 bytes need no extension.
int64_t signedLittle(const uint8_t* p, size_t n) {
  const uint64_t v = little(p, n);
  const int bits = static_cast<int>(8 * n);
  if (bits < 64 && (v >> (bits - 1)) & 1) return static_cast<int64_t>(v | (~uint64_t{0} << bits));
  return static_cast<int64_t>(v);
}

// Narrow text in the code page its collation names: central European languages use 1250, the
// others that clients send here 1252.
std::string fromCodePage(const uint8_t* data, size_t n, const uint8_t* collation) {
  // The locale id is the low 20 bits of the collation's first three bytes, and its low 10 bits,
  // the primary language, choose the code page; the output gets 3 bytes per input byte plus one,
  // room for any of these code pages' characters in UTF-8.
  const uint32_t lcid = collation[0] | collation[1] << 8 | (collation[2] & 0x0F) << 16;
  const uint32_t language = lcid & 0x3FF;
  const bool centralEurope = language == 0x05 || language == 0x0E || language == 0x15 ||
                             language == 0x18 || language == 0x1A || language == 0x1B ||
                             language == 0x1C || language == 0x24;
  const std::unique_ptr<void, int (*)(iconv_t)> cd(
      iconv_open("UTF-8", centralEurope ? "CP1250" : "CP1252"), iconv_close);
  if (cd.get() == reinterpret_cast<iconv_t>(-1)) throw Error("localdb: no code page converter");
  std::string out(n * 3 + 1, '\0');
  auto* in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
  char* op = out.data();
  size_t il = n, ol = out.size();
  // When iconv cannot convert a byte, one '?' is written in its place and the loop goes on from
  // the next byte.
  while (il > 0) {
    if (iconv(cd.get(), &in, &il, &op, &ol) == static_cast<size_t>(-1)) {
      // A byte the code page leaves undefined stands for itself, as SQL Server shows it.
      *op++ = '?';
      --ol;
      ++in;
      --il;
    }
  }
  // ol is the room left unwritten, so this shrinks the string to the converted text.
  out.resize(out.size() - ol);
  return out;
}

// The first three groups are read little-endian, the last eight bytes are printed in the order
// sent: 36 uppercase hex digits and dashes.
std::string guidText(const uint8_t* b) {
  char s[37];
  std::snprintf(s, sizeof s, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(little(b, 4)), static_cast<unsigned>(little(b + 4, 2)),
                static_cast<unsigned>(little(b + 6, 2)), b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return s;
}

// time(n) and the time part of datetime2(n): units of 10^-scale seconds since midnight.
uint64_t timeUnits(const uint8_t* p, uint8_t scale) {
  // The byte count grows with the scale: 3 bytes up to scale 2, 4 up to scale 4, 5 up to scale 7.
  const size_t n = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
  return little(p, n);
}
size_t timeBytes(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

double secondsOf(uint64_t units, uint8_t scale) {
  return static_cast<double>(units) / std::pow(10.0, scale);
}

// Example: units 45296123 at scale 3 give 45296 seconds and fraction 123, so "12:34:56.123"; the
// fraction is left-padded to scale digits, so a fraction of 5 at scale 3 gives ".005".
std::string timeText(uint64_t units, uint8_t scale) {
  uint64_t perSecond = 1;
  for (uint8_t i = 0; i < scale; ++i) perSecond *= 10;
  const uint64_t seconds = units / perSecond, fraction = units % perSecond;
  char s[40];
  std::snprintf(s, sizeof s, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  std::string out = s;
  if (scale > 0) {
    std::string digits = std::to_string(fraction);
    out += "." + std::string(scale - std::min<size_t>(scale, digits.size()), '0') + digits;
  }
  return out;
}

// A decimal: a sign byte (1 positive) and the magnitude of its mantissa, little-endian.
Value decimalValue(const uint8_t* p, size_t n, uint8_t scale) {
  // Builds the magnitude from the last byte down to byte 1 in 128 bits, refusing one that reads
  // negative or has more digits than Decimal allows; bytes 01 39 30 00 00 at scale 2 give 12345,
  // so 123.45, positive because the first byte is not 0.
  __extension__ unsigned __int128 magnitude = 0;
  for (size_t i = n; i-- > 1;) magnitude = magnitude << 8 | p[i];
  const auto m = static_cast<Int128>(magnitude);
  if (m < 0 || Decimal(m, 0).text().size() > static_cast<size_t>(Decimal::kMaxPrecision))
    throw ProtocolError("a decimal parameter of more than 38 digits");
  return Value::Numeric(Decimal(p[0] != 0 ? m : -m, scale));
}

// length stays 0 for types that send no length in their TYPE_INFO; collation is set only for
// character types.
struct TypeInfo {
  uint8_t code = 0;
  uint32_t length = 0;  // the declared maximum, in bytes
  uint8_t precision = 0, scale = 0;
  const uint8_t* collation = nullptr;
};

// Reads the type code and what that type carries: nothing, a one-byte length, length with
// precision and scale, a scale, or a length and five collation bytes; binary and unlisted types
// throw an Error.
TypeInfo readTypeInfo(ByteReader& in) {
  TypeInfo t;
  t.code = in.u8();
  switch (t.code) {
    case kNull:
    case kInt1:
    case kBit:
    case kInt2:
    case kInt4:
    case kDateTime4:
    case kFloat4:
    case kMoney:
    case kDateTime:
    case kFloat8:
    case kMoney4:
    case kInt8:
    case kDateN:
      break;
    case kGuid:
    case kIntN:
    case kBitN:
    case kFloatN:
    case kMoneyN:
    case kDateTimeN:
      t.length = in.u8();
      break;
    case kDecimalN:
    case kNumericN:
      t.length = in.u8();
      t.precision = in.u8();
      t.scale = in.u8();
      // Precision must be 1 to 38 and the scale at most the precision.
      if (t.precision < 1 || t.precision > 38 || t.scale > t.precision)
        throw ProtocolError("a decimal parameter of a wrong precision");
      break;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN:
      t.scale = in.u8();
      if (t.scale > 7) throw ProtocolError("a time parameter of a wrong scale");
      break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
      t.length = in.u16();
      t.collation = in.take(5);
      break;
    case kText:
    case kNText:
      t.length = in.u32();
      t.collation = in.take(5);
      break;
    case kBigVarBinary:
    case kBigBinary:
    case kImage:
      unsupported("binary parameters (varbinary, binary, image)");
    default:
      unsupported("parameters of TDS type 0x" + [&] {
        char s[3];
        std::snprintf(s, sizeof s, "%02X", t.code);
        return std::string(s);
      }());
  }
  return t;
}

// The value's bytes; nothing for NULL.
std::optional<std::vector<uint8_t>> readValueBytes(ByteReader& in, const TypeInfo& t) {
  // Fixed-size types send just their bytes, which is why NULL of them can only come as type kNull.
  auto bytes = [&](size_t n) {
    const uint8_t* p = in.take(n);
    return std::vector<uint8_t>(p, p + n);
  };
  switch (t.code) {
    case kNull:
      return std::nullopt;
    case kInt1:
    case kBit:
      return bytes(1);
    case kInt2:
      return bytes(2);
    case kInt4:
    case kDateTime4:
    case kFloat4:
    case kMoney4:
      return bytes(4);
    case kMoney:
    case kDateTime:
    case kFloat8:
    case kInt8:
      return bytes(8);
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
      // A declared length of 0xFFFF means PLP; otherwise a 2-byte length comes first, 0xFFFF
      // meaning NULL.
      if (t.length == kMaxLength) {
        // PLP: the whole length (or "unknown"), then chunks up to one of length 0.
        const uint64_t total = in.u32() | static_cast<uint64_t>(in.u32()) << 32;
        // A total of all ones means NULL; otherwise the chunks alone decide how many bytes are
        // read.
        if (total == ~uint64_t{0}) return std::nullopt;
        std::vector<uint8_t> v;
        for (uint32_t chunk = in.u32(); chunk != 0; chunk = in.u32()) {
          const uint8_t* p = in.take(chunk);
          v.insert(v.end(), p, p + chunk);
        }
        return v;
      } else {
        const uint16_t n = in.u16();
        if (n == 0xFFFF) return std::nullopt;
        return bytes(n);
      }
    case kText:
    case kNText: {
      const uint32_t n = in.u32();
      if (n == 0xFFFFFFFF) return std::nullopt;
      return bytes(n);
    }
    // Every other type sends a one-byte length, 0 meaning NULL.
    default: {
      const uint8_t n = in.u8();
      if (n == 0) return std::nullopt;
      return bytes(n);
    }
  }
}

// The message shows the type code in decimal.
void checkSize(const TypeInfo& t, const std::vector<uint8_t>& v, std::initializer_list<size_t> ok) {
  for (size_t n : ok)
    if (v.size() == n) return;
  throw ProtocolError("a parameter value of a wrong length for its type 0x" +
                      std::to_string(t.code));
}

// The T-SQL type a TYPE_INFO stands for.
std::string typeText(const TypeInfo& t) {
  // Character lengths are declared in bytes, so nvarchar with 100 bytes is nvarchar(50); a length
  // too small for one character gives 1, and max or text types give (max).
  auto chars = [&](const char* name, uint32_t perChar) {
    if (t.length == kMaxLength || t.code == kText || t.code == kNText)
      return std::string(name) + "(max)";
    return std::string(name) + "(" + std::to_string(std::max<uint32_t>(1, t.length / perChar)) +
           ")";
  };
  switch (t.code) {
    case kInt1:
      return "tinyint";
    case kInt2:
      return "smallint";
    // A NULL with no type is declared int.
    case kNull:
    case kInt4:
      return "int";
    case kInt8:
      return "bigint";
    case kIntN:
      return t.length == 1   ? "tinyint"
             : t.length == 2 ? "smallint"
             : t.length == 8 ? "bigint"
                             : "int";
    case kBit:
    case kBitN:
      return "bit";
    case kFloat4:
      return "real";
    case kFloat8:
      return "float";
    case kFloatN:
      return t.length == 4 ? "real" : "float";
    case kMoney4:
      return "smallmoney";
    case kMoney:
      return "money";
    case kMoneyN:
      return t.length == 4 ? "smallmoney" : "money";
    case kDecimalN:
    case kNumericN:
      return "numeric(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case kDateTime4:
      return "smalldatetime";
    case kDateTime:
      return "datetime";
    case kDateTimeN:
      return t.length == 4 ? "smalldatetime" : "datetime";
    case kDateN:
      return "date";
    case kDateTime2N:
    case kDateTimeOffsetN:
      return "datetime2";
    case kTimeN:
      return "nvarchar(16)";  // the engine keeps a time of day as its text
    case kGuid:
      return "uniqueidentifier";
    case kBigVarChar:
    case kText:
      return chars("varchar", 1);
    case kBigChar:
      return chars("char", 1);
    case kNVarChar:
    case kNText:
      return chars("nvarchar", 2);
    case kNChar:
      return chars("nchar", 2);
    default:
      return "int";
  }
}

// Checks each value's byte count against its type before decoding; datetime types become days
// since 1900 as a double.
Value toValue(const TypeInfo& t, const std::vector<uint8_t>& v) {
  const uint8_t* p = v.data();
  switch (t.code) {
    case kInt1:
    case kInt2:
    case kInt4:
    case kInt8:
    case kIntN:
      checkSize(t, v, {1, 2, 4, 8});
      // A single byte is tinyint, which has no sign.
      if (v.size() == 1) return Value::Int(p[0]);
      // Anything shorter than 8 bytes is kept as Type::Int.
      return Value::Int(signedLittle(p, v.size()), v.size() == 8 ? Type::BigInt : Type::Int);
    case kBit:
    case kBitN:
      checkSize(t, v, {1});
      return Value::Bit(p[0] != 0);
    case kFloat4:
    case kFloat8:
    case kFloatN: {
      checkSize(t, v, {4, 8});
      if (v.size() == 4) {
        float f;
        const auto bits = static_cast<uint32_t>(little(p, 4));
        std::memcpy(&f, &bits, 4);
        return Value::Float(f);
      }
      double d;
      const uint64_t bits = little(p, 8);
      std::memcpy(&d, &bits, 8);
      return Value::Float(d);
    }
    case kMoney4:
    case kMoney:
    case kMoneyN: {
      checkSize(t, v, {4, 8});
      // money: the high half first; both are ten-thousandths.
      const int64_t m = v.size() == 4 ? signedLittle(p, 4)
                                      : static_cast<int64_t>(little(p, 4) << 32 | little(p + 4, 4));
      // Example: bytes 00 00 00 00 10 27 00 00 give 10000 ten-thousandths, that is 1.0000.
      return Value::Numeric(Decimal(m, 4));
    }
    case kDecimalN:
    case kNumericN:
      if (v.empty() || v.size() > 17) throw ProtocolError("a decimal parameter of a wrong length");
      return decimalValue(p, v.size(), t.scale);
    case kDateTime4:
    case kDateTime:
    case kDateTimeN:
      checkSize(t, v, {4, 8});
      // smalldatetime: 2 bytes of days and 2 of minutes, so minutes are divided by 1440.
      if (v.size() == 4)
        return Value::DateTime(static_cast<double>(little(p, 2)) +
                               static_cast<double>(little(p + 2, 2)) / 1440.0);
      // datetime: 4 bytes of signed days, then 4 bytes of 1/300 s ticks.
      return Value::DateTime(static_cast<double>(signedLittle(p, 4)) +
                             static_cast<double>(little(p + 4, 4)) / kTicksPerDay);
    case kDateN:
      checkSize(t, v, {3});
      return Value::DateTime(static_cast<double>(little(p, 3)) - kDaysFromYearOneTo1900);
    case kDateTime2N:
    case kDateTimeOffsetN: {
      const size_t tb = timeBytes(t.scale);
      // datetime2 sends its scale-dependent time bytes and then 3 date bytes; datetimeoffset adds
      // 2 bytes of offset.
      checkSize(t, v, {tb + 3 + (t.code == kDateTimeOffsetN ? 2 : 0)});
      double days = static_cast<double>(little(p + tb, 3)) - kDaysFromYearOneTo1900 +
                    secondsOf(timeUnits(p, t.scale), t.scale) / 86400.0;
      // datetimeoffset carries UTC and the offset in minutes: the engine keeps the local time.
      if (t.code == kDateTimeOffsetN)
        days += static_cast<double>(signedLittle(p + tb + 3, 2)) / 1440.0;
      return Value::DateTime(days);
    }
    case kTimeN:
      checkSize(t, v, {timeBytes(t.scale)});
      return Value::Text(timeText(timeUnits(p, t.scale), t.scale));
    case kGuid:
      checkSize(t, v, {16});
      return Value::Text(guidText(p));
    case kBigVarChar:
    case kBigChar:
    case kText:
      // Narrow text needs the collation read with its TYPE_INFO to pick the code page.
      return Value::Text(fromCodePage(p, v.size(), t.collation));
    case kNVarChar:
    case kNChar:
    case kNText:
      if (v.size() % 2) throw ProtocolError("a parameter's text is not UTF-16");
      return Value::Text(utf16ToUtf8(p, v.size()));
    default:
      // Types without a case here give an empty Value.
      return Value();
  }
}

// System procedures that clients name by number instead of by name.
std::string procedureById(uint16_t id) {
  // Each number maps to the procedure name that Requests::call dispatches on.
  switch (id) {
    case 10:
      return "sp_executesql";
    case 11:
      return "sp_prepare";
    case 12:
      return "sp_execute";
    case 13:
      return "sp_prepexec";
    case 14:
      return "sp_prepexecrpc";
    case 15:
      return "sp_unprepare";
    default:
      // Numbers 1 to 9 are refused as an Error; any other unknown number is a ProtocolError.
      if (id >= 1 && id <= 9) unsupported("server cursors (sp_cursor...)");
      throw ProtocolError("a remote procedure call names an unknown procedure number");
  }
}

// chars counts UTF-16 code units, two bytes each.
std::string readUnicode(ByteReader& in, size_t chars) {
  return utf16ToUtf8(in.take(chars * 2), chars * 2);
}

}  // namespace

// Requests from TDS 7.2 on begin with a header block, skipped here unread; older versions send
// none, and a total below 4 is malformed.
void skipAllHeaders(ByteReader& in, uint32_t version) {
  if (version < kTds72) return;
  // Their total length, itself included.
  const uint32_t headers = in.u32();
  if (headers < 4) throw ProtocolError("a request's headers have a wrong length");
  in.take(headers - 4);
}

// A message may hold several calls in a row; each starts with a name length, where 0xFFFF means a
// 2-byte procedure number follows, then 2 option bytes, then parameters until the message ends or
// a batch flag.
std::vector<RpcCall> parseRpc(const std::vector<uint8_t>& payload, uint32_t version) {
  ByteReader in(payload);
  skipAllHeaders(in, version);
  std::vector<RpcCall> calls;
  while (in.left() > 0) {
    RpcCall call;
    const uint16_t nameLength = in.u16();
    call.procedure = nameLength == 0xFFFF ? procedureById(in.u16()) : readUnicode(in, nameLength);
    in.u16();  // options: recompile, no metadata; they change nothing here
    while (in.left() > 0) {
      // The flag byte has already been read when the loop breaks, so the next call starts right
      // after it.
      const uint8_t nameLength = in.u8();
      // A batch flag between calls ends this one.
      if (nameLength == 0x80 || nameLength == 0xFF || nameLength == 0xFE) break;
      RpcParam p;
      p.name = readUnicode(in, nameLength);
      const uint8_t status = in.u8();
      // Bit 0 of the status marks an output parameter, bit 1 asks for the parameter's default.
      p.output = status & 0x01;
      p.useDefault = status & 0x02;
      const TypeInfo t = readTypeInfo(in);
      p.type = typeText(t);
      p.column = describeType(p.type);
      // A NULL leaves p.value as a default Value while the type and column stay set.
      if (auto bytes = readValueBytes(in, t)) p.value = toValue(t, *bytes);
      call.params.push_back(std::move(p));
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// Splits "name(a1,a2)" and maps the name onto the engine's types; a1 and a2 are -2 when absent and
// a1 is -1 for max. Example: "decimal(10,2)" gives Numeric 10,2, "nvarchar(max)" gives length 0
// and a bare "varchar" gives length 1; unmatched names become NVarChar but keep their own
// typeName.
Column describeType(const std::string& type) {
  Column c;
  const size_t paren = type.find('(');
  std::string name = type.substr(0, paren);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  int a1 = -2, a2 = -2;
  if (paren != std::string::npos) {
    const std::string args = type.substr(paren + 1);
    if (args.rfind("max", 0) == 0 || args.rfind("MAX", 0) == 0) {
      a1 = -1;
    } else {
      a1 = std::atoi(args.c_str());
      const size_t comma = args.find(',');
      if (comma != std::string::npos) a2 = std::atoi(args.c_str() + comma + 1);
    }
  }
  c.typeName = name;
  if (name == "int" || name == "smallint" || name == "tinyint") {
    c.type = Type::Int;
  } else if (name == "bigint") {
    c.type = Type::BigInt;
  } else if (name == "bit") {
    c.type = Type::Bit;
  } else if (name == "float" || name == "real") {
    c.type = Type::Float;
  } else if (name == "numeric" || name == "decimal" || name == "money" || name == "smallmoney") {
    c.type = Type::Numeric;
    // Numeric defaults to precision 18 and scale 0; money is fixed at 19,4 and smallmoney at 10,4.
    c.precision = name == "money" ? 19 : name == "smallmoney" ? 10 : a1 > 0 ? a1 : 18;
    c.scale = name == "money" || name == "smallmoney" ? 4 : a2 >= 0 ? a2 : 0;
  } else if (name == "datetime" || name == "smalldatetime" || name == "date" ||
             name == "datetime2") {
    c.type = Type::DateTime;
    // Every date type is reported as datetime.
    c.typeName = "datetime";
  } else {
    c.type = Type::NVarChar;
    // A GUID is held as its 36-character text.
    if (name == "uniqueidentifier") {
      c.typeName = "nvarchar";
      a1 = 36;
    }
    c.length = a1 > 0 ? a1 : a1 == -1 ? 0 : 1;
  }
  return c;
}

// Parses entries "@name type[(args)] [out|output]" separated by commas, as in "@id int, @name
// nvarchar(50) output"; any other shape fails with error 102 quoting the whole text, and an empty
// or blank text gives no definitions.
std::vector<ParamDefinition> parseParamDefinitions(const std::string& text) {
  std::vector<ParamDefinition> defs;
  size_t i = 0;
  auto fail = [&] {
    throw Error("Incorrect syntax near the parameter definitions '" + text + "'.", 102, 15);
  };
  auto blanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto word = [&] {
    blanks();
    const size_t start = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '@' ||
            text[i] == '#' || text[i] == '$'))
      ++i;
    return text.substr(start, i - start);
  };
  blanks();
  while (i < text.size()) {
    ParamDefinition d;
    d.name = word();
    if (d.name.size() < 2 || d.name[0] != '@') fail();
    blanks();
    // A name followed by = or a comma has no type.
    if (i < text.size() && (text[i] == '=' || text[i] == ',')) fail();
    d.type = word();
    if (d.type.empty()) fail();
    blanks();
    if (i < text.size() && text[i] == '(') {
      // Only digits, commas, blanks and max: nothing of it reaches the engine but a type.
      const size_t close = text.find(')', i);
      if (close == std::string::npos) fail();
      // The letters m, a and x are allowed in the parentheses so that (max) passes.
      for (size_t k = i + 1; k < close; ++k) {
        const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != ',' && ch != ' ' && ch != 'm' &&
            ch != 'a' && ch != 'x')
          fail();
      }
      d.type += text.substr(i, close + 1 - i);
      i = close + 1;
    }
    std::string rest = word();
    for (char& ch : rest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Any other word after the type is refused.
    if (rest == "out" || rest == "output") {
      d.output = true;
    } else if (!rest.empty()) {
      fail();
    }
    std::string lower = d.type;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Binary types are refused here as in readTypeInfo, so a definition cannot name one either.
    if (lower.rfind("varbinary", 0) == 0 || lower.rfind("binary", 0) == 0 || lower == "image")
      unsupported("binary parameters (varbinary, binary, image)");
    // Types the engine stands in for: a time of day as its text, datetime2 and
    // datetimeoffset as datetime2 (kept as datetime).
    if (lower.rfind("time", 0) == 0)
      d.type = "nvarchar(16)";
    else if (lower.rfind("datetimeoffset", 0) == 0 || lower.rfind("datetime2", 0) == 0)
      d.type = "datetime2";
    defs.push_back(std::move(d));
    blanks();
    // Entries must be separated by a comma, and a trailing comma with nothing after it fails.
    if (i < text.size()) {
      if (text[i] != ',') fail();
      ++i;
      blanks();
      if (i == text.size()) fail();
    }
  }
  return defs;
}

// Reads the 2-byte request type after the headers and the fields that type carries; distributed
// transaction types are read no further.
TransactionRequest parseTransactionRequest(const std::vector<uint8_t>& payload, uint32_t version) {
  ByteReader in(payload);
  skipAllHeaders(in, version);
  TransactionRequest r;
  // Names of transactions and save points carry their length in bytes.
  auto name = [&] {
    // The length is in bytes, so it is halved to UTF-16 code units.
    const uint8_t bytes = in.u8();
    if (bytes % 2) throw ProtocolError("a transaction's name is not UTF-16");
    return readUnicode(in, bytes / 2);
  };
  const uint16_t type = in.u16();
  switch (type) {
    case 5:  // TM_BEGIN_XACT: isolation level, name
      r.kind = TransactionRequest::Begin;
      // The isolation level byte is read and ignored.
      in.u8();
      r.name = name();
      break;
    case 7:  // TM_COMMIT_XACT
    case 8:  // TM_ROLLBACK_XACT: name, then whether a new transaction begins (level and name)
      r.kind = type == 8 ? TransactionRequest::Rollback : TransactionRequest::Commit;
      r.name = name();
      // Bit 0 of the byte after the name asks for a new transaction; a message that ends after the
      // name asks for none.
      if (in.left() > 0 && (in.u8() & 0x01)) r.beginAnother = true;
      break;
    case 9:  // TM_SAVE_XACT
      r.kind = TransactionRequest::Save;
      r.name = name();
      break;
    default:  // distributed transactions
      r.kind = TransactionRequest::Other;
  }
  return r;
}

}  // namespace localdb::tds
