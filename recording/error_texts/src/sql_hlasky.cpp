/*
 * Turns a database exception into an error number, a message and a Czech user text. MainSQLError
 * picks the relevant server message, and GetSQLErrorInfo takes its number and text, unpacking a
 * procedure's own "<number>|<text>" from error 50000. IsConnectionError and SQLHlaska both start
 * from that pair. SQLHlaska looks the number up in the store filled by LoadSQLMsg, choosing the
 * section by display size, then falls back to the outcome-unknown text and then to the fixed
 * table.
 */
#include "recording/error_texts/sql_hlasky.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/process.h"
#include "strini/text.h"

namespace vardex {

namespace {

// Skips every leading byte up to and including the space. The unsigned cast keeps UTF-8 bytes
// (0x80 and above) from counting as blanks.
std::string TrimLeftBlanks(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return s.substr(b);
}

// A whole decimal integer of 32 bits, sign allowed; nothing else around it.
bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so a stale ERANGE left from earlier must be cleared first.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The end must reach the last character, so "77 " or "7x" fail. The range check keeps the value
  // in 32 bits, so "9999999999" is rejected.
  if (end != s.c_str() + s.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  // strtoll itself skips leading whitespace, so " 77" would otherwise pass.
  if (static_cast<unsigned char>(s[0]) <= ' ') return false;
  out = static_cast<int>(v);
  return true;
}

std::string FixedText(int code, const std::string& msg, bool connection) {
  switch (code) {
    case 50034:
      return "Nedostatek množství na skladě.";
    case 50230:
      return "Nedostatek vyrobních čísel.";
    case 59013:
      return "Nemáte právo na změnu stavu skladu.";
    case 2000000:
      // The procedure wrote its own text, which is shown as it came.
      return msg;
    case 2001849:
    case 2500132:
    case 2500134:
      return "Výrobní příkaz nemá ukon. odchyl. řízení";
    case 2002953:
      return "Dokladová řada není přednastavena.";
    case 2500123:
      return "Materiál na operaci dosud nebyl vydán.";
    case 2500127:
      return "Operace je uzavřena. Nelze evidovat.";
    case 2500128:
      return "Operace je neplatně odchylkovaná.";
    case 2500129:
      return "Operace již neexistuje.";
    case 2500130:
      return "Zmetků je více než počet živých kusů.";
    case 2500131:
      return "Počet kusů je větší než počet ve výrobě.";
    case 2500152:
      return "Předchozí operace nebyla ukončena.";
    default:
      break;
  }
  // The number is added only for a code of 0 or more, so an error not from the server (-1) gets
  // "Nelze provést.\r" alone.
  if (connection) return "Databázový server nereaguje.";
  std::string text = "Nelze provést.\r";
  if (code >= 0) text += "[" + std::to_string(code) + "]";
  return text;
}

}  // namespace

std::string SQLMsgFileName() { return ProgramFolder() + "/SQLMsg.txt"; }

void LoadSQLMsg(TStrIniFile& store, const std::string& fileName) {
  try {
    store.LoadFromFile(fileName);
  } catch (const std::exception&) {
    // A failed load must not leave sections from an earlier load in the store.
    store.Clear();
  }
}

std::optional<TSQLServerMessage> MainSQLError(const std::exception& E) {
  const auto* server = dynamic_cast<const ESQLServerError*>(&E);
  if (!server) return std::nullopt;
  // The search runs only for a report of several messages. For example, in {PRINT, 3609, 547} the
  // PRINT is not above class 10 and 3609 is skipped, giving 547.
  if (server->Errors().size() > 1) {
    for (const auto& m : server->Errors()) {
      if (m.Number != 3609 && m.Severity > 10) return m;
    }
  }
  return server->Main();
}

bool GetSQLErrorInfo(const std::exception& E, int& Code, std::string& Msg) {
  std::optional<TSQLServerMessage> main = MainSQLError(E);
  if (!main) {
    Code = -1;
    Msg = E.what();
    return false;
  }
  Code = main->Number;
  Msg = main->Message;
  if (Code == 50000) {
    // A procedure's own number travels in the text: "<number>|<text>".
    std::string s = TrimLeftBlanks(Msg);
    size_t bar = s.find('|');
    int code = 0;
    // A bar below index 11 allows at most ten characters before it. "1234567890|x" (bar at 10)
    // parses, while "12345678901|x" (bar at 11) keeps 50000 and the whole message.
    if (bar != std::string::npos && bar < 11 && ParseInt(s.substr(0, bar), code)) {
      Code = code;
      Msg = s.substr(bar + 1);
    }
  }
  return true;
}

bool IsConnectionError(const std::exception& E) {
  // GetSQLErrorInfo reports a non-server error as -1, which the switch would count as a connection
  // error, so such errors are excluded here first.
  if (!dynamic_cast<const ESQLServerError*>(&E)) return false;
  int code = 0;
  std::string msg;
  GetSQLErrorInfo(E, code, msg);
  switch (code) {
    case 0:
    case 233:
    case 10004:
    case 10005:
    case 10025:
    case -1:
      return true;
    default:
      return false;
  }
}

std::string SQLHlaska(const std::exception& E, const ISQLHlaskaTerminal* Terminal,
                      const TStrIniFile& SQLMsg) {
  int code = 0;
  std::string msg;
  GetSQLErrorInfo(E, code, msg);
  const std::string key = std::to_string(code);
  std::string text;
  // A log, or an 8-row display, tries section 6x21 first. A 4-row display uses only 2x20, and any
  // display falls back to 2x20 when nothing was found.
  if (!Terminal || Terminal->PocetRadku() == 8) text = SQLMsg.ReadString("6x21", key, "");
  if (text.empty() || (Terminal && Terminal->PocetRadku() == 4))
    text = SQLMsg.ReadString("2x20", key, "");
  // The link broke while a booking was being written and whether it is in the database could not
  // be learnt: the worker must check before booking again.
  if (text.empty() && dynamic_cast<const ESQLOutcomeUnknown*>(&E))
    text = "Spojení přerušeno. Není jisté, zda byl záznam uložen.";
  if (text.empty()) text = FixedText(code, msg, IsConnectionError(E));
  if (Terminal) return Terminal->WordWrap(text);
  // A negative code, such as -1 for an error not from the server, gives the exception's own text
  // to the log.
  if (code < 0) return E.what();
  // For example, error 208 with no file entry gives "Nelze provést.\r[208]\r\n([SQL:208] bad)".
  return std::string(Trim(text)) + "\r\n([SQL:" + key + "] " + msg + ")";
}

std::string SQLChyba(const std::exception& E, const ISQLHlaskaTerminal* Terminal,
                     const TStrIniFile& SQLMsg) {
  if (Terminal) return Terminal->Center("!!! CHYBA !!!") + SQLHlaska(E, Terminal, SQLMsg);
  return "!!! CHYBA !!!\r" + SQLHlaska(E, nullptr, SQLMsg);
}

}  // namespace vardex
