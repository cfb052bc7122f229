#include "odbc_driver.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "recording/sql/native_client.h"
#include "recording/sql/sql_literals.h"
#include "text_util.h"

namespace vardex {

namespace {

// Diagnostic fields of SQL Server's ODBC drivers (FreeTDS answers them too).
constexpr SQLSMALLINT kDiagSSMsgState = -1150;
constexpr SQLSMALLINT kDiagSSSeverity = -1151;
constexpr SQLSMALLINT kDiagSSSrvName = -1152;
constexpr SQLSMALLINT kDiagSSProcName = -1153;
constexpr SQLSMALLINT kDiagSSLine = -1154;

using detail::Utf16ToUtf8;
using detail::Utf8ToUtf16;

std::u16string Wide(std::string_view s) { return Utf8ToUtf16(s); }
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

std::string DiagText(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field) {
  char16_t buf[1024] = {};
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLGetDiagFieldW(type, h, rec, field, buf, sizeof buf - sizeof(char16_t), &len);
  if (!SQL_SUCCEEDED(rc)) return "";
  return Utf16ToUtf8(std::u16string_view(buf, std::char_traits<char16_t>::length(buf)));
}

// FreeTDS refuses a negative buffer length (SQL_IS_INTEGER) for every field, so the buffer's size
// goes along; a field narrower than the buffer (the line is a SQLUSMALLINT) fills its low bytes.
template <typename T>
int DiagNumber(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, int def) {
  T v = 0;
  SQLRETURN rc = SQLGetDiagFieldW(type, h, rec, field, &v, sizeof v, nullptr);
  return SQL_SUCCEEDED(rc) ? static_cast<int>(v) : def;
}

// Appends every diagnostic record of the handle since its last call. FreeTDS answers the message
// state field with the message's class and knows neither the state nor the class field.
void CollectDiag(SQLSMALLINT type, SQLHANDLE h, std::vector<TOdbcDiagRecord>& out, bool freeTDS) {
  for (SQLSMALLINT i = 1;; ++i) {
    char16_t state[6] = {};
    char16_t text[4096] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, h, i, reinterpret_cast<SQLWCHAR*>(state), &native,
                                  reinterpret_cast<SQLWCHAR*>(text), 4095, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    TOdbcDiagRecord r;
    r.SqlState = Utf16ToUtf8(std::u16string_view(state, 5));
    r.Native = static_cast<int>(native);
    r.Text = Utf16ToUtf8(std::u16string_view(text, std::char_traits<char16_t>::length(text)));
    if (freeTDS) {
      r.Severity = DiagNumber<SQLINTEGER>(type, h, i, kDiagSSMsgState, -1);
    } else {
      r.MsgState = DiagNumber<SQLINTEGER>(type, h, i, kDiagSSMsgState, -1);
      r.Severity = DiagNumber<SQLINTEGER>(type, h, i, kDiagSSSeverity, -1);
    }
    r.Server = DiagText(type, h, i, kDiagSSSrvName);
    r.ProcName = DiagText(type, h, i, kDiagSSProcName);
    r.Line = DiagNumber<SQLUSMALLINT>(type, h, i, kDiagSSLine, 0);
    out.push_back(std::move(r));
  }
}

// A value with characters that the connection string syntax gives a meaning goes in braces, so
// that a password cannot add attributes of its own. Microsoft's drivers read a "}" inside
// doubled; FreeTDS (1.3, Debian 12) takes the value up to the first "}" before a ";" or the end
// and keeps a doubled one doubled, so for it nothing is doubled and a value holding "};" cannot
// be given at all.
std::string BraceValue(const std::string& v, bool freeTDS) {
  if (v.find_first_of(";{}=[](),"
                      " \t") == std::string::npos &&
      !v.empty())
    return v;
  if (freeTDS && v.find("};") != std::string::npos)
    throw std::runtime_error("ODBC: FreeTDS cannot take a connection value that holds \"};\".");
  std::string r = "{";
  for (char c : v) {
    if (c == '}' && !freeTDS) r += '}';
    r += c;
  }
  return r + "}";
}

bool IsFreeTDS(const std::string& driver) {
  return detail::Upper(driver).find("TDS") != std::string::npos;
}

TVariant ParseDecimal(const std::string& text, SQLSMALLINT scale) {
  std::string t(Trim(text));
  if (scale == 4) {
    // money: exact to the last of its four decimals
    bool neg = !t.empty() && t[0] == '-';
    std::string digits = neg ? t.substr(1) : t;
    size_t dot = digits.find('.');
    std::string whole = dot == std::string::npos ? digits : digits.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
    frac = (frac + "0000").substr(0, 4);
    int64_t v = std::strtoll(whole.empty() ? "0" : whole.c_str(), nullptr, 10) * 10000 +
                std::strtoll(frac.c_str(), nullptr, 10);
    return TVariant::Currency(TCurrency{neg ? -v : v});
  }
  return TVariant::Double(std::strtod(t.c_str(), nullptr));
}

class TOdbcConnection : public ISQLDriverConnection {
 public:
  ~TOdbcConnection() override { Disconnect(); }

  void Connect(const TSQLConnectParams& params) override {
    Disconnect();
    std::string driver = PickDriver();
    FFreeTDS = IsFreeTDS(driver);
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnv) != SQL_SUCCESS)
      throw std::runtime_error("ODBC: the driver manager cannot be initialised.");
    SQLSetEnvAttr(FEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, FEnv, &FDbc))) {
      FreeHandles();
      throw std::runtime_error("ODBC: no connection handle.");
    }
    SQLSetConnectAttrW(
        FDbc, SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(params.ConnectTimeoutSec)), 0);
    std::u16string cs = Wide(OdbcConnectionString(driver, params));
    SQLRETURN rc =
        SQLDriverConnectW(FDbc, nullptr, W(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      std::vector<TOdbcDiagRecord> recs;
      CollectDiag(SQL_HANDLE_DBC, FDbc, recs, FFreeTDS);
      FreeHandles();
      for (const auto& r : recs) {
        if (r.SqlState == "IM002" || r.SqlState == "IM003")
          throw ESQLClientMissing(OdbcConnectFailureText(recs));
      }
      throw std::runtime_error(OdbcConnectFailureText(recs));
    }
    FConnected = true;
    FLoggedIn = true;
  }

  // Also after the link died: the driver gives back its socket and its wake-up descriptor only
  // on SQLDisconnect, and refuses to free a connection handle that was not disconnected (which
  // keeps the environment handle as well).
  void Disconnect() override {
    if (FLoggedIn) SQLDisconnect(FDbc);
    FLoggedIn = false;
    FConnected = false;
    FreeHandles();
  }

  bool Connected() const override { return FConnected; }

  TSQLBatchResult Execute(std::string_view batch) override {
    if (!FConnected) throw CreateConnectionLostError();
    // A blank batch (a script line GO on its own) has nothing to send.
    if (Trim(batch).empty()) return {};
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &stmt))) {
      std::vector<TOdbcDiagRecord> recs;
      CollectDiag(SQL_HANDLE_DBC, FDbc, recs, FFreeTDS);
      Fail(recs);
    }
    struct StmtGuard {
      SQLHSTMT h;
      ~StmtGuard() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } guard{stmt};

    TSQLBatchResult out;
    std::vector<TOdbcDiagRecord> recs;
    bool failed = false;
    std::u16string text = Wide(batch);
    SQLRETURN rc = SQLExecDirectW(stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    // Walk every result of the batch: rows, counts and the messages between them.
    for (int guardCount = 0; guardCount < 100000; ++guardCount) {
      if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO)
        CollectDiag(SQL_HANDLE_STMT, stmt, recs, FFreeTDS);
      if (rc == SQL_ERROR) failed = true;
      if (rc == SQL_INVALID_HANDLE || rc == SQL_NEED_DATA) {
        failed = true;
        break;
      }
      if (LinkFailed(recs)) break;
      if (SQL_SUCCEEDED(rc)) {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(stmt, &cols);
        if (cols > 0) {
          if (!ReadResultSet(stmt, cols, out, recs)) failed = true;
          if (LinkFailed(recs)) break;
        }
      }
      rc = SQLMoreResults(stmt);
      if (rc == SQL_NO_DATA) break;
    }
    if (failed || LinkFailed(recs)) Fail(recs);
    for (const auto& r : recs) out.Messages.push_back(MapOdbcDiag(r));
    return out;
  }

 private:
  static std::string PickDriver() {
    const char* env = std::getenv("VARDEX_ODBC_DRIVER");
    if (env && *env) return env;
    std::vector<std::string> drivers = SQLServerOdbcDrivers();
    if (drivers.empty())
      throw ESQLClientMissing("Není registrován žádný ovladač ODBC pro SQL Server (balíček " +
                              std::string(kNativeClientPackage) + ").");
    return drivers.front();
  }

  static bool LinkFailed(const std::vector<TOdbcDiagRecord>& recs) {
    for (const auto& r : recs) {
      if (IsOdbcLinkFailure(r.SqlState)) return true;
    }
    return false;
  }

  // FreeTDS reports a server that vanished mid-call as a warning ("Unexpected EOF from the
  // server", 01000), not as a class 08 state: the driver's own word on the connection decides.
  bool ConnectionDead() const {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttrW(FDbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
  }

  [[noreturn]] void Fail(const std::vector<TOdbcDiagRecord>& recs) {
    if (LinkFailed(recs) || ConnectionDead()) {
      FConnected = false;
      throw ESQLConnectionDropped(MakeOdbcError(recs, true));
    }
    throw MakeOdbcError(recs);
  }

  bool ReadResultSet(SQLHSTMT stmt, SQLSMALLINT cols, TSQLBatchResult& out,
                     std::vector<TOdbcDiagRecord>& recs) {
    TSQLResultSet set;
    std::vector<SQLSMALLINT> types(static_cast<size_t>(cols));
    std::vector<SQLSMALLINT> scales(static_cast<size_t>(cols));
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      char16_t name[512] = {};
      SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), reinterpret_cast<SQLWCHAR*>(name), 511,
                      &nameLen, &type, &size, &scale, &nullable);
      set.Columns.push_back(
          Utf16ToUtf8(std::u16string_view(name, std::char_traits<char16_t>::length(name))));
      types[static_cast<size_t>(c - 1)] = type;
      scales[static_cast<size_t>(c - 1)] = scale;
    }
    bool ok = true;
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA) break;
      if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR)
        CollectDiag(SQL_HANDLE_STMT, stmt, recs, FFreeTDS);
      if (!SQL_SUCCEEDED(rc)) {
        ok = false;
        break;
      }
      std::vector<TVariant> row;
      row.reserve(static_cast<size_t>(cols));
      for (SQLSMALLINT c = 1; c <= cols; ++c)
        row.push_back(ReadColumn(stmt, c, types[static_cast<size_t>(c - 1)],
                                 scales[static_cast<size_t>(c - 1)]));
      set.Rows.push_back(std::move(row));
    }
    out.ResultSets.push_back(std::move(set));
    return ok;
  }

  static TVariant ReadColumn(SQLHSTMT stmt, SQLSMALLINT c, SQLSMALLINT type, SQLSMALLINT scale) {
    SQLLEN ind = 0;
    const auto col = static_cast<SQLUSMALLINT>(c);
    switch (type) {
      case SQL_BIT: {
        unsigned char b = 0;
        SQLGetData(stmt, col, SQL_C_BIT, &b, sizeof b, &ind);
        return ind == SQL_NULL_DATA ? TVariant() : TVariant::Boolean(b != 0);
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT: {
        int64_t i = 0;
        SQLGetData(stmt, col, SQL_C_SBIGINT, &i, sizeof i, &ind);
        return ind == SQL_NULL_DATA ? TVariant() : TVariant::Integer(i);
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double d = 0;
        SQLGetData(stmt, col, SQL_C_DOUBLE, &d, sizeof d, &ind);
        return ind == SQL_NULL_DATA ? TVariant() : TVariant::Double(d);
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC: {
        char buf[64] = {};
        SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        return ind == SQL_NULL_DATA ? TVariant() : ParseDecimal(buf, scale);
      }
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts{};
        SQLGetData(stmt, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
        if (ind == SQL_NULL_DATA) return TVariant();
        return TVariant::Date(EncodeSQLDateTime(ts.year, ts.month, ts.day, ts.hour, ts.minute,
                                                ts.second,
                                                static_cast<int>(ts.fraction / 1000000)));
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: {
        std::string hex = "0x";
        unsigned char buf[4096];
        for (;;) {
          SQLRETURN rc = SQLGetData(stmt, col, SQL_C_BINARY, buf, sizeof buf, &ind);
          if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) break;
          size_t n = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf))
                         ? sizeof buf
                         : static_cast<size_t>(ind);
          for (size_t k = 0; k < n; ++k) {
            char h[3];
            std::snprintf(h, sizeof h, "%02X", buf[k]);
            hex += h;
          }
          if (rc == SQL_SUCCESS) break;
        }
        return ind == SQL_NULL_DATA ? TVariant() : TVariant::String(hex);
      }
      default: {
        std::u16string text;
        char16_t buf[2048];
        for (;;) {
          SQLRETURN rc = SQLGetData(stmt, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
          if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) break;
          size_t avail = sizeof buf / sizeof(char16_t) - 1;
          size_t n = (ind == SQL_NO_TOTAL || ind / 2 > static_cast<SQLLEN>(avail))
                         ? avail
                         : static_cast<size_t>(ind / 2);
          text.append(buf, n);
          if (rc == SQL_SUCCESS) break;
        }
        return ind == SQL_NULL_DATA ? TVariant() : TVariant::String(Utf16ToUtf8(text));
      }
    }
  }

  void FreeHandles() {
    if (FDbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    if (FEnv != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
    FDbc = SQL_NULL_HDBC;
    FEnv = SQL_NULL_HENV;
  }

  SQLHENV FEnv = SQL_NULL_HENV;
  SQLHDBC FDbc = SQL_NULL_HDBC;
  bool FLoggedIn = false;   // SQLDriverConnect succeeded and no SQLDisconnect since
  bool FConnected = false;  // logged in and the link not known to be dead
  bool FFreeTDS = false;
};

// "[FreeTDS][SQL Server]text" -> components FreeTDS, SQL Server and the text.
void SplitPrefixes(const std::string& text, std::vector<std::string>& parts, std::string& rest) {
  size_t p = 0;
  while (p < text.size() && text[p] == '[') {
    size_t e = text.find(']', p);
    if (e == std::string::npos) break;
    parts.push_back(text.substr(p + 1, e - p - 1));
    p = e + 1;
  }
  rest = text.substr(p);
}

}  // namespace

std::unique_ptr<ISQLDriverConnection> CreateOdbcConnection() {
  return std::make_unique<TOdbcConnection>();
}

bool IsOdbcLinkFailure(const std::string& sqlState) { return sqlState.rfind("08", 0) == 0; }

TSQLServerMessage MapOdbcDiag(const TOdbcDiagRecord& rec) {
  std::vector<std::string> parts;
  TSQLServerMessage m;
  SplitPrefixes(rec.Text, parts, m.Message);
  // A lost link is the client's own report even where the driver labels it "[SQL Server]".
  const bool fromServer =
      !parts.empty() && parts.back() == "SQL Server" && !IsOdbcLinkFailure(rec.SqlState);
  const bool warning = rec.SqlState.rfind("01", 0) == 0;
  m.Number = fromServer ? rec.Native : 0;
  m.Severity = rec.Severity >= 0 ? rec.Severity : (warning ? 0 : 16);
  m.State = rec.MsgState >= 0 ? rec.MsgState : (fromServer ? 1 : 0);
  m.Server = rec.Server;
  m.ProcName = rec.ProcName;
  m.Line = rec.Line;
  return m;
}

ESQLServerError MakeOdbcError(const std::vector<TOdbcDiagRecord>& recs, bool linkLost) {
  std::vector<TSQLServerMessage> all;
  for (const auto& r : recs) all.push_back(MapOdbcDiag(r));
  if (linkLost) {
    // The client's report, whatever number and class its records carry.
    for (auto& m : all) {
      m.Number = 0;
      m.Severity = 16;
      m.State = 0;
    }
  }
  if (all.empty()) {
    TSQLServerMessage m;
    m.Severity = 16;
    m.Message = "ODBC: the call failed without a diagnostic.";
    all.push_back(m);
  }
  TSQLServerMessage main = all.front();
  for (const auto& m : all) {
    if (m.Severity > 10) {
      main = m;
      break;
    }
  }
  return ESQLServerError(main, std::move(all));
}

std::string OdbcConnectFailureText(const std::vector<TOdbcDiagRecord>& recs) {
  // The server's own reasons when it gave any; the driver's summary ("Unable to connect to data
  // source") only when nothing else says why.
  const bool serverSpoke = std::any_of(recs.begin(), recs.end(),
                                       [](const auto& r) { return MapOdbcDiag(r).Number != 0; });
  std::string text;
  std::set<std::string> seen;
  for (const auto& r : recs) {
    if (serverSpoke && MapOdbcDiag(r).Number == 0) continue;
    std::vector<std::string> parts;
    std::string rest;
    SplitPrefixes(r.Text, parts, rest);
    if (rest.empty() || seen.count(rest)) continue;
    seen.insert(rest);
    if (!text.empty()) text += "\r";
    text += rest;
  }
  return text.empty() ? "ODBC: the connection failed without a diagnostic." : text;
}

std::string OdbcConnectionString(const std::string& driver, const TSQLConnectParams& p) {
  const bool freeTDS = IsFreeTDS(driver);
  auto quoted = [freeTDS](const std::string& v) { return BraceValue(v, freeTDS); };
  std::string cs = "DRIVER=" + quoted(driver) + ";";
  std::string server = p.Server;
  std::string port;
  if (freeTDS) {
    // FreeTDS takes the port apart from the host ("host,port" is SQL Server's own form).
    size_t comma = server.rfind(',');
    if (comma != std::string::npos) {
      port = Trim(server.substr(comma + 1));
      server = Trim(server.substr(0, comma));
    }
  }
  cs += "SERVER=" + quoted(server) + ";";
  if (!port.empty()) cs += "PORT=" + quoted(port) + ";";
  cs += "DATABASE=" + quoted(p.Database) + ";";
  if (p.NTAuthority) {
    cs += "Trusted_Connection=Yes;";
  } else {
    cs += "UID=" + quoted(p.UserName) + ";PWD=" + quoted(p.Password) + ";";
  }
  cs += "APP=" + quoted(p.ApplicationName) + ";";
  // FreeTDS's "auto" version tries one login after another and waits on a server that accepts
  // but never answers without any time-out; a fixed version keeps the login time-out. Every SQL
  // Server since 2005 answers a 7.4 login with the version it speaks.
  if (freeTDS) cs += "TDS_Version=7.4;ClientCharset=UTF-8;";
  return cs;
}

}  // namespace vardex
